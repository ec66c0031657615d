// The preset grid that an editor's preset button opens: the twenty slots in five columns and four
// rows, filled ones drawn plain and empty ones embossed. A left click on a filled slot chooses
// Recall; a right click opens the context menu of Recall, Store, Clear, Cut, Copy and Paste. The grid
// knows nothing of contraptions: the caller fills in which slots hold data and whether the clipboard
// holds a matching preset, calls PopupAt, and reads back Command and HotCell.
//
// The grid is a pop-up that takes the mouse: a press anywhere else closes it without a command and
// goes no further. PopupAt waits in a local event loop that sleeps until something happens.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class QAction;
class QEventLoop;
class QMenu;
class QPainter;

class TPresetMenuForm : public QWidget
{
    Q_OBJECT
public:
    enum TCommand : std::uint8_t { None = 0, Recall = 1, Store = 2, Clear = 3, Cut = 4, Copy = 5, Paste = 6 };

    explicit TPresetMenuForm(QWidget* parent = nullptr);
    ~TPresetMenuForm() override;

    // Shows the grid with its top-left corner at the screen point (kept on the screen) and returns
    // when it closes: true when a command was chosen (Command and HotCell tell which).
    bool PopupAt(int x, int y);
    // The cell, 1 to 20, under a client point; -1 for none (the frame counts as none).
    int CellAt(int x, int y) const;
    // Cell n's rectangle, n in 1..20.
    QRect CellRect(int n) const;

    int CellWidth = 0;  // text width of "99  "
    int CellHeight = 0; // one and a half text heights, truncated
    int HotCell = 17;   // the cell under the mouse, or -1; kept between showings
    std::array<bool, 21> SlotHasData{}; // indices 1..20, filled by the caller
    bool ClipboardHasPreset = false;    // enables Paste
    std::uint8_t Command = None;

    QMenu* PopupMenu = nullptr;
    QAction* RecalItem = nullptr;
    QAction* StoreItem = nullptr;
    QAction* ClearItem = nullptr;
    QAction* CutItem = nullptr;
    QAction* CopyItem = nullptr;
    QAction* PasteItem = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool event(QEvent* e) override;

private:
    void DrawCell(QPainter& p, int n);
    void SetHotCell(int n);

    QEventLoop* Loop = nullptr;
    bool LeftPressInside = false; // a left press began on the grid, so its release is a click
};

// The one grid every editor shares. Start-up makes it; an editor that finds none makes it then.
extern TPresetMenuForm* PresetMenuForm;
TPresetMenuForm* MakePresetMenuForm();
void FreePresetMenuForm();
