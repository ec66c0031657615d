// On-screen piano keyboard of the keys 1 to 127 (note numbers, 12 to an octave; key 0 is never a key).
// It shows the keys from BottomKey to BottomKey + KeyRange, selects keys with the mouse in one of three
// modes and keeps the selection as a sorted list. OnChange follows every change the mouse makes.
#pragma once

#include "controls/controlkit.h"

#include <QRect>
#include <QWidget>

#include <array>

enum QJZRKeyboardMode { kbMomentary, kbSingle, kbMultiple };

namespace piano {

bool IsWhite(int key);
// The white key at or below `key` (the key itself when white).
int WhiteAtOrBelow(int key);

struct Metrics {
    int WhiteKeyWidth = 0;
    int BlackKeyWidth = 0;
    int BlackKeyHeight = 0;
    std::array<int, 12> KeyLeft{}; // left edge of each semitone's key, from the octave's C
};
// Key sizes for a keyboard of `height` pixels (frame included).
Metrics MetricsFor(int height);
// The x, in the keyboard's own coordinates, of the first white key shown from `bottomKey`.
int ScrollOffsetFor(int bottomKey, const Metrics& m);

// What AutoSize makes of a keyboard: the last key shown is a white one, and the width holds every
// white key from the bottom to it.
struct AutoSize {
    int KeyRange;
    int Width;
};
AutoSize AutoSizeFor(int bottomKey, int keyRange, const Metrics& m);

// The rectangles painted for a key (outline included), in client pixels.
QRect WhiteKeyRect(int key, const Metrics& m, int scrollOffset, int clientHeight);
QRect BlackKeyRect(int key, const Metrics& m, int scrollOffset);

// The key under (x, y), or 0 for none: the frame, and keys that are not shown, give 0.
int KeyAt(int x, int y, int width, const Metrics& m, int scrollOffset, int bottomKey, int lastKey);

} // namespace piano

class QJPianoKeyboard : public QWidget {
    Q_OBJECT
public:
    explicit QJPianoKeyboard(QWidget* parent = nullptr);

    int BottomKey() const { return FBottomKey; }
    void SetBottomKey(int k);
    int KeyRange() const { return FKeyRange; }
    void SetKeyRange(int r);
    bool IsAutoSize() const { return FAutoSize; }
    void SetAutoSize(bool b);
    QJZRKeyboardMode InputMode() const { return FInputMode; }
    void SetInputMode(QJZRKeyboardMode m);

    int SelectedKey() const;
    void SetSelectedKey(int k);
    int SelectedKeys(int index) const;
    int SelectedKeysCount() const { return FSelectedCount; }
    bool KeySelected(int k) const { return k >= 0 && k <= 128 && FKeySelected[k]; }

    void AddKey(int k);
    void RemoveKey(int k);
    void ClearSelection();
    int KeyAt(int x, int y) const;

    const piano::Metrics& KeyMetrics() const { return M; }
    int WhiteKeyWidth() const { return M.WhiteKeyWidth; }
    int BlackKeyWidth() const { return M.BlackKeyWidth; }
    int BlackKeyHeight() const { return M.BlackKeyHeight; }
    int ScrollOffset() const { return FScrollOffset; }
    // The last key shown.
    int LastKey() const;

    QJNotifyEvent OnChange;
    QJNotifyEvent OnClick;
    QJMouseEvent OnMouseDown;
    QJMouseEvent OnMouseMove;
    QJMouseEvent OnMouseUp;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void ApplyBounds();
    void ApplyBottomKey(int k);
    void DrawKey(int k);
    void Changed();

    std::array<bool, 129> FKeySelected{};
    std::array<int, 128> FSelectedList{};
    int FSelectedCount = 0;
    piano::Metrics M;
    int FScrollOffset = 0;
    int FBottomKey = 1;
    int FKeyRange = 64;
    bool FAutoSize = false;
    QJZRKeyboardMode FInputMode = kbSingle;
    bool ClickPending = false;
};
