/*
 * Runs the shared preset grid, a frameless pop-up of twenty numbered cells in five columns and
 * four rows, together with its right-click menu. PopupAt places and shows the grid, then blocks in
 * a local QEventLoop. Every close, whether an outside press, Escape, deactivation, the application
 * losing focus, a click or a menu choice, passes through hide(), and hideEvent quits that loop.
 * The mouse handlers keep HotCell on the cell under the pointer and set Command; PopupAt returns
 * whether Command moved off None. Callers fill SlotHasData and ClipboardHasPreset before PopupAt.
 */
#include "editor/presetmenu.h"

#include "controls/controlkit.h"
#include "editor/screenplace.h"
#include "platform/desktop/syscolors.h"

#include <QAction>
#include <QGuiApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

TPresetMenuForm* PresetMenuForm = nullptr;

TPresetMenuForm* MakePresetMenuForm()
{
    if (!PresetMenuForm)
        PresetMenuForm = new TPresetMenuForm;
    return PresetMenuForm;
}

void FreePresetMenuForm()
{
    delete PresetMenuForm;
    PresetMenuForm = nullptr;
}

TPresetMenuForm::TPresetMenuForm(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // An outside press that closes the grid is not delivered again to the window under the mouse.
    setAttribute(Qt::WA_NoMouseReplay);
    // Showing the grid leaves the editor's window active.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    const QFont f = controlkit::FormFont();
    setFont(f);

    const QFontMetrics fm(font());
    // A cell fits a two-digit number plus spacing. The form is five by four cells plus a 3-pixel
    // frame on each side, which gives the extra 6.
    CellWidth = fm.horizontalAdvance(QStringLiteral("99  "));
    CellHeight = fm.height() * 3 / 2;
    setFixedSize(CellWidth * 5 + 6, CellHeight * 4 + 6);

    PopupMenu = new QMenu(this);
    auto item = [this](const char* caption, int command) {
        QAction* a = PopupMenu->addAction(QString::fromLatin1(caption));
        a->setData(command);
        return a;
    };
    RecalItem = item("Recall", Recall);
    PopupMenu->setDefaultAction(RecalItem);
    PopupMenu->addSeparator();
    StoreItem = item("Store", Store);
    ClearItem = item("Clear", Clear);
    PopupMenu->addSeparator();
    CutItem = item("Cut", Cut);
    CopyItem = item("Copy", Copy);
    PasteItem = item("Paste", Paste);

    // The program losing the user's attention closes the grid, as a deactivation does.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            hide();
    });
}

TPresetMenuForm::~TPresetMenuForm()
{
    // Lets a pending PopupAt wait end if the form is destroyed while it is shown.
    if (Loop)
        Loop->quit();
}

bool TPresetMenuForm::PopupAt(int x, int y)
{
    // The corner moves only as far as needed to keep the whole grid on the screen under the point.
    move(screenplace::KeepOnScreen(QPoint(x, y), size(), screenplace::ScreenAt(QPoint(x, y))));
    Command = None;
    LeftPressInside = false;
    show();
    // No loop is run if the grid did not stay visible, because nothing would then hide it and quit
    // the loop.
    if (isVisible()) {
        QEventLoop loop;
        Loop = &loop;
        loop.exec();
        Loop = nullptr;
    }
    // Makes sure the grid is down however the loop ended.
    hide();
    return Command != None;
}

int TPresetMenuForm::CellAt(int x, int y) const
{
    // Guards the divisions below before the cell size is known.
    if (CellWidth <= 0 || CellHeight <= 0)
        return -1;
    // Only points inside the 3-pixel frame count. With 20 by 18 cells, point (50, 40) gives column
    // 47/20 = 2 and row 37/18 = 2, so cell 2*5 + 2 + 1 = 13.
    if (x > 3 && x < width() - 3 && y > 3 && y < height() - 3)
        return ((y - 3) / CellHeight) * 5 + (x - 3) / CellWidth + 1;
    return -1;
}

QRect TPresetMenuForm::CellRect(int n) const
{
    // The inverse of CellAt: cell 13 is column 12%5 = 2 and row 12/5 = 2, at (2*CellWidth+3,
    // 2*CellHeight+3).
    return QRect(((n - 1) % 5) * CellWidth + 3, ((n - 1) / 5) * CellHeight + 3, CellWidth, CellHeight);
}

void TPresetMenuForm::SetHotCell(int n)
{
    // Repaints only the old and the new cell, and nothing when the hot cell is unchanged.
    if (n == HotCell)
        return;
    const int old = HotCell;
    HotCell = n;
    if (old >= 1)
        update(CellRect(old));
    if (n >= 1)
        update(CellRect(n));
}

void TPresetMenuForm::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    SetHotCell(CellAt(p.x(), p.y()));
    e->accept();
}

void TPresetMenuForm::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    const QPoint p = e->position().toPoint();
    // As a pop-up the grid also receives presses outside itself; these close it with Command still
    // None. The outermost pixels count as outside.
    if (p.x() <= 0 || p.x() >= width() || p.y() <= 0 || p.y() >= height()) {
        hide();
        return;
    }
    SetHotCell(CellAt(p.x(), p.y()));
    if (e->button() == Qt::LeftButton)
        LeftPressInside = true;
    if (e->button() == Qt::RightButton && HotCell >= 1) {
        // A right press on a cell opens the menu. Recall, Clear, Cut and Copy need a filled slot,
        // Store is always allowed, and Paste needs a matching clipboard preset.
        const bool data = SlotHasData[static_cast<size_t>(HotCell)];
        RecalItem->setEnabled(data);
        ClearItem->setEnabled(data);
        CutItem->setEnabled(data);
        CopyItem->setEnabled(data);
        StoreItem->setEnabled(true);
        PasteItem->setEnabled(ClipboardHasPreset);
        const int hot = HotCell;
        // Blocks in the menu's own loop. A dismissed menu returns null, which leaves the grid open
        // and Command unchanged.
        if (QAction* chosen = PopupMenu->exec(e->globalPosition().toPoint())) {
            HotCell = hot; // the cell the menu was opened on, wherever the mouse went meanwhile
            Command = static_cast<std::uint8_t>(chosen->data().toInt());
            hide();
        }
    }
}

void TPresetMenuForm::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    // The release of the press that opened the grid is no click on it.
    if (e->button() != Qt::LeftButton || !LeftPressInside)
        return;
    LeftPressInside = false;
    if (!rect().contains(e->position().toPoint()))
        return;
    // A left click on an empty slot or on the frame closes the grid without a command.
    if (HotCell > 0 && SlotHasData[static_cast<size_t>(HotCell)])
        Command = Recall;
    hide();
}

void TPresetMenuForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TPresetMenuForm::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Every close ends PopupAt's wait, whatever caused the hide.
    if (Loop)
        Loop->quit();
}

bool TPresetMenuForm::event(QEvent* e)
{
    // Another window becoming active closes the grid, just as an outside press does.
    if (e->type() == QEvent::WindowDeactivate && isVisible())
        hide();
    return QWidget::event(e);
}

void TPresetMenuForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    const int w = width();
    const int h = height();
    p.fillRect(rect(), SysColor(clBtnFace, this));
    // A raised frame: lit left and top one pixel in, shaded and dark right and bottom.
    const QColor lit = SysColor(clBtnHighlight, this);
    const QColor shade = SysColor(clBtnShadow, this);
    const QColor dark = SysColor(cl3DDkShadow, this);
    p.fillRect(1, 2, 1, h - 2, lit);
    p.fillRect(1, 1, w - 1, 1, lit);
    p.fillRect(w - 2, 1, 1, h - 3, shade);
    p.fillRect(1, h - 2, w - 2, 1, shade);
    p.fillRect(w - 1, 0, 1, h - 1, dark);
    p.fillRect(0, h - 1, w, 1, dark);
    for (int n = 1; n <= 20; ++n)
        DrawCell(p, n);
}

void TPresetMenuForm::DrawCell(QPainter& p, int n)
{
    // SlotHasData has entries 0 to 20, and only cells 1 to 20 exist.
    if (n < 1 || n > 20)
        return;
    const QRect cell = CellRect(n);
    const QString text = QString::number(n);
    const QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(text);
    const int th = fm.height();
    // Centres the text in its cell. drawText places text by its baseline, so textAt adds the
    // ascent.
    const int x = cell.x() + (CellWidth - tw) / 2;
    const int y = cell.y() + (CellHeight - th) / 2;
    const bool data = SlotHasData[static_cast<size_t>(n)];
    auto textAt = [&](int tx, int ty, const QColor& c) {
        p.setPen(c);
        p.drawText(tx, ty + fm.ascent(), text);
    };
    // The hot cell is filled with the highlight colour. An empty slot's number there takes the
    // shadow colour, so it still reads as empty.
    if (n == HotCell) {
        p.fillRect(cell, SysColor(clHighlight, this));
        textAt(x, y, data ? SysColor(clHighlightText, this) : SysColor(clBtnShadow, this));
    } else {
        p.fillRect(cell, SysColor(clBtnFace, this));
        if (data) {
            textAt(x, y, SysColor(clBtnText, this));
        } else {
            // Embossed: the lit colour a pixel down and right, the shade over it. In a dark palette the
            // shade is barely darker than the face; a colour half-way from the face to the text stands
            // out from it as the shade does from a light face, and still reads as not filled.
            textAt(x + 1, y + 1, SysColor(clBtnHighlight, this));
            textAt(x, y, controlkit::DarkPalette(this)
                             ? controlkit::Mix(SysColor(clBtnFace, this), SysColor(clBtnText, this), 0.5)
                             : SysColor(clBtnShadow, this));
        }
    }
}
