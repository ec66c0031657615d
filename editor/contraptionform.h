// TContraptionForm: the base of every module editor. A module's form derives from it, builds its
// controls in its constructor at their design positions (client coordinates, the 17-pixel header
// included), sets its client size, and overrides UpdateControls to load every control from the
// processor's properties, calling the base last. The base gives the header strip with the instance
// name and the close, help and preset buttons, the header drag on a 10-pixel grid, the preset
// commands through the shared preset menu, and the rule that every move, resize or click in an editor
// marks the patch changed.
//
// A form is a child of the properties pane's viewport; a raised border, a sibling drawn just behind
// it, makes the editor's window one frame wider on each side, so that child coordinates stay client
// coordinates. Left, top, width and height in SetBounds and in the stored position are the window's,
// border included. A form keeps no state of its own between showings. Closing it deletes it (later,
// as Qt does), and its contraption's form state forgets it at once, so a form pending deletion is
// never shown again.
//
// Qt tells a parent nothing of presses on its children: the form watches every descendant, also
// those added later, with an event filter that sees a left press before the child acts on it.
//
// GUI thread only. Controls set property values and their changed bits (patch/properties.h); nothing
// here takes the engine lock.
#pragma once

#include "patch/host.h"

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QSet>

#include <string>

class QAbstractScrollArea;
class QJFlatButton;
class QLabel;
class QMouseEvent;
class TSkellingContraption;

class TContraptionForm : public QFrame, public TEditorForm
{
    Q_OBJECT
public:
    static constexpr int HeaderHeight = 17;
    // The raised border around the client, in pixels per side.
    static constexpr int FrameWidth = 3;
    // How far from the pane's content origin a window may stand (as the patcher's nodes), so that
    // position, extent and scrolling arithmetic cannot overflow whatever a document says.
    static constexpr int PositionLimit = 1 << 24;

    // owner: the contraption's engine; contraption: the contraption edited (not owned). A module
    // form's constructor builds its controls inside a controlkit::LoadingScope on the form, so that
    // nothing its construction triggers marks the patch changed or raises a control's event. A null
    // contraption is a programming error: the form says so in a message box and edits nothing.
    TContraptionForm(TEngineHost* owner, TSkellingContraption* contraption);
    ~TContraptionForm() override;

    // The module form's design client size; the window (client and border) is rounded up to the
    // 10-pixel grid.
    void SetClientSize(int width, int height);

    // The move and resize that every change of place or size passes through, in window bounds:
    // clamped to the pane's content origin, snapped to the grid of the pane's content, and marked as
    // a change of the patch.
    void SetBounds(int left, int top, int width, int height);
    // The window's bounds (border included) in the coordinates of the form's parent.
    QRect Bounds() const;

    // TEditorForm. Module forms override UpdateControls and call the base last (it sets the preset
    // button's caption).
    void UpdateControls() override;
    void SaveFormPosition() override;
    void SetCaption(const std::string& caption) override;
    void ShowInPane() override;

    // Places the window at the stored content position less the pane's scroll position, its size
    // unchanged, with neither snap nor change mark.
    void RestoreFormPosition();
    // Hides the editor, records its position and lets its form state forget it, then deletes it
    // later. QWidget::close does the same.
    void Close();
    // Raises the window (border and form) above the other editors.
    void BringToFront();

    TEngineHost* Engine;                       // the owner
    TSkellingContraption* Contraption;         // null only for a form built without one (the guard)
    int DragRemainderX = 0, DragRemainderY = 0; // header movement not yet applied, -9..9
    int DragAnchorX = 0, DragAnchorY = 0;       // last point of the header drag, header coordinates

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    // A left press on `control` (a child of the form, not a parent of others) does not mark the
    // patch changed by itself: the control changes no setting (a transport's buttons), or only asks
    // the user something, as a note panel opens the note picker, and its handler calls UserChanged
    // once the answer changes something.
    void PressMarksNothing(QWidget* control);
    // The patch changed through such a control: marked, and no preset is current any more.
    void UserChanged();

    // The header's parts, for module forms that lay out against them.
    QWidget* SKHeaderPanel = nullptr;
    QWidget* SKBevel1 = nullptr;
    QLabel* SKFormLabel = nullptr;
    QWidget* SKHeaderControlsPanel = nullptr;
    QJFlatButton* SKCloseButton = nullptr;
    QJFlatButton* SKHelpButton = nullptr;
    QJFlatButton* SKPresetButton = nullptr;

private:
    void HeaderMouseDown(int x, int y);
    void HeaderMouseMove(int x, int y);
    void PresetButtonMouseDown();
    void ChildLeftPress(bool marks);
    void ShowPresetCaption();
    void MarkChanged();
    void Watch(QObject* o);
    void Closing();
    void FollowBorder();
    void LayoutHeader();
    // The pane the window stands in, when its parent is a scroll area's viewport.
    QAbstractScrollArea* ParentPane() const;
    QPoint ScrollPosition() const;

    QPointer<QWidget> Border;
    QSet<const QWidget*> AsksOnly; // controls whose press alone marks nothing
    bool Ready = false;   // construction is over: SetBounds marks from now on
    bool Placed = false;  // shown in a pane at least once: its position is worth saving
    bool Closed = false;  // closed or destroyed: the form state has been told
};
