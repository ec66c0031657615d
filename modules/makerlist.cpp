#include "modules/makerlist.h"

// One line per module unit, in table order. Each unit offers `void Register<Type>Maker()` in its
// header, which constructs its maker once as a function-local static (the maker's constructor adds it
// to the factory), so the list alone decides which module types exist and in what order: neither
// static initialisation across files nor the linker's choice of object files does. A module type is
// registered by adding its call at its place in the table:
//   RingAM, SoundIn, TestGen, M2Buss .. M12Buss, S2Buss .. S12Buss, LoopPlayer, Drums, SDelay,
//   10Harmonics, 5Combs, NastyReverb, SSpat, Flanger, Bassline, MParaEQ, SParaEQ, DLGranulator,
//   S2Mixer .. S12Mixer, P2Mixer .. P12Mixer, M2Mixer .. M12Mixer, Crossfader, SoundOut, Phaser.
void RegisterModuleMakers()
{
}
