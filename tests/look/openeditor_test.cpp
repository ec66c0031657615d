// File > Open of a document whose editor lies beyond the properties pane, and the same document given
// on the command line: the editor ends wholly inside the pane, clear of the scroll bars its reading
// makes appear.
#include "look/openeditor.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

TEST(OpenedEditor, AnEditorBeyondThePaneIsScrolledWhollyIntoIt)
{
    looktest::Studio s;
    s.Form->resize(700, 500);
    s.Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.Form.get()));
    looktest::OpenedEditorLiesInThePane(s);
}

TEST(OpenedEditor, AnEditorOfTheCommandLinesDocumentEndsWhereFileOpenEndsIt)
{
    looktest::Studio s;
    looktest::CommandLineEditorLiesInThePane(s, [](QWidget& w) {
        w.show();
        return QTest::qWaitForWindowExposed(&w);
    });
}

} // namespace
