// The file choice of the editors whose modules play sound files: one open dialog in the sound-in
// folder, the chosen file stored relative to the sound-file bases, and the mark a caption gets when
// its stored name names no file.
//
// GUI thread only.
#pragma once

#include <optional>
#include <string>

class QWidget;

// Runs the open dialog ("Select a Soundfile...", wave files only) at the stored file, resolved, or
// with none in the sound-in folder. After OK the button's release is swallowed (FlushMouseUp), the
// sound-in folder becomes the chosen file's folder, and the chosen path comes back as it is stored:
// relative to the first base folder that holds it. Nothing when the dialog is cancelled.
std::optional<std::string> ChooseSoundFile(QWidget* parent, const char* stored);

// " !" when the stored name resolves to no existing file (also when it is empty or null), else "".
const char* MissingFileMark(const char* stored);
