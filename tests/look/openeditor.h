// A document whose editor lies beyond the properties pane, as File > Open reads it into a window the
// user already has open: the editor is scrolled wholly into the pane, clear of the scroll bars that
// its reading makes appear. Shared by the offscreen look tests and the real-display lane.
#pragma once

#include "look/studio.h"

#include "controls/patternedscrollbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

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

// Opens such a document by File > Open in the shown, unscrolled window and checks where its editor
// ends.
inline void OpenedEditorLiesInThePane(Studio& s)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("far.skh"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DocumentWithEditorAt(1500, 1000, 200).c_str());
    file.close();
    TPatternedScrollBox* pane = s.Form->ScrollBox;
    ASSERT_FALSE(pane->horizontalScrollBar()->isVisible()) << "the pane scrolls before the document is open";
    // File > Open, the file dialog answered with the document.
    const auto savedDialog = EditorHost().OpenFileName;
    EditorHost().OpenFileName = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
    s.Form->FileOpenItemClick();
    EditorHost().OpenFileName = savedDialog;
    TSkellingContraption* c = TContraptionFactory::Instance()->FindContraption("TestGen_1");
    ASSERT_NE(c, nullptr);
    auto* form = dynamic_cast<TContraptionForm*>(c->FormState->Form);
    ASSERT_NE(form, nullptr);
    // Once the bars have come and the window has settled.
    QTest::qWait(200);
    const QRect view = pane->viewport()->rect();
    EXPECT_TRUE(pane->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(pane->verticalScrollBar()->isVisible());
    EXPECT_TRUE(view.contains(form->Bounds())) << "the editor at " << form->Bounds().x() << "," << form->Bounds().y()
                                               << " " << form->Bounds().width() << "x" << form->Bounds().height()
                                               << " in a pane of " << view.width() << "x" << view.height();
}

} // namespace looktest
