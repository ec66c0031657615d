// The light and the dark palette the studio's windows are looked at in.
#pragma once

#include <QColor>
#include <QPalette>

namespace looktest {

inline QPalette Light()
{
    QPalette p(QColor(240, 240, 240), QColor(240, 240, 240));
    p.setColor(QPalette::Base, Qt::white);
    for (QPalette::ColorRole r : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(r, Qt::black);
    return p;
}

// Dark greys with light text, as the desktop's darker colour schemes give.
inline QPalette Dark()
{
    QPalette p(QColor(53, 53, 53), QColor(45, 45, 45));
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    for (QPalette::ColorRole r : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(r, QColor(220, 220, 220));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

} // namespace looktest
