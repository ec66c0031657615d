// A preset: a snapshot of one property table's values, stored from it, restored to it, cleared,
// written and read as the table text "{ v0, v1, ... }".
//
// GUI thread only. Restore writes values the audio thread reads, by the changed-bit protocol of
// properties.h.
#pragma once

#include "patch/processor.h"

#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

class KVPreset
{
public:
    explicit KVPreset(KVPropertyTable* table) : Table(table) {}
    ~KVPreset() { Clear(); }
    KVPreset(const KVPreset&) = delete;
    KVPreset& operator=(const KVPreset&) = delete;

    bool HasValues() const { return Held; }
    int Count() const { return static_cast<int>(Values.size()); }
    // Stores the table's current values: clones the first time, copies in place after that.
    void Capture();
    // Recalls the stored values into the table's properties (KVProperty::Recall): each setting is
    // copied and marked changed, so that a processor rebuilds what it derives from them at its next
    // block; a property that runs a transport (Unrecalled) stays as it is.
    void Restore();
    void Clear()
    {
        Values.clear();
        Held = false;
    }
    // Holds clones of another preset's values (nothing when it holds nothing).
    void Assign(const KVPreset& other);
    // Exchanges the stored values with another preset over the same table.
    void Swap(KVPreset& other)
    {
        Values.swap(other.Values);
        std::swap(Held, other.Held);
    }
    // The stored value at a position, or null.
    const KVProperty* ValueAt(int index) const;
    KVProperty* ValueAt(int index);

    KVPropertyTable* Table; // not owned

private:
    friend std::istream& operator>>(std::istream& is, KVPreset& preset);
    friend std::ostream& operator<<(std::ostream& os, const KVPreset& preset);

    // One clone per table position; empty while the preset holds nothing. The preset keeps its own
    // count, so clearing it never asks the table.
    std::vector<std::unique_ptr<KVProperty>> Values;
    // Set by a capture, also over a table without properties, where Values stays empty.
    bool Held = false;
};

// "{ " + the values separated by ", " + " }"; an empty preset is "{ " followed by " }".
std::ostream& operator<<(std::ostream& os, const KVPreset& preset);
// "{}" or the empty form clears the preset; a partial text fills the rest from the table's values
// (when the preset was empty) or keeps its earlier values. Extra values are skipped.
std::istream& operator>>(std::istream& is, KVPreset& preset);
