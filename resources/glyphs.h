// The program's button pictures, by name: the transport glyphs "PLAY", "PAUSE", "RECORD",
// "REC_PAUSED" and "STOP" that the main window and the sound-in and sound-out editors show, and the
// tool-bar pictures "NEW", "OPEN", "SAVE", "CUT", "COPY", "PASTE", "UNDO", "AUDIO_IN" and "AUDIO_OUT".
// They are 16 x 16 pictures with a transparent background, built into the library.
//
// GUI thread only (pixmaps).
#pragma once

#include <QIcon>
#include <QPixmap>

// The picture of that name (case-sensitive), or a null pixmap for a name there is none of.
QPixmap LoadGlyph(const char* name);
// The same picture as an icon, whose disabled form Qt greys out.
QIcon LoadGlyphIcon(const char* name);
