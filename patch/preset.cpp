/*
 * Keeps a KVPreset's clones of a property table's values and moves them between the preset, the
 * table and text. After the first capture, Capture copies into the existing clones, so pointers
 * from ValueAt keep naming the same objects. Restore and reading walk positions only up to the
 * smaller of the table's count and the preset's.
 */
#include "patch/preset.h"

#include <istream>
#include <ostream>

void KVPreset::Capture()
{
    const int count = Table->Count();
    if (!Held) {
        Values.clear();
        Values.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            Values.push_back(Table->PropertyAt(i).Clone());
        Held = true;
        return;
    }
    // A table that has grown since the first capture leaves its new positions unstored.
    for (int i = 0; i < count && i < Count(); ++i)
        Values[static_cast<size_t>(i)]->CopyFrom(Table->PropertyAt(i));
}

void KVPreset::Restore()
{
    const int count = Table->Count();
    for (int i = 0; i < count && i < Count(); ++i)
        Table->PropertyAt(i).Recall(*Values[static_cast<size_t>(i)]);
}

void KVPreset::Assign(const KVPreset& other)
{
    if (&other == this)
        return;
    Values.clear();
    Values.reserve(other.Values.size());
    for (const auto& v : other.Values)
        Values.push_back(v->Clone());
    Held = other.Held;
}

const KVProperty* KVPreset::ValueAt(int index) const
{
    // The unsigned comparison also refuses negative indexes.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(Count()))
        return nullptr;
    return Values[static_cast<size_t>(index)].get();
}

KVProperty* KVPreset::ValueAt(int index)
{
    // The const overload does the bounds check; the cast only drops const from its result.
    return const_cast<KVProperty*>(static_cast<const KVPreset&>(*this).ValueAt(index));
}

std::ostream& operator<<(std::ostream& os, const KVPreset& preset)
{
    os.write("{ ", 2);
    for (size_t i = 0; i < preset.Values.size(); ++i) {
        if (i > 0)
            os.write(", ", 2);
        preset.Values[i]->Write(os);
    }
    os.write(" }", 2);
    return os;
}

std::istream& operator>>(std::istream& is, KVPreset& preset)
{
    char c = 0;
    if (!KVText::TakeChar(is, c) || c != '{') {
        is.setstate(std::ios::failbit);
        return is;
    }
    if (!KVText::TakeChar(is, c))
        return is;
    if (c == '}') {
        preset.Clear();
        return is;
    }
    // The first value character goes back so that the property's Read sees it.
    is.putback(c);
    if (!is)
        return is;
    // An empty preset is first filled from the table, so positions the text leaves out keep the
    // table's current values.
    if (!preset.HasValues())
        preset.Capture();
    if (!KVText::TakeChar(is, c))
        return is;
    const int count = preset.Count();
    int i = 0;
    while (c != '}') {
        // Once every position is filled, the remaining values are discarded up to the closing
        // brace.
        if (i == count) {
            KVSkipValuesToClose(is, c);
            return is;
        }
        is.putback(c);
        if (!is)
            return is;
        preset.Values[static_cast<size_t>(i)]->Read(is);
        ++i;
        if (!is || !KVText::TakeChar(is, c))
            return is;
        if (c == ',') {
            if (!KVText::TakeChar(is, c))
                return is;
        } else if (c != '}') {
            // Anything but a comma or a closing brace after a value fails the stream.
            is.setstate(std::ios::failbit);
            return is;
        }
    }
    // The closing brace has been taken: nothing more belongs to this preset.
    return is;
}
