// The shell's dialogs open with the keyboard on their first control, showing it there at once as Tab
// would show it, and Tab takes it through every control a user works, in the order they are read, and
// round again; Shift+Tab the other way.
#include "studio.h"

#include "app/aboutform.h"
#include "app/exportwaveform.h"
#include "app/progressform.h"
#include "app/settingsform.h"
#include "controls/QJNumberEdit.h"
#include "editor/directorydialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using looktest::Studio;

std::string Named(const QWidget* w)
{
    if (w == nullptr)
        return "nothing";
    std::string s = w->metaObject()->className();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        s += " \"" + b->text().toStdString() + "\"";
    if (w->parentWidget())
        s += std::string(" in ") + w->parentWidget()->metaObject()->className();
    return s;
}

struct DialogCase
{
    const char* Name;
    std::function<QDialog*(Studio&)> Make;
    std::function<std::vector<QWidget*>(QDialog*)> Order; // the first is the first focus
};

TEST(DialogTabs, EveryDialogStartsAtItsFirstControlAndTabVisitsTheRestInOrder)
{
    const DialogCase cases[] = {
        {"export", [](Studio& s) { return new TExportAsWaveForm(s.Engine.get()); },
         [](QDialog* d) {
             auto* e = static_cast<TExportAsWaveForm*>(d);
             return std::vector<QWidget*>{e->PatternRadioButton, e->PreRollNumberEdit->Edit(),
                                          e->RecordNumberEdit->Edit(), e->ExportButton, e->CancelButton,
                                          e->HelpButton};
         }},
        {"settings", [](Studio& s) { return new TSettingsForm(s.Engine.get()); },
         [](QDialog* d) {
             auto* f = static_cast<TSettingsForm*>(d);
             return std::vector<QWidget*>{f->PageControl1->tabBar(), f->OutDeviceComboBox, f->OutBufferSizeComboBox,
                                          f->OutBufferCountComboBox, f->OkButton, f->CancelButton};
         }},
        {"progress", [](Studio&) { return new TProgressForm(); },
         [](QDialog* d) { return std::vector<QWidget*>{static_cast<TProgressForm*>(d)->Button1}; }},
        {"about", [](Studio&) { return new TAboutForm(); },
         [](QDialog* d) { return std::vector<QWidget*>{static_cast<TAboutForm*>(d)->Button1}; }},
        {"directory", [](Studio&) { return new TDirectorySelectionForm(); },
         [](QDialog* d) {
             auto* f = static_cast<TDirectorySelectionForm*>(d);
             return std::vector<QWidget*>{f->DirectoryListBox1, f->OkButton, f->CancelButton};
         }},
    };
    for (const DialogCase& c : cases) {
        Studio s;
        s.Form->show();
        std::unique_ptr<QDialog> d(c.Make(s));
        const std::vector<QWidget*> order = c.Order(d.get());
        // Shown twice: the second showing starts at the first control again, not at the one left.
        for (int showing = 1; showing <= 2; ++showing) {
            d->show();
            d->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(d.get())) << c.Name;
            EXPECT_EQ(QApplication::focusWidget(), order.front())
                << c.Name << ", showing " << showing << ": starts at " << Named(QApplication::focusWidget());
            // The style is told to draw the keyboard's focus, and the control looks as it does when
            // Tab comes round to it.
            QStyleOption option;
            option.initFrom(order.front());
            EXPECT_TRUE(option.state & QStyle::State_HasFocus) << c.Name << ", showing " << showing;
            EXPECT_TRUE(option.state & QStyle::State_KeyboardFocusChange)
                << c.Name << ", showing " << showing << ": the focus is not shown";
            const QImage atOnce = order.front()->grab().toImage();
            for (size_t k = 1; k <= order.size(); ++k) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), order[k % order.size()])
                    << c.Name << ": Tab " << k << " reached " << Named(QApplication::focusWidget());
            }
            EXPECT_EQ(atOnce, order.front()->grab().toImage())
                << c.Name << ", showing " << showing << ": " << Named(order.front())
                << " looks otherwise at once than when Tab comes round to it";
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), order.back())
                << c.Name << ": Shift+Tab reached " << Named(QApplication::focusWidget());
            // Closed, the desktop gives the keyboard back to the main window.
            d->hide();
            s.Form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(s.Form.get())) << c.Name;
        }
    }
}

} // namespace
