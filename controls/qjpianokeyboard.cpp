/*
 * Geometry and hit testing live in free functions of piano, which the widget calls with its
 * Metrics, scroll offset and key bounds. The widget keeps the selection twice: as the FKeySelected
 * flags for lookup and as the ascending FSelectedList for order. AddKey and RemoveKey keep the two
 * in step and repaint only that key. Size changes run ApplyBounds, which recomputes the metrics,
 * then (in AutoSize) the range and width, and then ApplyBottomKey, which derives the scroll offset
 * and drops selected keys below the bottom. Mouse handlers apply the input mode, then call
 * OnChange and the mouse callbacks.
 */
#include "controls/qjpianokeyboard.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace piano {

// Indexed by semitone within the octave, 0 being C; key % 12 picks the entry.
static constexpr bool kIsWhite[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
// The white semitone at or below each semitone in the same octave; kWhiteIndex is that key's place
// among the octave's seven white keys, and kWhiteSemis and kBlackSemis list the white and black
// semitones in order.
static constexpr int kWhiteAtOrBelow[12] = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11};
static constexpr int kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
static constexpr int kWhiteSemis[7] = {0, 2, 4, 5, 7, 9, 11};
static constexpr int kBlackSemis[5] = {1, 3, 6, 8, 10};

bool IsWhite(int key)
{
    // The double modulo folds negative keys into 0 .. 11 as well; -1 gives 11.
    return kIsWhite[((key % 12) + 12) % 12];
}

int WhiteAtOrBelow(int key)
{
    // Octave base plus the white semitone at or below: key 15 gives 12 + 2 = 14.
    return key / 12 * 12 + kWhiteAtOrBelow[key % 12];
}

Metrics MetricsFor(int height)
{
    Metrics m;
    // Two pixels of height go to the frame. With height 52, h = 50, the white width is 8, the
    // black width 6 (made 7 below) and the black height 30.
    const int h = height - 2;
    m.WhiteKeyWidth = std::max(0, static_cast<int>(h * 0.173));
    m.BlackKeyWidth = std::max(0, static_cast<int>(m.WhiteKeyWidth * 0.75));
    m.BlackKeyHeight = std::max(0, static_cast<int>(h * 0.6));
    if (m.BlackKeyWidth % 2 == 0)
        ++m.BlackKeyWidth; // odd, so a centred black key sits on the middle of the gap
    // With W = 8 and b = 3 the left edges come to 0, 4, 8, 14, 16, 24, 28, 32, 37, 40, 46, 48.
    // White keys sit at multiples of W, and each black key starts near W - b from the next white
    // key, shifted by up to one pixel.
    const int W = m.WhiteKeyWidth, b = m.BlackKeyWidth / 2;
    m.KeyLeft = {0, W - b - 1, W, 2 * W - b + 1, 2 * W, 3 * W, 4 * W - b - 1, 4 * W, 5 * W - b, 5 * W, 6 * W - b + 1, 6 * W};
    return m;
}

int ScrollOffsetFor(int bottomKey, const Metrics& m)
{
    // The white keys before the bottom key's white key, times the white width: bottom key 1 gives
    // 0, key 13 gives 7 * W. Subtracting it in KeyX puts the white key at or below the bottom key
    // at the left edge.
    return m.WhiteKeyWidth * (kWhiteIndex[bottomKey % 12] + bottomKey / 12 * 7);
}

static int WhiteKeysBetween(int low, int high) // inclusive
{
    int n = 0;
    for (int k = low; k <= high; ++k)
        n += IsWhite(k);
    return n;
}

AutoSize AutoSizeFor(int bottomKey, int keyRange, const Metrics& m)
{
    // f is the furthest key asked for; top is one past the white key at or below it, capped at
    // 128. With bottomKey 1 and keyRange 64, f = 65 and top = 66. The white keys 0 .. 65 number
    // 39, key 0's empty slot included, so the range stays 64 and the width is 39 * W + 3.
    const int f = bottomKey + std::clamp(keyRange, 0, 127); // no key lies further than that
    const int top = std::min(f / 12 * 12 + kWhiteAtOrBelow[((f % 12) + 12) % 12] + 1, 128);
    // Every white key from the first one shown up to the top key gets its place, so the top key is
    // not hidden under the frame.
    const int whites = WhiteKeysBetween(WhiteAtOrBelow(bottomKey), top - 1);
    return {top - bottomKey - 1, whites * m.WhiteKeyWidth + 3};
}

static int KeyX(int key, const Metrics& m, int scrollOffset)
{
    // The semitone's left edge in its octave, plus seven white widths per octave, less the scroll;
    // the 1 steps over the frame's left pixel.
    return m.KeyLeft[key % 12] + key / 12 * 7 * m.WhiteKeyWidth - scrollOffset + 1;
}

QRect WhiteKeyRect(int key, const Metrics& m, int scrollOffset, int clientHeight)
{
    // One pixel wider than a white key's step, so neighbouring keys share their outline pixel; row
    // 1 lies below the frame.
    return QRect(KeyX(key, m, scrollOffset), 1, m.WhiteKeyWidth + 1, clientHeight - 1);
}

QRect BlackKeyRect(int key, const Metrics& m, int scrollOffset)
{
    return QRect(KeyX(key, m, scrollOffset), 1, m.BlackKeyWidth, m.BlackKeyHeight - 1);
}

int KeyAt(int x, int y, int width, const Metrics& m, int scrollOffset, int bottomKey, int lastKey)
{
    // Points on the frame give no key, as does a zero white width, which would be divided by
    // below.
    if (x < 2 || x > width - 4 || m.WhiteKeyWidth <= 0)
        return 0;
    // From here x is in keyboard coordinates. With W = 8, scroll 0, x = 20, y = 10 and black
    // height 30: w = 2, octave 0, key 4. The black key of semitone 3 spans 14 .. 22, so 3 is
    // returned when it is shown.
    x += scrollOffset;
    const int w = x / m.WhiteKeyWidth;
    const int octave = w / 7;
    int key = octave * 12 + kWhiteSemis[w % 7];
    if (y < m.BlackKeyHeight) {
        const int xo = x - octave * 7 * m.WhiteKeyWidth;
        for (int s : kBlackSemis) {
            const int black = octave * 12 + s;
            // A black key that is not drawn leaves the white key under it to be hit.
            if (m.KeyLeft[s] <= xo && xo <= m.KeyLeft[s] + m.BlackKeyWidth && black >= bottomKey && black <= lastKey) {
                key = black;
                break;
            }
        }
    }
    // Key 0 and keys outside the shown span give 0. The low bound is the white key at or below the
    // bottom key, since that key is painted.
    if (key < 1 || key > 127 || key < WhiteAtOrBelow(bottomKey) || key > lastKey)
        return 0;
    return key;
}

} // namespace piano

QJPianoKeyboard::QJPianoKeyboard(QWidget* parent) : QWidget(parent)
{
    // Key 1, the default bottom key, is selected first, so the default single mode starts with its
    // one key.
    AddKey(1);
    ApplyBounds();
}

int QJPianoKeyboard::LastKey() const
{
    // A range of -1 puts the last key below the bottom, so nothing is shown; nothing past 127 is
    // ever shown.
    return std::min(FBottomKey + std::clamp(FKeyRange, -1, 127), 127);
}

int QJPianoKeyboard::KeyAt(int x, int y) const
{
    return piano::KeyAt(x, y, width(), M, FScrollOffset, FBottomKey, LastKey());
}

void QJPianoKeyboard::ApplyBounds()
{
    M = piano::MetricsFor(height());
    // In AutoSize the given key range is replaced by the derived one, so KeyRange reads back what
    // is shown.
    if (FAutoSize) {
        const piano::AutoSize a = piano::AutoSizeFor(FBottomKey, FKeyRange, M);
        FKeyRange = a.KeyRange;
        if (width() != a.Width || minimumWidth() != a.Width || maximumWidth() != a.Width)
            setFixedWidth(a.Width); // may come back through resizeEvent with the width already right
    }
    // Runs last, because the scroll offset depends on the new white key width.
    ApplyBottomKey(FBottomKey);
}

void QJPianoKeyboard::resizeEvent(QResizeEvent*)
{
    ApplyBounds();
}

void QJPianoKeyboard::ApplyBottomKey(int k)
{
    FBottomKey = k;
    FScrollOffset = piano::ScrollOffsetFor(k, M);
    // Walked from the end, because RemoveKey shifts later entries left; every selected key below
    // the new bottom is dropped.
    for (int i = FSelectedCount - 1; i >= 0; --i)
        if (FSelectedList[i] < k)
            RemoveKey(FSelectedList[i]);
    // Keeps single mode from ending with no key selected.
    if (FInputMode == kbSingle && FSelectedCount == 0)
        AddKey(k);
    update();
}

void QJPianoKeyboard::SetBottomKey(int k)
{
    if (k < 1 || k > 127)
        return;
    if (FAutoSize) {
        FBottomKey = k;
        ApplyBounds(); // the width follows the bottom key too
    } else {
        ApplyBottomKey(k);
    }
}

void QJPianoKeyboard::SetKeyRange(int r)
{
    if (r == FKeyRange)
        return;
    FKeyRange = r;
    if (FAutoSize)
        ApplyBounds();
    else
        update();
}

void QJPianoKeyboard::SetAutoSize(bool b)
{
    if (b == FAutoSize)
        return;
    FAutoSize = b;
    if (b) {
        ApplyBounds();
    } else {
        // Lifts the limits that setFixedWidth left; the current width stays.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void QJPianoKeyboard::SetInputMode(QJZRKeyboardMode m)
{
    if (m == FInputMode)
        return;
    FInputMode = m;
    if (m == kbMomentary) {
        ClearSelection();
    } else if (m == kbSingle) {
        // The lowest selected key survives, since the list is sorted; with none selected, the
        // bottom key is used.
        const int k = FSelectedCount > 0 ? FSelectedList[0] : FBottomKey;
        ClearSelection();
        AddKey(k);
    }
    update();
}

int QJPianoKeyboard::SelectedKey() const
{
    return FSelectedCount == 1 ? FSelectedList[0] : 0;
}

void QJPianoKeyboard::SetSelectedKey(int k)
{
    // Does nothing while several keys are selected; otherwise the one selected key is replaced.
    if (FSelectedCount > 1 || k < 1 || k > 127)
        return;
    if (FSelectedCount == 1)
        RemoveKey(FSelectedList[0]);
    AddKey(k);
}

int QJPianoKeyboard::SelectedKeys(int index) const
{
    if (index < 0 || index >= FSelectedCount)
        return 0;
    return FSelectedList[index];
}

void QJPianoKeyboard::AddKey(int k)
{
    // FKeySelected rejects duplicates, so at most 127 keys are listed and the 128-entry list
    // cannot overflow.
    if (k < 1 || k > 127 || FKeySelected[k])
        return;
    FKeySelected[k] = true;
    // Insertion keeps the list ascending. Adding 5 to {3, 9} finds i = 1, shifts 9 to index 2 and
    // writes 5 at index 1.
    int i = 0;
    while (i < FSelectedCount && FSelectedList[i] < k)
        ++i;
    std::copy_backward(FSelectedList.begin() + i, FSelectedList.begin() + FSelectedCount,
                       FSelectedList.begin() + FSelectedCount + 1);
    FSelectedList[i] = k;
    ++FSelectedCount;
    DrawKey(k);
}

void QJPianoKeyboard::RemoveKey(int k)
{
    if (k < 1 || k > 127 || !FKeySelected[k])
        return;
    FKeySelected[k] = false;
    const auto end = FSelectedList.begin() + FSelectedCount;
    const auto it = std::find(FSelectedList.begin(), end, k);
    if (it != end) {
        std::copy(it + 1, end, it);
        --FSelectedCount;
    }
    DrawKey(k);
}

void QJPianoKeyboard::ClearSelection()
{
    // Only the listed keys' flags are cleared. The whole widget is repainted, and OnChange is not
    // called.
    for (int i = 0; i < FSelectedCount; ++i)
        FKeySelected[FSelectedList[i]] = false;
    FSelectedCount = 0;
    update();
}

void QJPianoKeyboard::DrawKey(int k)
{
    // A white key's face lies partly under its black neighbours; repainting its whole rectangle
    // draws them again on top.
    if (piano::IsWhite(k))
        update(piano::WhiteKeyRect(k, M, FScrollOffset, height()));
    else
        update(piano::BlackKeyRect(k, M, FScrollOffset));
}

void QJPianoKeyboard::Changed()
{
    if (OnChange)
        OnChange(this);
}

void QJPianoKeyboard::mousePressEvent(QMouseEvent* e)
{
    // Accepted even off the keys, so the press never reaches the parent.
    e->accept();
    const QPoint p = e->position().toPoint();
    const int k = KeyAt(p.x(), p.y());
    if (k == 0)
        return; // the frame, or no key: nothing at all
    switch (FInputMode) {
    // A momentary key is added here and removed on release.
    case kbMomentary: AddKey(k); break;
    case kbSingle: SetSelectedKey(k); break;
    case kbMultiple:
        if (FKeySelected[k])
            RemoveKey(k);
        else
            AddKey(k);
        break;
    }
    Changed();
    // Only a left press on a key arms OnClick; a press on no key returned above.
    if (e->button() == Qt::LeftButton)
        ClickPending = true;
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), p.x(), p.y());
}

void QJPianoKeyboard::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    // Moves with no button held change nothing, and OnMouseMove is not called for them.
    if (e->buttons() == Qt::NoButton)
        return;
    const QPoint p = e->position().toPoint();
    const int k = KeyAt(p.x(), p.y());
    if (k == 0)
        return;
    // Multiple mode ignores drags, so crossing keys does not toggle them.
    if ((FInputMode == kbMomentary || FInputMode == kbSingle) && !FKeySelected[k]) {
        SetSelectedKey(k); // dragging carries a single selection along the keys
        Changed();
    }
    if (OnMouseMove)
        OnMouseMove(this, Qt::NoButton, e->modifiers(), p.x(), p.y());
}

void QJPianoKeyboard::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    const QPoint p = e->position().toPoint();
    // In momentary mode the lowest listed key is removed on any button's release.
    if (FInputMode == kbMomentary && FSelectedCount > 0) {
        RemoveKey(FSelectedList[0]);
        Changed();
    }
    // A click needs a left press that armed ClickPending and a release inside the widget. It is
    // decided before ClickPending is reset and reported after OnMouseUp.
    const bool click = e->button() == Qt::LeftButton && ClickPending && rect().contains(p);
    if (e->button() == Qt::LeftButton)
        ClickPending = false;
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), p.x(), p.y());
    if (click && OnClick)
        OnClick(this);
}

void QJPianoKeyboard::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(e);
}

void QJPianoKeyboard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    const int last = LastKey();
    // Selected keys of both colours share the highlight colour.
    const QColor highlight = SysColor(clHighlight, this);
    // A key is its black outline with the face inside, filled as whole pixels so that the outline
    // stays one pixel wide at any device pixel ratio.
    auto key = [&](const QRect& r, const QColor& face) {
        p.fillRect(r, Qt::black);
        p.fillRect(r.adjusted(1, 1, -1, -1), face);
    };
    // White keys stand where the hit test finds them, from the white key at or below the bottom key.
    for (int k = piano::WhiteAtOrBelow(FBottomKey); k <= last; ++k) {
        if (!piano::IsWhite(k) || k == 0) // key 0 is never a key: its slot stays empty
            continue;
        const QRect r = piano::WhiteKeyRect(k, M, FScrollOffset, h);
        // Keys only move right as k grows, so the first one past the right edge ends the loop.
        if (r.left() >= w)
            break;
        key(r, FKeySelected[k] ? highlight : QColor(Qt::white));
    }
    // Black keys are painted after all white keys, so they cover the white faces they overlap.
    for (int k = FBottomKey; k <= last; ++k) {
        if (piano::IsWhite(k))
            continue;
        const QRect r = piano::BlackKeyRect(k, M, FScrollOffset);
        if (r.left() >= w)
            break;
        key(r, FKeySelected[k] ? highlight : QColor(Qt::black));
    }
    const QColor shadow = SysColor(clBtnShadow, this), light = SysColor(clBtnHighlight, this),
                 face = SysColor(clBtnFace, this);
    // A two-pixel frame: shadow on the outer top and left, light on the outer bottom and right,
    // and button face on the inner bottom and right.
    controlkit::PixelLine(p, 0, h - 2, 0, 0, shadow);
    controlkit::PixelLine(p, 0, 0, w - 2, 0, shadow);
    controlkit::PixelLine(p, w - 1, 0, w - 1, h - 1, light);
    controlkit::PixelLine(p, w - 1, h - 1, 0, h - 1, light);
    controlkit::PixelLine(p, 1, h - 2, w - 2, h - 2, face);
    controlkit::PixelLine(p, w - 2, h - 2, w - 2, 1, face);
}
