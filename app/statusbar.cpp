/*
 * Lays the panels left to right, each frame found from the widths before it. Each frame is painted
 * with a sunken edge, and its text or the OnDrawPanel callback is clipped to the inside. The
 * height follows the font through FittingHeight and is checked again on font changes. A text
 * change repaints only its own panel.
 */
#include "app/statusbar.h"

#include "controls/controlkit.h"
#include "platform/desktop/syscolors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace {
constexpr int PanelGap = 2; // between panels, and before the first
} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent)
{
    resize(width(), FittingHeight());
    // paintEvent fills the whole rectangle before drawing the panels, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Example: a font 15 pixels high gives 15 + 2 + 2 + 2 = 21, the default; any taller font makes the
// bar taller.
int TStatusBar::FittingHeight() const
{
    // A panel stands PanelGap below the top and has a one-pixel edge all round.
    return std::max(DefaultHeight, QFontMetrics(font()).height() + PanelGap + 2 + 2);
}

void TStatusBar::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The bar follows the desktop's font: a larger one makes it taller.
    if (e->type() == QEvent::FontChange && height() != FittingHeight())
        resize(width(), FittingHeight());
}

void TStatusBar::AddPanel(int width, bool ownerDraw)
{
    TStatusPanel panel;
    // A negative width becomes 0. Painting skips such a panel, but it still adds PanelGap to the
    // offsets of the panels after it.
    panel.Width = std::max(0, width);
    panel.OwnerDraw = ownerDraw;
    Panels.push_back(panel);
    update();
}

QString TStatusBar::PanelText(int panel) const
{
    if (panel < 0 || panel >= PanelCount())
        return {};
    return Panels[static_cast<size_t>(panel)].Text;
}

void TStatusBar::SetPanelText(int panel, const QString& text)
{
    if (panel < 0 || panel >= PanelCount())
        return;
    TStatusPanel& p = Panels[static_cast<size_t>(panel)];
    if (p.Text == text)
        return;
    p.Text = text;
    InvalidatePanel(panel);
}

QRect TStatusBar::PanelFrame(int panel) const
{
    if (panel < 0 || panel >= PanelCount())
        return {};
    int x = 0;
    // Example: with widths 100 and 50, panel 2 starts at x = 100 + 2 + 50 + 2 = 154.
    for (int i = 0; i < panel; ++i)
        x += Panels[static_cast<size_t>(i)].Width + PanelGap;
    return QRect(x, PanelGap, Panels[static_cast<size_t>(panel)].Width, height() - PanelGap);
}

QRect TStatusBar::PanelRect(int panel) const
{
    const QRect frame = PanelFrame(panel);
    // A null frame is passed through as it is; shrinking it would make a non-null rectangle for an
    // out-of-range panel.
    return frame.isNull() ? frame : frame.adjusted(1, 1, -1, -1);
}

void TStatusBar::InvalidatePanel(int panel)
{
    const QRect frame = PanelFrame(panel);
    if (!frame.isNull())
        update(frame);
}

QSize TStatusBar::sizeHint() const
{
    int w = 0;
    for (const TStatusPanel& p : Panels)
        w += p.Width + PanelGap;
    return {w, FittingHeight()};
}

void TStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), SysColor(clBtnFace, this));
    for (int i = 0; i < PanelCount(); ++i) {
        const QRect frame = PanelFrame(i);
        // Zero-width panels, or a bar too short for any inside, are skipped.
        if (frame.width() <= 0 || frame.height() <= 0)
            continue;
        const QRect inside = controlkit::DrawEdge(p, frame, controlkit::SunkenOuter, this);
        const TStatusPanel& panel = Panels[static_cast<size_t>(i)];
        // Saved and restored around each panel, so one panel's clip, pen or callback changes do
        // not carry over to the next.
        p.save();
        p.setClipRect(inside);
        if (panel.OwnerDraw) {
            // An owner-drawn panel with no callback shows only its edge and the bar's face.
            if (OnDrawPanel)
                OnDrawPanel(this, i, p, inside);
        } else {
            p.setPen(SysColor(clBtnText, this));
            // The text is inset 2 pixels from the left and centred vertically.
            p.drawText(inside.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, panel.Text);
        }
        p.restore();
    }
}
