/*
 * Checks that FindMixerProgram searches a colon-separated folder list and returns the full path of
 * the first usable mixer, or an empty string when there is none. It also checks that
 * StartMixerProgram launches a program without waiting for it; that test polls for a marker file
 * the launched script writes.
 */
#include "platform/desktop/mixerprogram.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Writes a small program (or, with `executable` false, a plain file) into `folder`.
QString MakeProgram(const QString& folder, const QString& name, const QByteArray& body = "#!/bin/sh\n",
                    bool executable = true)
{
    QDir().mkpath(folder);
    const QString path = folder + '/' + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(body);
    f.close();
    // Only the owner gets rights here, and leaving out ExeOwner is what makes the copy in c
    // unusable for the search.
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        p |= QFileDevice::ExeOwner;
    f.setPermissions(p);
    return path;
}

TEST(MixerProgram, TheFirstMixerOfTheListFoundOnThePathIsTaken)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString a = root.filePath("a"), b = root.filePath("b"), c = root.filePath("c"), d = root.filePath("d");
    MakeProgram(a, "qasmixer");
    MakeProgram(b, "pavucontrol");
    MakeProgram(c, "pavucontrol", "#!/bin/sh\n", false); // not executable
    MakeProgram(d, "alsamixer");                          // not one of ours
    // The d case still expects nothing, so a directory bearing a mixer's name is not taken as a
    // program.
    QDir().mkpath(d + "/pwvucontrol");                    // a folder of that name

    const struct
    {
        QString path;
        QString found;
    } cases[] = {
        {a, a + "/qasmixer"},
        {a + ':' + b, b + "/pavucontrol"}, // the list's order wins over the path's
        {c, ""},
        {d, ""},
        {c + "::" + a, a + "/qasmixer"},
        {"", ""},
        {root.filePath("missing"), ""},
    };
    for (const auto& t : cases)
        EXPECT_EQ(FindMixerProgram(t.path), t.found) << t.path.toStdString();
    // Naming the list reverses the priority, so qasmixer in a now beats pavucontrol in b.
    EXPECT_EQ(FindMixerProgram(a + ':' + b, {"qasmixer", "pavucontrol"}), a + "/qasmixer");
}

TEST(MixerProgram, StartsTheProgramDetached)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString marker = root.filePath("started");
    const QString program =
        MakeProgram(root.filePath("bin dir"), "pavucontrol", "#!/bin/sh\necho \"$#\" > '" + marker.toUtf8() + "'\n");
    EXPECT_FALSE(StartMixerProgram(""));
    ASSERT_TRUE(StartMixerProgram(program));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(marker) && waited.elapsed() < 20000)
        QThread::msleep(20);
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), "0") << "no arguments";
}

} // namespace
