// Every window of the studio reads right: all the module types' editors, the main window and the
// shell's dialogs, built with the forms' own font as the desktop's and with desktop fonts of 9 and
// 14 points. No caption is cut by its widget and nothing a widget draws lies over what another
// draws (layoutcheck.h says how that is measured).
#include "layoutcheck.h"
#include "studio.h"

#include "app/aboutform.h"
#include "app/exportwaveform.h"
#include "app/progressform.h"
#include "app/settingsform.h"
#include "controls/controlkit.h"
#include "editor/directorydialog.h"
#include "editor/notepicker.h"
#include "editor/presetmenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QTextStream>

#include <functional>
#include <map>
#include <set>

namespace {

using looktest::Studio;

struct Finding
{
    std::string Window, Font, What;
};

// Where the design itself draws one thing over another: the windows, the caption and the control.
// In the twelve-channel pan-pot and mono mixers the number labels stand 15 pixels left of their
// column's knob, so the two-digit numbers 10 to 12 reach the rim of the previous column's knob.
struct DesignOverlap
{
    const char* Window;
    const char* Caption;
    const char* Control;
};
const DesignOverlap DesignOverlaps[] = {
    {"P12Mixer", "QLabel \"10\"", "QJZRKnob"}, {"P12Mixer", "QLabel \"11\"", "QJZRKnob"},
    {"P12Mixer", "QLabel \"12\"", "QJZRKnob"}, {"M12Mixer", "QLabel \"10\"", "QJZRKnob"},
    {"M12Mixer", "QLabel \"11\"", "QJZRKnob"}, {"M12Mixer", "QLabel \"12\"", "QJZRKnob"},
};

bool ByDesign(const std::string& window, const layoutcheck::Overlap& o)
{
    const auto starts = [](const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; };
    for (const DesignOverlap& d : DesignOverlaps)
        if (window == d.Window && ((starts(o.First, d.Caption) && starts(o.Second, d.Control)) ||
                                   (starts(o.Second, d.Caption) && starts(o.First, d.Control))))
            return true;
    return false;
}

class Findings
{
public:
    void Add(const std::string& window, const std::string& font, const layoutcheck::Report& r)
    {
        ++Checked[window];
        for (const std::string& c : r.Cut)
            All.push_back({window, font, "cut: " + c});
        for (const layoutcheck::Overlap& o : r.Overlaps) {
            if (ByDesign(window, o))
                ++DesignOverlapsSeen;
            else
                All.push_back({window, font, "overlap: " + o.Text()});
        }
    }
    std::set<std::string> Failing() const
    {
        std::set<std::string> out;
        for (const Finding& f : All)
            out.insert(f.Window);
        return out;
    }
    std::vector<Finding> All;
    std::map<std::string, int> Checked;
    int DesignOverlapsSeen = 0;
};

QFont DesktopFont(int points)
{
    QFont f = QApplication::font();
    f.setPointSize(points);
    return f;
}

// Shows a window, checks it and closes it.
void CheckWindow(Findings& out, const std::string& name, const std::string& font, QWidget* w)
{
    w->show();
    QApplication::processEvents();
    out.Add(name, font, layoutcheck::Check(w));
    w->hide();
}

void CheckEverything(Findings& out, const std::string& fontName, const QFont& font)
{
    const QFont saved = QApplication::font();
    QApplication::setFont(font);
    {
        Studio s;
        CheckWindow(out, "main window", fontName, s.Form.get());
        s.Form->show();
        for (TContraptionMaker* m : TContraptionFactory::Instance()->Makers) {
            TContraptionForm* form = s.Open(m);
            // The busses are the only module types without an editor.
            const bool buss = std::string(m->Category) == "Busses";
            EXPECT_EQ(form == nullptr, buss) << m->Name;
            if (form == nullptr) {
                s.Clear();
                continue;
            }
            out.Add(m->Name, fontName, layoutcheck::Check(form));
            s.Clear();
        }
        s.Form->hide();

        const std::vector<std::pair<std::string, std::function<QWidget*()>>> dialogs = {
            {"settings", [&] { return new TSettingsForm(s.Engine.get()); }},
            {"export", [&] { return new TExportAsWaveForm(s.Engine.get()); }},
            {"progress", [] { return new TProgressForm(); }},
            {"about", [] { return new TAboutForm(); }},
            {"directory", [] { return new TDirectorySelectionForm(); }},
            {"note picker", [] {
                 auto* p = new TPianoNotes();
                 p->Setup(36, 12, 65);
                 return p;
             }},
            {"preset grid", [] { return new TPresetMenuForm(); }},
        };
        for (const auto& [name, make] : dialogs) {
            QWidget* w = make();
            CheckWindow(out, name, fontName, w);
            delete w;
        }
    }
    QApplication::setFont(saved);
}

TEST(FormLayout, EveryWindowShowsEveryCaptionWholeAndNothingOverlaps)
{
    Findings found;
    for (const auto& [name, font] : {std::pair{std::string("form font"), controlkit::FormFont()},
                                    std::pair{std::string("9 pt"), DesktopFont(9)},
                                    std::pair{std::string("14 pt"), DesktopFont(14)}})
        CheckEverything(found, name, font);

    // The editors of the 48 module types but the 12 busses, the main window and 7 dialogs.
    EXPECT_EQ(found.Checked.size(), 36u + 8u) << "windows checked";
    for (const auto& [window, times] : found.Checked)
        EXPECT_EQ(times, 3) << window;
    // The design's own overlaps are there at every font, or the list above is stale.
    EXPECT_EQ(found.DesignOverlapsSeen, 3 * static_cast<int>(std::size(DesignOverlaps)));

    QDir().mkpath(QStringLiteral(SK_TEST_OUTPUT_DIR));
    QFile report(QStringLiteral(SK_TEST_OUTPUT_DIR "/form-layout.txt"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream text(&report);
    for (const Finding& f : found.All)
        text << QString::fromStdString(f.Window + " [" + f.Font + "] " + f.What) << "\n";
    text << found.Failing().size() << " of " << found.Checked.size() << " windows fail\n";

    for (const Finding& f : found.All)
        ADD_FAILURE() << f.Window << " [" << f.Font << "] " << f.What;
}

} // namespace

