// What the mixer and crossfader editors share: their knobs and their fixed-size labels, and the pitch
// of the channel columns the mixer editors add at run time.
#pragma once

#include "controls/QJZRKnob.h"
#include "editor/contraptionform.h"

#include <QLabel>
#include <QString>

#include <Qt>
#include <utility>
#include <vector>

namespace mixerforms {

inline constexpr int ColumnPitch = 45; // pixels from one channel column to the next
inline constexpr int KnobSize = 35;

// A knob of 0 .. max with a tick every 1.0 at (left, top), calling `onChange` for the user's turns.
inline QJZRKnob* NewKnob(QWidget* form, int left, int top, double max, QJValueChangeEvent onChange)
{
    auto* knob = new QJZRKnob(form);
    knob->setGeometry(left, top, KnobSize, KnobSize);
    knob->SetMin(0.0);
    knob->SetMax(max);
    knob->SetFrequency(1.0);
    knob->OnChange = std::move(onChange);
    return knob;
}

// A row of n knobs of 0 .. 1, one per channel, the first at (left, top) and each next one a column
// further right; knob i's turns set property(i), the property of its own channel.
template <class Property>
std::vector<QJZRKnob*> KnobRow(QWidget* form, int n, int left, int top, Property property)
{
    std::vector<QJZRKnob*> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        row[i] = NewKnob(form, left + ColumnPitch * i, top, 1.0,
                         [property, i](QObject*, double value) { property(i).Set(value); });
    return row;
}

// Shows property(i) on knob i of a row.
template <class Property>
void LoadKnobRow(const std::vector<QJZRKnob*>& row, Property property)
{
    for (size_t i = 0; i < row.size(); ++i)
        row[i]->SetValue(property(static_cast<int>(i)).Get());
}

// A label of a fixed size (it does not follow its text), aligned to the top of its box. Its text
// shows as written: a label takes no mnemonic, so "1 & 2" needs no doubled ampersand.
inline QLabel* NewLabel(QWidget* form, const QString& caption, int left, int top, int width, int height,
                        Qt::Alignment horizontal)
{
    auto* label = new QLabel(caption, form);
    label->setGeometry(left, top, width, height);
    label->setAlignment(horizontal | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A label that takes the size of its text, at (left, top).
inline QLabel* NewAutoSizeLabel(QWidget* form, const QString& caption, int left, int top)
{
    auto* label = new QLabel(caption, form);
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// A mixer editor's window width (border included, as the base's bounds are) once its columns are in
// place: one pitch past the left of its last knob. The base rounds it up to the grid.
inline void SetWindowWidth(TContraptionForm* form, int width)
{
    const QRect b = form->Bounds();
    form->SetBounds(b.x(), b.y(), width, b.height());
}

} // namespace mixerforms
