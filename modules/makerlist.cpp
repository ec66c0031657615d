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
    X(SoundIn) \
    X(TestGen) \
    X(M2Buss) \
    X(M3Buss) \
    X(M4Buss) \
    X(M6Buss) \
    X(M8Buss) \
    X(M12Buss) \
    X(S2Buss) \
    X(S3Buss) \
    X(S4Buss) \
    X(S6Buss) \
    X(S8Buss) \
    X(S12Buss) \
    X(LoopPlayer) \
    X(Drums) \
    X(SDelay) \
    X(Additive10) \
    X(Combs5) \
    X(NastyReverb) \
    X(SSpat) \
    X(Flanger) \
    X(Bassline) \
    X(MonoParametric) \
    X(StereoParametric) \
    X(DLGranulator) \
    X(S2Mixer) \
    X(S3Mixer) \
    X(S4Mixer) \
    X(S6Mixer) \
    X(S8Mixer) \
    X(S12Mixer) \
    X(P2Mixer) \
    X(P3Mixer) \
    X(P4Mixer) \
    X(P6Mixer) \
    X(P8Mixer) \
    X(P12Mixer) \
    X(M2Mixer) \
    X(M3Mixer) \
    X(M4Mixer) \
    X(M6Mixer) \
    X(M8Mixer) \
    X(M12Mixer) \
    X(Crossfader) \
    X(SoundOut) \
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
