// TContraptionForm: the base of every module editor. A module's form derives from it, builds its
// controls in its constructor at their design positions (client coordinates, the 17-pixel header
// included), sets its client size, and overrides UpdateControls to load every control from the
// processor's properties, calling the base last. The base gives the header strip with the instance
// name and the close, help and preset buttons, the header drag on a 10-pixel grid, the preset
// commands through the shared preset menu, and the rule that every move, resize or click in an editor
// marks the patch changed.
//
// A form is a child of the properties pane's viewport; it keeps no state of its own between
// showings. Closing it deletes it (later, as Qt does), and its contraption's form state forgets it at
// once, so a form pending deletion is never shown again.
//
// GUI thread only. Controls set property values and their changed bits (patch/properties.h); nothing
// here takes the engine lock.
#pragma once

#include "patch/host.h"

#include <QFrame>

#include <string>

class QJFlatButton;
class QLabel;
class QMouseEvent;
class TSkellingContraption;

class TContraptionForm : public QFrame, public TEditorForm
{
    Q_OBJECT
public:
    static constexpr int HeaderHeight = 17;

    // owner: the contraption's engine; contraption: the contraption edited (not owned). A module
    // form's constructor builds its controls inside a controlkit::LoadingScope on the form, so that
    // nothing its construction triggers marks the patch changed or raises a control's event.
    TContraptionForm(TEngineHost* owner, TSkellingContraption* contraption);
    ~TContraptionForm() override;

    // The module form's design client size; width and height are rounded up to the 10-pixel grid.
    void SetClientSize(int width, int height);

    // The move and resize that every change of place or size passes through: clamped to the pane's
    // content origin, snapped to the grid, and marked as a change of the patch.
    void SetBounds(int left, int top, int width, int height);

    // TEditorForm. Module forms override UpdateControls and call the base last (it sets the preset
    // button's caption).
    void UpdateControls() override;
    void SaveFormPosition() override;
    void SetCaption(const std::string& caption) override;
    void ShowInPane() override;

    TEngineHost* Engine;                       // the owner
    TSkellingContraption* Contraption;         // null only for a form built without one (the guard)
    int DragRemainderX = 0, DragRemainderY = 0; // header movement not yet applied, -9..9
    int DragAnchorX = 0, DragAnchorY = 0;       // last point of the header drag, header coordinates

protected:
    // The header's parts, for module forms that lay out against them.
    QWidget* SKHeaderPanel = nullptr;
    QLabel* SKFormLabel = nullptr;
    QWidget* SKHeaderControlsPanel = nullptr;
    QJFlatButton* SKCloseButton = nullptr;
    QJFlatButton* SKHelpButton = nullptr;
    QJFlatButton* SKPresetButton = nullptr;
};
