// File > Open of a document whose editor lies beyond the properties pane: the editor ends wholly
// inside the pane, clear of the scroll bars its reading makes appear.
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

} // namespace
