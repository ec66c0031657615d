/*
 * Asks the user for a .wav file through the editor host's open dialog. The dialog starts at the
 * stored file, or at the remembered sound folder when there is none. A chosen path is remembered
 * through SetSoundInFolder and returned as MakeSoundFileNameRelative gives it. MissingFileMark
 * supplies the suffix shown after a missing name.
 */
#include "editor/soundfilechoice.h"

#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"

#include <QFile>
#include <QString>

std::optional<std::string> ChooseSoundFile(QWidget* parent, const char* stored)
{
    const std::string name = stored ? stored : "";
    // With a stored name the dialog opens at that file; the filter stands in for a "*.wav" name.
    const std::string start = name.empty() ? GetSoundInFolder() : ResolveSoundFileName(name);
    const QString chosen = EditorHost().OpenFileName(parent, QStringLiteral("Select a Soundfile..."),
                                                     QFile::decodeName(start.c_str()),
                                                     QStringLiteral("Wave file (*.wav)"));
    // On cancel, returns nullopt and leaves the remembered folder untouched.
    if (chosen.isEmpty())
        return std::nullopt;
    FlushMouseUp();
    const std::string path = QFile::encodeName(chosen).toStdString();
    SetSoundInFolder(path);
    return MakeSoundFileNameRelative(path);
}

const char* MissingFileMark(const char* stored)
{
    // A null, empty or missing name gets " !"; an existing file gets an empty suffix.
    return stored && *stored && SoundFileExists(stored) ? "" : " !";
}
