// PickNote: asks the user for one note on a small modal piano keyboard centred on a screen point.
//
// GUI thread only.
#pragma once

// (x, y): screen point to centre on; key: the note shown selected; bottomKey and keyRange: the
// keyboard's span (the combs pass 12, 84, the bass line 12, 65). Returns the key released, 1..127,
// or -1 when the user cancelled or switched away.
int PickNote(int x, int y, int key, int bottomKey, int keyRange);
