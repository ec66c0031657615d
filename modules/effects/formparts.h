// Controls the effect editors build the same way: labels and horizontal faders at design positions.
#pragma once

#include "controls/QJZRSlider.h"

#include <QLabel>
#include <QString>

namespace formparts {

inline QLabel* NewLabel(QWidget* parent, const char* text, int left, int top)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// A horizontal fader over min .. max at (left, top), width x height.
inline QJZRSlider* NewFader(QWidget* parent, int left, int top, int width, int height, double min, double max,
                            QJZRSliderScale scale = scLinear)
{
    auto* s = new QJZRSlider(parent);
    s->SetOrientation(soHorizontal);
    s->SetMin(min);
    s->SetMax(max);
    s->SetScale(scale);
    s->setGeometry(left, top, width, height);
    return s;
}

} // namespace formparts
