// The program's larger pictures, drawn in code so that they scale cleanly and need no image plugin:
// the program and document icons (the window icon, the about box, the desktop's file association),
// the start-up picture of the splash window and the device pictures of the settings dialog.
//
// Each is drawn the same way on every run, so a picture written to disk compares equal to the one
// written at the last start.
//
// GUI thread only (the splash picture draws text).
#pragma once

#include <QIcon>
#include <QImage>

// The program's icon, `size` pixels square: three module boxes wired by patch cords.
QImage ProgramIcon(int size);
// A document's icon, `size` pixels square: a page carrying a small patch.
QImage DocumentIcon(int size);
// The program icon at the sizes a window manager asks for.
QIcon ProgramWindowIcon();
// The start-up picture, 520 x 220, with the program's name; its corners are transparent.
QImage SplashPicture();
// 32 x 32 pictures of a loudspeaker and of a microphone.
QImage SpeakerPicture();
QImage MicrophonePicture();
