/*
 * Builds the frame shared by every module editor: a header strip of mouse-forwarding panels
 * holding the instance name and the close, help and preset buttons, and a raised border widget
 * kept as a sibling just behind the form in the pane's viewport. Every change of place or size
 * goes through SetBounds, which works in the pane's content coordinates and snaps to a 10-pixel
 * grid. Header drags add up their movement and apply it in steps of 10. An event filter on every
 * descendant turns left presses into change marks. Close and the destructor both pass through
 * Closing, which runs once and then tells the contraption's form state.
 */
#include "editor/contraptionform.h"

#include "controls/controlkit.h"
#include "controls/flatbutton.h"
#include "controls/patternedscrollbox.h"
#include "editor/editorhost.h"
#include "editor/presetmenu.h"
#include "patch/contraption.h"
#include "patch/maker.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>

namespace {

// A plain panel that hands its mouse presses and moves to the form.
class TMousePanel : public QWidget
{
public:
    using QWidget::QWidget;
    // Called with the press or move point in this panel's own coordinates; the controls panel's
    // handlers add the panel's offset before passing it on.
    std::function<void(int x, int y)> OnMouseDown;
    std::function<void(int x, int y)> OnMouseMove;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (OnMouseDown)
            OnMouseDown(e->position().toPoint().x(), e->position().toPoint().y());
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Without a button held nothing is being dragged: the panels track no bare moves, and a
        // move with a button held comes to the panel the press was on.
        if (e->buttons() != Qt::NoButton && OnMouseMove)
            OnMouseMove(e->position().toPoint().x(), e->position().toPoint().y());
        e->accept();
    }
};

// The header's bottom line: a shaded row over a lit one.
class TTopLineBevel : public QWidget
{
public:
    // Lets presses fall through to the header beneath, so a drag can start on the line.
    explicit TTopLineBevel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(0, 0, width(), 1, SysColor(clBtnShadow, this));
        p.fillRect(0, 1, width(), 1, SysColor(clBtnHighlight, this));
    }
};

// The close and help glyphs, drawn as pixels so they need no symbol font.
const char* const CloseGlyph[] = {
    "xx    xx",
    " xx  xx ",
    "  xxxx  ",
    "   xx   ",
    "  xxxx  ",
    " xx  xx ",
    "xx    xx",
};
const char* const HelpGlyph[] = {
    " xxxx ",
    "xx  xx",
    "    xx",
    "   xx ",
    "  xx  ",
    "      ",
    "  xx  ",
};

// Draws a glyph centred over the flat button: each 'x' in Rows is one pixel. The width comes from
// the first row. A 15 x 13 button with the 8 x 7 close glyph starts at (3, 3).
class TGlyphButton : public QJFlatButton
{
public:
    TGlyphButton(QWidget* parent, const char* const* rows, int rowCount)
        : QJFlatButton(parent), Rows(rows), RowCount(rowCount)
    {
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QJFlatButton::paintEvent(e);
        QPainter p(this);
        const int w = static_cast<int>(std::char_traits<char>::length(Rows[0]));
        int x0 = (width() - w) / 2;
        int y0 = (height() - RowCount) / 2;
        // Shifting one pixel right and down makes the glyph sink while the button is pressed or
        // held down by PresetButtonMouseDown.
        if (State() == flatbutton::Pressed || HeldDown()) {
            ++x0;
            ++y0;
        }
        const QColor ink = isEnabled() ? SysColor(clBtnText, this) : SysColor(clGrayText, this);
        for (int y = 0; y < RowCount; ++y)
            for (int x = 0; Rows[y][x]; ++x)
                if (Rows[y][x] == 'x')
                    p.fillRect(x0 + x, y0 + y, 1, 1, ink);
    }

private:
    const char* const* Rows;
    int RowCount;
};

// The raised double border of an editor's window, standing just behind the form.
class TEditorBorder : public QWidget
{
public:
    TEditorBorder(QWidget* parent, TContraptionForm* form) : QWidget(parent), Form(form) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect inner = controlkit::DrawEdge(p, rect(), controlkit::EdgeRaised, this);
        const QColor face = SysColor(clBtnFace, this);
        // With FrameWidth 3, the edge takes the outer two pixels, so w is 1: one band of face
        // colour on each inner side makes up the third.
        const int w = TContraptionForm::FrameWidth - 2;
        p.fillRect(inner.x(), inner.y(), inner.width(), w, face);
        p.fillRect(inner.x(), inner.bottom() - w + 1, inner.width(), w, face);
        p.fillRect(inner.x(), inner.y(), w, inner.height(), face);
        p.fillRect(inner.right() - w + 1, inner.y(), w, inner.height(), face);
    }
    // A press on the border only raises the editor; it marks nothing, since the border is not
    // watched by the form's filter.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (Form)
            Form->BringToFront();
        e->accept();
    }

private:
    // Guarded, so a border that outlives its form does not call into a deleted form.
    QPointer<TContraptionForm> Form;
};

// Rounds up to a multiple of 10: 1 and 10 give 10, 11 gives 20, 0 gives 0. Callers pass only
// clamped, positive sizes.
int Snap10Up(int v) { return ((v + 9) / 10) * 10; }

} // namespace

TContraptionForm::TContraptionForm(TEngineHost* owner, TSkellingContraption* contraption)
    : QFrame(nullptr), Engine(owner), Contraption(contraption)
{
    // MarkChanged checks IsLoading, so nothing in the construction marks the patch changed.
    controlkit::LoadingScope loading(this);
    setFrameStyle(QFrame::NoFrame);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    const QFont f = controlkit::FormFont();
    setFont(f);

    auto* header = new TMousePanel(this);
    SKHeaderPanel = header;
    // Uses the default width for now; SetClientSize below goes through LayoutHeader and sets the
    // real width.
    header->setGeometry(0, 0, width(), HeaderHeight);
    header->OnMouseDown = [this](int x, int y) { HeaderMouseDown(x, y); };
    header->OnMouseMove = [this](int x, int y) { HeaderMouseMove(x, y); };

    SKBevel1 = new TTopLineBevel(header);

    SKFormLabel = new QLabel(QStringLiteral("Skellidorn"), header);
    QFont bold = f;
    bold.setBold(true);
    bold.setItalic(true);
    SKFormLabel->setFont(bold);
    SKFormLabel->setForegroundRole(QPalette::ButtonText);
    // The label hands its presses to the header, so a drag may start on the name.
    SKFormLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    SKFormLabel->move(2, 1);
    SKFormLabel->adjustSize();

    auto* controls = new TMousePanel(header);
    SKHeaderControlsPanel = controls;
    // This panel is a child of the header, so its offset is added to give the header coordinates
    // that HeaderMouseMove compares with its anchor.
    controls->OnMouseDown = [this, controls](int x, int y) { HeaderMouseDown(x + controls->x(), y + controls->y()); };
    controls->OnMouseMove = [this, controls](int x, int y) { HeaderMouseMove(x + controls->x(), y + controls->y()); };

    SKCloseButton = new TGlyphButton(controls, CloseGlyph, 7);
    SKCloseButton->setGeometry(57, 1, 15, 13);
    SKCloseButton->OnClick = [this](QObject*) { Close(); };

    SKHelpButton = new TGlyphButton(controls, HelpGlyph, 7);
    SKHelpButton->setGeometry(42, 1, 15, 13);
    SKHelpButton->OnClick = [this](QObject*) {
        if (Contraption && Contraption->Maker)
            Contraption->Maker->ShowHelp();
    };

    SKPresetButton = new QJFlatButton(controls);
    SKPresetButton->setGeometry(21, 1, 21, 13);
    SKPresetButton->SetCaption(QStringLiteral("--"));
    // The menu opens on the press, not on a click, so the button can be held down while the menu's
    // own loop runs.
    SKPresetButton->OnMouseDown = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        PresetButtonMouseDown();
    };

    // Covers the children that exist now; children added later arrive through ChildAdded in event
    // and eventFilter.
    for (QObject* child : children())
        Watch(child);

    // Window 632 + 6 by 235 + 6 is rounded up to 640 x 250, a client of 634 x 244. Ready is still
    // false, so nothing is marked.
    SetClientSize(632, 235);

    if (!Contraption)
        EditorHost().MessageBox(nullptr,
                                QStringLiteral("A contraption form has been created without an associated contraption."),
                                QStringLiteral("Bug Report Time!"), QMessageBox::Ok, QMessageBox::NoIcon);
}

TContraptionForm::~TContraptionForm()
{
    // A second call after closeEvent returns at once. The border lives in the viewport, not in the
    // form, so the form must delete it itself; the guarded pointer is null if the border is
    // already gone.
    Closing();
    delete Border.data();
}

void TContraptionForm::Closing()
{
    if (Closed)
        return;
    // Set first, so that anything reached from here cannot enter Closing again.
    Closed = true;
    SaveFormPosition();
    if (Contraption) {
        TContraptionFormState* state = Contraption->FormState.get();
        // A form the state does not hold (made directly, or replaced) leaves the state's record alone.
        if (state && (state->Form == nullptr || state->Form == static_cast<TEditorForm*>(this)))
            state->FormDestroyed();
    }
}

void TContraptionForm::Close() { close(); }

void TContraptionForm::closeEvent(QCloseEvent* e)
{
    e->accept();
    // Only the first close schedules the deletion; a repeated close only hides the border again.
    const bool first = !Closed;
    Closing();
    if (Border)
        Border->hide();
    if (first)
        deleteLater();
}

QAbstractScrollArea* TContraptionForm::ParentPane() const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return nullptr;
    auto* pane = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
    // A pane counts only when the parent is exactly its viewport; a form anywhere else has a
    // scroll position of (0, 0).
    return pane && pane->viewport() == parent ? pane : nullptr;
}

QPoint TContraptionForm::ScrollPosition() const
{
    if (QAbstractScrollArea* pane = ParentPane())
        return QPoint(pane->horizontalScrollBar()->value(), pane->verticalScrollBar()->value());
    return QPoint(0, 0);
}

QRect TContraptionForm::Bounds() const
{
    // geometry() is the client; the border adds FrameWidth on each side, so a 634 x 244 client
    // gives 640 x 250 bounds.
    return geometry().adjusted(-FrameWidth, -FrameWidth, FrameWidth, FrameWidth);
}

void TContraptionForm::SetClientSize(int width, int height)
{
    const QRect b = Bounds();
    SetBounds(b.x(), b.y(), width + 2 * FrameWidth, height + 2 * FrameWidth);
}

void TContraptionForm::SetBounds(int left, int top, int width, int height)
{
    const QPoint scroll = ScrollPosition();
    // Work on the content position, where the grid lies: the window starts neither left of nor above
    // the content origin, nor farther out than the limit.
    std::int64_t x = std::int64_t(left) + scroll.x();
    std::int64_t y = std::int64_t(top) + scroll.y();
    x = std::clamp<std::int64_t>(x, 0, PositionLimit);
    y = std::clamp<std::int64_t>(y, 0, PositionLimit);
    // After the clamp the values are non-negative, so division truncates down: a left of 37 with
    // no scroll becomes 30.
    x = (x / 10) * 10;
    y = (y / 10) * 10;
    // The minimum of 2 * FrameWidth keeps the client size from going negative below.
    width = Snap10Up(std::clamp(width, 2 * FrameWidth, PositionLimit));
    height = Snap10Up(std::clamp(height, 2 * FrameWidth, PositionLimit));
    // The result goes back to viewport coordinates, moved in by FrameWidth to the client's origin:
    // bounds at 30 give a client at x 33.
    setGeometry(static_cast<int>(x - scroll.x()) + FrameWidth, static_cast<int>(y - scroll.y()) + FrameWidth,
                width - 2 * FrameWidth, height - 2 * FrameWidth);
    // A hidden widget hears of its new geometry only when shown; the header and border follow now.
    LayoutHeader();
    FollowBorder();
    // Ready separates construction and first placing from later moves made by the user.
    if (Ready)
        MarkChanged();
}

void TContraptionForm::MarkChanged()
{
    if (Contraption && !controlkit::IsLoading(this))
        Contraption->MarkChanged(true);
}

void TContraptionForm::ShowPresetCaption()
{
    const int current = Contraption ? Contraption->CurrentPreset : -1;
    // Presets show as 1-based: preset 0 reads "1"; no current preset (-1) reads "--".
    SKPresetButton->SetCaption(current < 0 ? QStringLiteral("--") : QString::number(current + 1));
}

void TContraptionForm::UpdateControls()
{
    Ready = true;
    ShowPresetCaption();
}

void TContraptionForm::SaveFormPosition()
{
    // A form never placed in a pane holds only its constructor's position, which would overwrite
    // the stored one.
    if (!Contraption || !Placed || !Contraption->FormState)
        return;
    const QPoint scroll = ScrollPosition();
    const QRect b = Bounds();
    // Stored in content coordinates, so the value does not depend on how the pane is scrolled when
    // it is saved.
    Contraption->FormState->FormLeft = b.x() + scroll.x();
    Contraption->FormState->FormTop = b.y() + scroll.y();
}

void TContraptionForm::RestoreFormPosition()
{
    if (!Contraption || !Contraption->FormState)
        return;
    const QPoint scroll = ScrollPosition();
    // Unlike SetBounds, this neither snaps nor clamps at zero: a stored position is only bounded
    // to ±PositionLimit so the arithmetic cannot overflow.
    const int left = std::clamp(Contraption->FormState->FormLeft, -PositionLimit, PositionLimit);
    const int top = std::clamp(Contraption->FormState->FormTop, -PositionLimit, PositionLimit);
    move(left - scroll.x() + FrameWidth, top - scroll.y() + FrameWidth);
    FollowBorder();
}

void TContraptionForm::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TContraptionForm::ShowInPane()
{
    // Ready is set before the early return, so later moves mark even when there is no pane.
    Ready = true;
    TPatternedScrollBox* pane = EditorHost().PropertiesPane;
    if (!pane || Closed)
        return;
    QWidget* viewport = pane->viewport();
    if (parentWidget() != viewport)
        setParent(viewport); // which hides it
    // The border is made the first time the form is shown, as a sibling in the viewport rather
    // than as a child of the form.
    if (!Border)
        Border = new TEditorBorder(viewport, this);
    else if (Border->parentWidget() != viewport)
        Border->setParent(viewport);
    // Coming into view: to the stored place, with the current name. An editor already shown stays
    // where it is. In a window not shown yet a new child is not hidden, only not yet placed.
    if (!Placed || isHidden()) {
        RestoreFormPosition();
        Placed = true;
        if (Contraption) {
            SKFormLabel->setText(QString::fromStdString(Contraption->Name));
            SKFormLabel->adjustSize();
        }
        show();
    }
    BringToFront();
    // Scrolling to the border rather than the form brings the whole frame into view.
    pane->ScrollInView(Border);
}

void TContraptionForm::BringToFront()
{
    if (Border)
        Border->raise();
    raise();
}

void TContraptionForm::FollowBorder()
{
    if (!Border)
        return;
    Border->setGeometry(Bounds());
    // The border shows and hides with the form and stays just under it in the stacking order.
    Border->setVisible(!isHidden());
    Border->stackUnder(this);
}

bool TContraptionForm::event(QEvent* e)
{
    // The filter is installed on children but not on the form itself, so the form's own ChildAdded
    // is caught here.
    if (e->type() == QEvent::ChildAdded)
        Watch(static_cast<QChildEvent*>(e)->child());
    return QFrame::event(e);
}

void TContraptionForm::Watch(QObject* o)
{
    if (!o || !o->isWidgetType())
        return;
    o->installEventFilter(this);
    for (QObject* child : o->children())
        Watch(child);
}

bool TContraptionForm::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::ChildAdded:
        Watch(static_cast<QChildEvent*>(e)->child());
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A press on a window of its own (a control's pop-up menu) is not a press in the form.
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->window() == window())
            ChildLeftPress(!AsksOnly.contains(static_cast<QWidget*>(watched)));
        break;
    default: break;
    }
    // The filter never consumes the event, so the child still handles every press it sees.
    return QFrame::eventFilter(watched, e);
}

void TContraptionForm::ChildLeftPress(bool marks)
{
    if (marks)
        MarkChanged();
    // Each left press also refreshes the preset caption, since a control may have changed the
    // current preset.
    ShowPresetCaption();
    BringToFront();
}

void TContraptionForm::PressMarksNothing(QWidget* control) { AsksOnly.insert(control); }

void TContraptionForm::mousePressEvent(QMouseEvent* e)
{
    // Only a press on the form's own client area; one that a child left unhandled passes up to here
    // but was the child's.
    if (!childAt(e->position().toPoint()))
        BringToFront();
    QFrame::mousePressEvent(e);
}

void TContraptionForm::LayoutHeader()
{
    // The header is aligned to the top, its line to the header's bottom, the buttons' panel to its
    // right above the line.
    SKHeaderPanel->setGeometry(0, 0, width(), HeaderHeight);
    SKBevel1->setGeometry(0, HeaderHeight - 2, width(), 2);
    // A strip 72 pixels wide at the right edge, stopping above the 2-pixel line; the buttons take
    // its x range from 21 to 72.
    SKHeaderControlsPanel->setGeometry(width() - 72, 0, 72, HeaderHeight - 2);
}

void TContraptionForm::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    LayoutHeader();
    FollowBorder();
}

void TContraptionForm::moveEvent(QMoveEvent* e)
{
    QFrame::moveEvent(e);
    FollowBorder();
}

void TContraptionForm::showEvent(QShowEvent* e)
{
    QFrame::showEvent(e);
    FollowBorder();
}

void TContraptionForm::hideEvent(QHideEvent* e)
{
    QFrame::hideEvent(e);
    if (Border)
        Border->hide();
}

void TContraptionForm::HeaderMouseDown(int x, int y)
{
    BringToFront();
    // A press starts a fresh drag: any remainder from an earlier drag is dropped.
    DragAnchorX = x;
    DragAnchorY = y;
    DragRemainderX = 0;
    DragRemainderY = 0;
}

void TContraptionForm::HeaderMouseMove(int x, int y)
{
    // Movement adds up until it reaches a whole grid step. From an anchor at 5, a move to 18 gives
    // 13: dx 10, a remainder of 3. The window moves 10, and the mouse now lies at 8 in header
    // coordinates. Division truncates toward zero, so -13 gives -10 with -3 left, which keeps the
    // remainder within -9..9.
    DragRemainderX += x - DragAnchorX;
    DragRemainderY += y - DragAnchorY;
    const QPoint before = ScrollPosition();
    if (DragRemainderX >= 10 || DragRemainderX <= -10 || DragRemainderY >= 10 || DragRemainderY <= -10) {
        const int dx = (DragRemainderX / 10) * 10;
        const int dy = (DragRemainderY / 10) * 10;
        DragRemainderX -= dx;
        DragRemainderY -= dy;
        const QRect b = Bounds();
        // SetBounds snaps again to the content grid and clamps at the content origin, so the
        // window may move less than dx.
        SetBounds(b.x() + dx, b.y() + dy, b.width(), b.height());
        // The header moved under the mouse.
        DragAnchorX = x - dx;
        DragAnchorY = y - dy;
    } else {
        DragAnchorX = x;
        DragAnchorY = y;
    }
    // A scroll of the pane during the move shifted the header as well.
    const QPoint after = ScrollPosition();
    DragAnchorX += after.x() - before.x();
    DragAnchorY += after.y() - before.y();
}

void TContraptionForm::PresetButtonMouseDown()
{
    if (!Contraption)
        return;
    // Both are guarded because the menu's loop may delete the form or the button before PopupAt
    // returns.
    QPointer<TContraptionForm> self(this);
    QPointer<QJFlatButton> button(SKPresetButton);
    button->SetHeldDown(true);
    const QPoint at = button->mapToGlobal(QPoint(-1, button->height()));
    TPresetMenuForm* menu = MakePresetMenuForm();
    // The menu's slot table is 1-based, so slot 0 is entry 1; HotCell - 1 below maps it back.
    for (int slot = 0; slot < TSkellingContraption::PresetCount; ++slot)
        menu->SlotHasData[static_cast<size_t>(slot + 1)] = Contraption->PresetHasData(slot);
    menu->ClipboardHasPreset = Contraption->ClipboardHasPreset();
    // Blocks in the menu's own loop; true only when the user chose a command.
    const bool chosen = menu->PopupAt(at.x(), at.y());
    // The menu's loop ran other windows' events: the editor may have gone meanwhile.
    if (!self)
        return;
    if (chosen && Contraption) {
        const int slot = menu->HotCell - 1;
        switch (menu->Command) {
        case TPresetMenuForm::Recall:
            Contraption->RecallPreset(slot);
            // Recall changes the settings, so the virtual UpdateControls reloads every control of
            // the module form.
            UpdateControls();
            break;
        case TPresetMenuForm::Store: Contraption->StorePreset(slot); break;
        case TPresetMenuForm::Clear: Contraption->ClearPreset(slot); break;
        case TPresetMenuForm::Cut: Contraption->CutPreset(slot); break;
        case TPresetMenuForm::Copy: Contraption->CopyPreset(slot); break;
        case TPresetMenuForm::Paste: Contraption->PastePreset(slot); break;
        default: break;
        }
        // A preset command may close the editor, so the form is checked again before its caption
        // is touched.
        if (!self)
            return;
        ShowPresetCaption();
    }
    // The button is released only if it still exists; an early return above leaves it as it is.
    if (button)
        button->SetHeldDown(false);
}
