// The desktop's system colours, as the controls name them, taken from the running Qt style's palette
// so that every control follows a light or dark theme.
#pragma once

#include <QColor>

class QWidget;

enum TSysColor {
    clBtnFace,       // face of buttons and of most controls
    clBtnText,       // text on the face
    clBtnHighlight,  // lit edge of a raised bevel
    cl3DLight,       // second lit edge
    cl3DMid,         // between the face and the shaded edge
    clBtnShadow,     // shaded edge
    cl3DDkShadow,    // darkest edge
    clWindow,        // background of edits and lists
    clWindowText,
    clHighlight,     // selection background
    clHighlightText,
    clGrayText,      // disabled text
    clWindowFrame,
};

// The colour for `c` in `w`'s palette (the application's when `w` is null); disabled widgets get the
// palette's disabled group.
QColor SysColor(TSysColor c, const QWidget* w = nullptr);
