/*
 * Maps each TSysColor to a role of a Qt palette, the widget's or the application's, choosing the
 * disabled colour group for a disabled widget.
 */
#include "platform/desktop/syscolors.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

QColor SysColor(TSysColor c, const QWidget* w)
{
    const QPalette pal = w ? w->palette() : QApplication::palette();
    // With a null widget the Active group is always used.
    const QPalette::ColorGroup g = (w && !w->isEnabled()) ? QPalette::Disabled : QPalette::Active;
    switch (c) {
    case clBtnFace: return pal.color(g, QPalette::Button);
    case clBtnText: return pal.color(g, QPalette::ButtonText);
    case clBtnHighlight: return pal.color(g, QPalette::Light);
    case cl3DLight: return pal.color(g, QPalette::Midlight);
    case cl3DMid: return pal.color(g, QPalette::Mid);
    case clBtnShadow: return pal.color(g, QPalette::Dark);
    case cl3DDkShadow: return pal.color(g, QPalette::Shadow);
    case clWindow: return pal.color(g, QPalette::Base);
    case clWindowText: return pal.color(g, QPalette::Text);
    case clHighlight: return pal.color(g, QPalette::Highlight);
    case clHighlightText: return pal.color(g, QPalette::HighlightedText);
    // Disabled text always takes the disabled group's window text, whatever state the widget is
    // in.
    case clGrayText: return pal.color(QPalette::Disabled, QPalette::WindowText);
    case clWindowFrame: return pal.color(g, QPalette::WindowText);
    }
    // A value outside the enum gets the button face.
    return pal.color(g, QPalette::Button);
}
