// File > Open of a document whose editor lies beyond the properties pane, and the same document given
// on the command line, in a window the window manager has framed and shown: the editor ends wholly
// inside the pane, clear of its scroll bars.
#include "look/openeditor.h"
#include "support/xdisplay.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenedEditorOnTheDisplay, AnEditorBeyondThePaneIsScrolledWhollyIntoIt)
{
    looktest::Studio s;
    s.Form->resize(1000, 700);
    ASSERT_TRUE(xdisplay::ShowActive(*s.Form));
    looktest::OpenedEditorLiesInThePane(s);
}

TEST(OpenedEditorOnTheDisplay, AnEditorOfTheCommandLinesDocumentEndsWhereFileOpenEndsIt)
{
    looktest::Studio s;
    looktest::CommandLineEditorLiesInThePane(s, [](QWidget& w) { return xdisplay::ShowActive(w); });
}

} // namespace
