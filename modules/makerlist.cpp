#include "modules/makerlist.h"

// The registration table of the module types. Each module unit defines `void Register<Type>Maker()`,
// which constructs its maker once as a function-local static (the maker's constructor adds it to the
// factory). The table below names those functions, in table order; this file declares and calls them,
// so the table alone decides which module types exist and in what order the "New" submenu lists them:
// neither static initialisation across files nor the linker's choice of object files does. Adding a
// module type is its unit (processor, editor form, maker) and one line in the table, at its place:
//   RingAM, SoundIn, TestGen, M2Buss .. M12Buss, S2Buss .. S12Buss, LoopPlayer, Drums, SDelay,
//   10Harmonics, 5Combs, NastyReverb, SSpat, Flanger, Bassline, MParaEQ, SParaEQ, DLGranulator,
//   S2Mixer .. S12Mixer, P2Mixer .. P12Mixer, M2Mixer .. M12Mixer, Crossfader, SoundOut, Phaser.
// One line per type, "    X(Type) \", where Type is the unit's function name between Register and
// Maker (a name may not begin with a digit: 10Harmonics registers as Additive10, 5Combs as Combs5).
#define SK_MODULE_TABLE(X) \
    X(RingAM) \
    X(SDelay) \
    X(Additive10) \
    X(Bassline) \
    X(MonoParametric) \
    X(StereoParametric) \
    X(DLGranulator) \
    X(Phaser) \
    /* end of the table */

#define SK_DECLARE_MAKER(Type) void Register##Type##Maker();
SK_MODULE_TABLE(SK_DECLARE_MAKER)
#undef SK_DECLARE_MAKER

void RegisterModuleMakers()
{
#define SK_CALL_MAKER(Type) Register##Type##Maker();
    SK_MODULE_TABLE(SK_CALL_MAKER)
#undef SK_CALL_MAKER
}
