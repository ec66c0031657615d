// Shared by the note picker's tests: the picker that is up, and where its keys are.
#pragma once

#include "controls/qjpianokeyboard.h"
#include "editor/notepicker.h"

#include <QApplication>
#include <QPoint>

namespace pickertest {

// The note picker that is showing, or null.
inline TPianoNotes* OpenPicker()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TPianoNotes*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// A point on the key that only it covers, in the keyboard's coordinates: a white key below the black
// keys' ends, a black key's middle.
inline QPoint KeyCentre(const QJPianoKeyboard& kb, int key)
{
    return piano::IsWhite(key) ? piano::WhiteKeyRect(key, kb.KeyMetrics(), kb.ScrollOffset(), kb.height()).center() +
                                     QPoint(0, kb.height() / 4)
                               : piano::BlackKeyRect(key, kb.KeyMetrics(), kb.ScrollOffset()).center();
}

} // namespace pickertest
