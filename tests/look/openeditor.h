// A document whose editor lies beyond the properties pane, as File > Open reads it into a window the
// user already has open, and as the command line gives it to a window not shown yet: the editor is
// scrolled wholly into the pane, clear of the scroll bars that its reading makes appear. Shared by
// the offscreen look tests and the real-display lane.
#pragma once

#include "look/studio.h"

#include "app/windowplacement.h"
#include "controls/patternedscrollbox.h"
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>

namespace looktest {

// One TestGen whose open editor stands at (left, top) of the pane's content, the patcher pane
// `patcherWidth` wide.
inline std::string DocumentWithEditorAt(int left, int top, int patcherWidth)
{
    std::string presets = "{ ";
    for (int i = 0; i < 20; ++i)
        presets += i ? ", {  }" : "{  }";
    presets += " }";
    return ".skh 0.5\r\ntempo:\r\n\t120\r\nvisual1:\r\n\t" + std::to_string(patcherWidth) +
           "\r\n\t1\r\n\t1\r\ncontraptions:\r\n\tTestGen\tTestGen_1\t{ 0.5, 440, 1 }\t" + presets + "{ }{ 20 20 T Z Z " +
           std::to_string(top) + " " + std::to_string(left) + " Z Z Z Z  }\t\r\nconnections:\r\nend\r\n";
}

// Such a document, with its editor at (1500, 1000) beside a patcher pane 200 wide, written into
// `dir`; its path, or "" when it could not be written.
inline QString WriteFarDocument(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("far.skh"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(DocumentWithEditorAt(1500, 1000, 200).c_str());
    return path;
}

// File > Open, the file dialog answered with `path`.
inline void FileOpen(Studio& s, const QString& path)
{
    const auto savedDialog = EditorHost().OpenFileName;
    EditorHost().OpenFileName = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
    s.Form->FileOpenItemClick();
    EditorHost().OpenFileName = savedDialog;
}

// The document's editor, or null.
inline TContraptionForm* FarEditor()
{
    TSkellingContraption* c = TContraptionFactory::Instance()->FindContraption("TestGen_1");
    return c ? dynamic_cast<TContraptionForm*>(c->FormState->Form) : nullptr;
}

// How far the editor's right and bottom edges stand inside the pane's view, once the bars have come
// and the window has settled; the editor is checked to lie wholly in the view, the bars to show.
inline QPoint EditorGapInThePane(Studio& s, const char* how)
{
    QTest::qWait(200);
    TPatternedScrollBox* pane = s.Form->ScrollBox;
    TContraptionForm* form = FarEditor();
    if (!form) {
        ADD_FAILURE() << how << ": no editor";
        return {};
    }
    const QRect view = pane->viewport()->rect();
    const QRect b = form->Bounds();
    EXPECT_TRUE(pane->horizontalScrollBar()->isVisible()) << how;
    EXPECT_TRUE(pane->verticalScrollBar()->isVisible()) << how;
    EXPECT_TRUE(view.contains(b)) << how << ": the editor at " << b.x() << "," << b.y() << " " << b.width() << "x"
                                  << b.height() << " in a pane of " << view.width() << "x" << view.height()
                                  << " in a window of " << s.Form->width() << "x" << s.Form->height();
    return QPoint(view.width() - (b.x() + b.width()), view.height() - (b.y() + b.height()));
}

// Opens such a document by File > Open in the shown, unscrolled window and checks where its editor
// ends.
inline void OpenedEditorLiesInThePane(Studio& s)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = WriteFarDocument(dir);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(s.Form->ScrollBox->horizontalScrollBar()->isVisible())
        << "the pane scrolls before the document is open";
    FileOpen(s, path);
    EditorGapInThePane(s, "File > Open");
}

// Such a document given on the command line of a start whose window was closed at its least size,
// 400 high: read as the window is created, before it is shown and placed, as the program's entry
// does; then `show` shows the window. Its editor ends wholly inside the pane, where File > Open of
// the same document in the same window ends it.
inline void CommandLineEditorLiesInThePane(Studio& s, const std::function<bool(QWidget&)>& show)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = WriteFarDocument(dir);
    ASSERT_FALSE(path.isEmpty());
    const QSize stored(s.Form->minimumWidth(), 400);
    {
        TSettings reg(s.Store);
        ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/Main Window", true));
        reg.WriteBool("Maximized", false);
        reg.WriteInteger("Left", 40);
        reg.WriteInteger("Top", 40);
        reg.WriteInteger("Width", stored.width());
        reg.WriteInteger("Height", stored.height());
    }
    // The shell's placement hooks, as the program has them.
    s.Form->Hooks.Shown = [&s] { RestoreMainWindowPlacement(*s.Form, s.Store); };
    s.Form->Hooks.Framed = [&s] { KeepMainWindowOnScreen(*s.Form); };
    s.Form->CommandLine.DocumentName = path.toStdString();
    s.Form->FormCreate();
    ASSERT_NE(FarEditor(), nullptr);
    ASSERT_TRUE(show(*s.Form));
    const QPoint fromCommandLine = EditorGapInThePane(s, "the command line");
    EXPECT_EQ(s.Form->size(), stored) << "a window of " << s.Form->width() << "x" << s.Form->height();
    FileOpen(s, path);
    const QPoint fromFileOpen = EditorGapInThePane(s, "File > Open in the same window");
    EXPECT_EQ(fromCommandLine, fromFileOpen)
        << "the editor's right and bottom edges " << fromCommandLine.x() << " and " << fromCommandLine.y()
        << " inside the pane from the command line, " << fromFileOpen.x() << " and " << fromFileOpen.y()
        << " from File > Open";
}

} // namespace looktest
