// Pictures of the meter, flat button, knob, number box and piano keyboard in their main states, in a
// light and a dark palette and at a device pixel ratio of 2, written to the test output folder for a
// look by eye.
#include "controls/QJNumberEdit.h"
#include "controls/QJZRKnob.h"
#include "controls/flatbutton.h"
#include "controls/qjpianokeyboard.h"
#include "controls/qjzrmeter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

namespace {

QPalette Light()
{
    // A light grey window and buttons, black text and a blue highlight.
    QPalette p(QColor(240, 240, 240), QColor(240, 240, 240));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    return p;
}

QPalette Dark()
{
    // The dark counterpart: dark grey window and buttons, near-white text and a brighter blue
    // highlight.
    QPalette p(QColor(60, 60, 60), QColor(45, 45, 45));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    return p;
}

// One board of every control; returns the host so the caller can grab it.
struct Board {
    QWidget host;
    // Kept so the caller can move the pointer over this button for the hover look.
    QJFlatButton* hot = nullptr;

    explicit Board(const QPalette& pal)
    {
        host.setPalette(pal);
        host.setAutoFillBackground(true);
        host.resize(560, 250);

        // Each meter has two channels, set with SetValues(channel, value), so one row shows two
        // different levels.
        auto meter = [&](QJZRMeterOrientation o, int segs, int chans, QRect g, float a, float b, bool enabled) {
            auto* m = new QJZRMeter(&host);
            m->SetOrientation(o);
            m->SetSegmentCount(segs);
            m->SetChannelCount(chans);
            m->setGeometry(g);
            m->SetValues(0, a);
            m->SetValues(1, b);
            m->setEnabled(enabled);
        };
        // Horizontal rows show full and a quarter, nearly empty and 0.6, and the same full level
        // disabled. The last meter is vertical with 10 segments.
        meter(trHorizontal, 13, 2, QRect(10, 10, 80, 19), 1.0f, 0.25f, true);
        meter(trHorizontal, 13, 2, QRect(10, 35, 80, 19), 0.02f, 0.6f, true);
        meter(trHorizontal, 13, 2, QRect(10, 60, 80, 19), 1.0f, 0.6f, false);
        meter(trVertical, 10, 2, QRect(100, 10, 22, 90), 0.5f, 0.05f, true);

        auto flat = [&](const QString& caption, QRect g) {
            auto* f = new QJFlatButton(&host);
            f->SetCaption(caption);
            f->setGeometry(g);
            return f;
        };
        // A plain button, the one that will be hovered, and one held down.
        flat("--", QRect(140, 10, 24, 18));
        hot = flat("7", QRect(170, 10, 24, 18));
        flat("12", QRect(200, 10, 24, 18))->SetHeldDown(true);

        // Every knob gets the same frequency and the two manual ticks at 0.25 and 0.75, so the
        // pictures differ only by tick style, value and enabled state.
        auto knob = [&](QRect g, TTickStyle ticks, double value, bool enabled) {
            auto* k = new QJZRKnob(&host);
            k->setGeometry(g);
            k->SetTickStyle(ticks);
            k->SetFrequency(0.1);
            k->AddTick(0.25);
            k->AddTick(0.75);
            k->SetValue(value);
            k->setEnabled(enabled);
            return k;
        };
        // No ticks, automatic, manual, a large automatic knob, and a disabled knob.
        knob(QRect(140, 40, 40, 40), tsNone, 0.0, true);
        knob(QRect(185, 40, 40, 40), tsAuto, 0.5, true);
        knob(QRect(230, 40, 60, 40), tsManual, 1.0, true);
        knob(QRect(295, 10, 90, 90), tsAuto, 0.3, true);
        knob(QRect(390, 40, 40, 40), tsNone, 0.7, false);

        auto box = [&](QRect g, double min, double max, double value, const char* typed, bool enabled) {
            auto* n = new QJNumberEdit(&host);
            n->setGeometry(g);
            n->SetMin(min);
            n->SetMax(max);
            n->SetValue(value);
            n->SetIncrement(1);
            n->SetAutoIncrement(false);
            if (typed) {
                n->Edit()->setText(typed);
                // setText alone does not emit textEdited, which Qt sends only for user edits, so
                // it is emitted here to make the box react as if the text had been typed.
                emit n->Edit()->textEdited(typed);
            }
            n->setEnabled(enabled);
        };
        // Each box has range 1 to 240 and value 120. They show untouched, typed above the maximum,
        // below the minimum, not a number, and disabled while above the maximum.
        box(QRect(10, 110, 61, 21), 1, 240, 120, nullptr, true);
        box(QRect(80, 110, 61, 21), 1, 240, 120, "300", true);
        box(QRect(150, 110, 61, 21), 1, 240, 120, "0", true);
        box(QRect(220, 110, 61, 21), 1, 240, 120, "12ab", true);
        box(QRect(290, 110, 61, 21), 1, 240, 120, "300", false);

        // Starts at key 12 with 36 keys. Multiple input mode lets five keys be down at once.
        auto* piano = new QJPianoKeyboard(&host);
        piano->setGeometry(10, 145, 300, 65);
        piano->SetBottomKey(12);
        piano->SetKeyRange(36);
        piano->SetAutoSize(true);
        piano->SetInputMode(kbMultiple);
        for (int k : {14, 18, 25, 36, 48})
            piano->AddKey(k);
        auto* narrow = new QJPianoKeyboard(&host);
        narrow->setGeometry(10 + 0, 215, 300, 30);
        narrow->SetBottomKey(13); // a black bottom key: the white key below it is shown too
        narrow->SetKeyRange(30);
        narrow->SetAutoSize(true);
    }
};

void Write(const QImage& img, const QString& name)
{
    // Creates the output folder first; a failed ASSERT here returns only from Write.
    QDir().mkpath(SK_TEST_OUTPUT_DIR);
    const QString path = QString(SK_TEST_OUTPUT_DIR) + "/" + name;
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(path)) << path.toStdString();
}

} // namespace

TEST(BasicControlsPictures, LightDarkAndHighDensity)
{
    QImage shots[2];
    int i = 0;
    // Each palette gets its own board, destroyed at the end of its pass.
    for (const auto& [pal, name] : {std::pair{Light(), QString("light")}, std::pair{Dark(), QString("dark")}}) {
        Board b(pal);
        b.host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.host));
        // Puts the pointer over the hot button so the grab shows its hover look.
        QTest::mouseMove(b.hot, QPoint(10, 8)); // the hover look
        shots[i] = b.host.grab().toImage();
        Write(shots[i], "basic_controls_" + name + ".png");

        // Twice the host's size with a pixel ratio of 2, so render paints logical coordinates at
        // double density. The transparent fill keeps unpainted areas clear.
        QImage dense(b.host.size() * 2, QImage::Format_ARGB32_Premultiplied);
        dense.setDevicePixelRatio(2.0);
        dense.fill(Qt::transparent);
        b.host.render(&dense);
        Write(dense, "basic_controls_" + name + "@2x.png");
        ++i;
    }
    EXPECT_NE(shots[0], shots[1]); // the controls follow the palette
}
