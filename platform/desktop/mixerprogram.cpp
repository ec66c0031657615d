/*
 * Looks up the mixer names in order within the folders of a PATH-style string and starts the first
 * one found as a detached process, with its output discarded.
 */
#include "platform/desktop/mixerprogram.h"

#include <QProcess>
#include <QStandardPaths>

QStringList MixerProgramNames()
{
    return {QStringLiteral("pavucontrol"), QStringLiteral("pwvucontrol"), QStringLiteral("pavucontrol-qt"),
            QStringLiteral("qasmixer")};
}

QString FindMixerProgram(const QString& searchPath, const QStringList& names)
{
    // "/usr/bin::/bin" gives two folders; empty parts are dropped, so ":" alone gives none.
    QStringList folders = searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // findExecutable takes an empty list as "PATH": an empty search path finds nothing instead.
    if (folders.isEmpty())
        return {};
    for (const QString& name : names) {
        const QString found = QStandardPaths::findExecutable(name, folders);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

bool StartMixerProgram(const QString& program)
{
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // False when the process could not be started; nothing of it is kept once started.
    return process.startDetached();
}
