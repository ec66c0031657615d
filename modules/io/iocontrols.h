// What the SoundIn and SoundOut modules share: the refusal of a second instance, and in their editors
// the picture buttons, captions, rows, the duration text and the track bar's position.
#pragma once

#include "audio/engine.h"
#include "editor/editorhost.h"
#include "patch/contraption.h"
#include "patch/pitch.h"
#include "resources/glyphs.h"

#include <QLabel>
#include <QSlider>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

// The engine whose stage a new SoundIn or SoundOut contraption ("SoundIn" or "SoundOut": `type`)
// wraps; null, after the refusal's message box, when `exists` says the one instance is there, and
// null without a message when the host is not an engine (there is no stage to wrap).
inline TAudioEngineModule* EngineForTheOneInstance(TEngineHost* host, bool (TAudioEngineModule::*exists)() const,
                                                   const char* type)
{
    auto* engine = dynamic_cast<TAudioEngineModule*>(host);
    if (engine == nullptr)
        return nullptr;
    if ((engine->*exists)()) {
        ShowMessage(nullptr,
                    QStringLiteral("Sorry, you are only permitted to create one instance of the %1 object.")
                        .arg(QString::fromLatin1(type)),
                    QStringLiteral("Object instansiation failed!"), QMessageBox::Warning);
        return nullptr;
    }
    return engine;
}

// A new editor of form class F for the contraption, its controls loaded.
template <class F>
F* NewLoadedForm(TSkellingContraption* contraption)
{
    F* form = new F(contraption->Engine, contraption);
    form->UpdateControls();
    return form;
}

// A caption at (left, top) in its own size.
inline QLabel* CaptionLabel(QWidget* parent, const char* text, int left, int top)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The lowered panel that shows a file's name, 286 x 20 at (left, top).
inline QLabel* FileNamePanelAt(QWidget* parent, int left, int top)
{
    auto* panel = new QLabel(parent);
    panel->setGeometry(left, top, 286, 20);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel->setTextFormat(Qt::PlainText);
    return panel;
}

// The duration's label, its text right-aligned in `width` pixels from `left`.
inline QLabel* DurationLabelAt(QWidget* parent, int left, int top, int width)
{
    auto* label = new QLabel(parent);
    label->setGeometry(left, top, width, 14);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A small tool button that shows one of the program's glyphs by name and remembers which, so a form
// switches it without reloading the same picture and can tell what it shows.
class TTransportButton : public QToolButton
{
public:
    TTransportButton(QWidget* parent, int left, int top, int width, int height, const char* glyph,
                     const QString& hint = QString())
        : QToolButton(parent)
    {
        setGeometry(left, top, width, height);
        setAutoRaise(false);
        setFocusPolicy(Qt::NoFocus);
        setIconSize(QSize(16, 16));
        if (!hint.isEmpty())
            setToolTip(hint);
        SetGlyph(glyph);
    }

    // name: one of the glyph library's pictures ("PLAY", "PAUSE", "RECORD", "REC_PAUSED", "STOP", ...).
    void SetGlyph(const char* name)
    {
        if (Shown != nullptr && std::strcmp(Shown, name) == 0)
            return;
        Shown = name;
        setIcon(LoadGlyphIcon(name));
    }
    const char* Glyph() const { return Shown; }

private:
    const char* Shown = nullptr;
};

// A track bar's manual ticks: one at each end of its range, below the groove.
inline void TicksAtBothEnds(QSlider* bar)
{
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(bar->maximum() - bar->minimum());
}

// Puts a control at (left, top) in its preferred width (at least `minWidth`) and its height, and
// returns where the next one on that row goes, `gap` pixels on. The rows of captions and boxes flow
// so that the captions' font decides the room they take.
inline int PlaceInRow(QWidget* w, int left, int top, int height, int minWidth = 0, int gap = 4)
{
    const int width = std::max(w->sizeHint().width(), minWidth);
    w->setGeometry(left, top, width, height);
    return left + width + gap;
}

// "duration: " and the seconds of a length in milliseconds.
inline QString DurationText(double milliseconds)
{
    return QStringLiteral("duration: ") + QString::fromStdString(SecondsText(milliseconds / 1000.0));
}

// The track bar's position (0 .. 10000) for a position within a length: 0 for an empty length, and
// for values from a document that give no position (NaN) or one outside the bar, the nearest end.
inline int TrackBarPosition(double position, double length)
{
    if (length == 0.0)
        return 0;
    const double p = std::trunc(position / length * 10000.0);
    if (!(p > 0.0))
        return 0;
    return p >= 10000.0 ? 10000 : static_cast<int>(p);
}
