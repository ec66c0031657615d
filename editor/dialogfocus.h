// The first focus of a dialog: every showing puts the keyboard on the dialog's first control and
// shows it there at once, not only after the first Tab, also when the window is shown again later and
// the platform, activating it, gives its old focus back to nothing.
//
// GUI thread only.
#pragma once

#include <functional>

class QWidget;

// From now on, each showing and activation of `dialog` that finds no focus inside it gives the focus
// to the control `first` names then (the dialog's state may decide which).
void KeepFirstFocus(QWidget* dialog, std::function<QWidget*()> first);
