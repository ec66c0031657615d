// The system's volume control: the first mixer program installed on PATH, started on its own.
//
// Threads: the user-interface thread only.
#pragma once

#include <QString>
#include <QStringList>

// The graphical mixers looked for, in order of preference.
QStringList MixerProgramNames();
// The full path of the first of `names` that is an executable file in one of the folders of
// `searchPath` (PATH's form, folders separated by ":"); empty when none is. The default looks on the
// program's own PATH.
QString FindMixerProgram(const QString& searchPath = qEnvironmentVariable("PATH"),
                         const QStringList& names = MixerProgramNames());
// Starts the program detached from ours, with no arguments; false when it could not be started.
bool StartMixerProgram(const QString& program);
