/*
 * Defines the shared unit tags, the inert null property and the empty tables, and the static
 * property table. That table finds each property at the offset its class description records from
 * the table member. Tables read and write their values by position as brace-delimited text.
 * BuildDescription measures a list of entries, checking each against the instance when it has one,
 * and copies their names into the description; UseDescription points an instance's table at it.
 */
#include "patch/processor.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace KVUnits {
const KVFrequencyUnits Frequency;
const KVVolumeUnits Volume;
const KVGainUnits Gain;
const KVAbstractUnits Abstract;
const KVFractionUnits Fraction;
const KVTimeMillisecondsUnits TimeMilliseconds;
const KVTimeSecondsUnits TimeSeconds;
const KVPanningUnits Panning;
const KVTranspositionUnits Transposition;
} // namespace KVUnits

// constinit makes these constant-initialized, so they are ready before any dynamic initializer in
// another file could use them.
constinit KVBoolProperty KVStaticPropertyTable::NullProperty{true};
constinit KVStaticPropertyTable::ClassInfo KVStaticPropertyTable::EmptyClassInfo{};
constinit KVStaticPropertyTable KVSignalProcessor::EmptyPropertyTable;

namespace {

// Discards table values up to the closing brace, starting with the character `c` already taken. A
// brace inside a quoted text does not end the values.
void SkipToClose(std::istream& is, char c)
{
    for (;;) {
        if (c == '}')
            return;
        if (c == '"') {
            for (;;) {
                int ch = is.get();
                // A backslash takes the next character too, so an escaped quote does not end the
                // text.
                if (ch == '\\') {
                    if (is.get() == std::char_traits<char>::eof())
                        return;
                    continue; // an escaped character, whatever it is
                }
                if (ch == std::char_traits<char>::eof())
                    return; // failed at the end of the stream
                if (ch == '"')
                    break;
            }
        }
        if (!KVText::TakeChar(is, c))
            return;
    }
}

} // namespace

void KVSkipValuesToClose(std::istream& is, char first) { SkipToClose(is, first); }

// A linear search by strcmp, so the first record of a repeated name wins; a null name finds
// nothing.
int KVStaticPropertyTable::ClassInfo::IndexOf(const char* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < Properties.size(); ++i)
        if (std::strcmp(Properties[i].Name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

KVProperty& KVStaticPropertyTable::Null()
{
    // Value and flags are reset on every hand-out, so one caller's writes never reach the next
    // caller.
    NullProperty.Store(true);
    NullProperty.Flags.store(KVProperty::ChangedBit | KVProperty::BoolType, std::memory_order_relaxed);
    return NullProperty;
}

KVProperty& KVStaticPropertyTable::PropertyAt(int index)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(Count()))
        return Null();
    const std::ptrdiff_t offset = Info->Properties[static_cast<size_t>(index)].Offset;
    // The offset was measured from the table member, and `this` is that member in the calling
    // instance: a table at 0x1000 with offset 0x40 gives the property at 0x1040.
    return *reinterpret_cast<KVProperty*>(reinterpret_cast<std::intptr_t>(this) + offset);
}

KVProperty& KVStaticPropertyTable::PropertyNamed(const char* name)
{
    const int index = IndexOf(name);
    return index < 0 ? Null() : PropertyAt(index);
}

int KVStaticPropertyTable::Count() const { return static_cast<int>(Info->Properties.size()); }

int KVStaticPropertyTable::IndexOf(const char* name) const { return Info->IndexOf(name); }

const KVPropertyInfo* KVStaticPropertyTable::InfoAt(int index) const
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(Count()))
        return nullptr;
    return &Info->Properties[static_cast<size_t>(index)];
}

std::istream& KVStaticPropertyTable::Read(std::istream& is)
{
    char c = 0;
    if (!KVText::TakeChar(is, c) || c != '{') {
        is.setstate(std::ios::failbit);
        return is;
    }
    if (!KVText::TakeChar(is, c))
        return is;
    const int count = Count();
    // An empty text "{}" returns at once and leaves every property untouched, as do positions
    // after the last value given.
    for (int p = 0;; ++p) {
        if (c == '}')
            return is;
        // Values beyond the table's count are skipped up to the closing brace.
        if (p >= count) {
            SkipToClose(is, c);
            return is;
        }
        is.putback(c);
        if (!is)
            return is;
        PropertyAt(p).Read(is);
        if (!is || !KVText::TakeChar(is, c))
            return is;
        if (c == ',') {
            if (!KVText::TakeChar(is, c))
                return is;
            continue;
        }
        if (c == '}')
            return is;
        // Anything but a comma or a closing brace after a value fails the stream.
        is.setstate(std::ios::failbit);
        return is;
    }
}

std::ostream& KVStaticPropertyTable::Write(std::ostream& os)
{
    os.write("{ ", 2);
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            os.write(", ", 2);
        PropertyAt(i).Write(os);
    }
    os.write(" }", 2);
    return os;
}

KVSignalProcessor::KVSignalProcessor(KVDynSigContext* context, int inletCount, int outletCount)
    : KVDynSigPipe(context, inletCount, outletCount)
{
    // Until a subclass's GetPropertyTable picks its own description, the instance's table stays on
    // the empty one.
    PropertyTable.Info = &KVStaticPropertyTable::EmptyClassInfo;
}

// The base returns the shared empty table, not this instance's member.
KVPropertyTable* KVSignalProcessor::GetPropertyTable() { return &EmptyPropertyTable; }

std::istream& KVSignalProcessor::ReadProperties(std::istream& is) { return GetPropertyTable()->Read(is); }

std::ostream& KVSignalProcessor::WriteProperties(std::ostream& os) { return GetPropertyTable()->Write(os); }

KVPropertyList KVSignalProcessor::FixedList(std::initializer_list<PropertyEntry> entries)
{
    KVPropertyList list;
    list.Entries.reserve(entries.size());
    for (const PropertyEntry& e : entries)
        list.Entries.push_back({e.Name ? e.Name : "", &e.Property, e.Size});
    return list;
}

KVPropertyTable* KVSignalProcessor::DescribeProperties(KVStaticPropertyTable::ClassInfo& info,
                                                       std::initializer_list<PropertyEntry> entries)
{
    // Only the first call's entries are read; later calls reuse the built description.
    if (!info.Built)
        BuildDescription(info, FixedList(entries), nullptr);
    return UseDescription(info);
}

void KVSignalProcessor::BuildDescription(KVStaticPropertyTable::ClassInfo& info, const KVPropertyList& list,
                                         const Extent* extent)
{
    // The throw comes before `info` is touched, so the description stays unbuilt.
    if (extent && extent->Processor != this)
        throw std::logic_error(KVClassName(*extent->Type) +
                               ": the class description is measured on another instance than *this");
    // Offsets are taken from this instance's table member, the address PropertyAt later adds them
    // to.
    const std::intptr_t base = reinterpret_cast<std::intptr_t>(&PropertyTable);
    std::vector<KVStaticPropertyTable::ClassInfo::PropertyInfo> records;
    std::vector<std::string> names;
    records.reserve(list.Entries.size());
    names.reserve(list.Entries.size());
    for (const KVPropertyList::Entry& e : list.Entries) {
        const std::intptr_t at = reinterpret_cast<std::intptr_t>(e.Property);
        if (extent) {
            // Compared as addresses, so that a property of another object is refused wherever it lies.
            const std::intptr_t start = reinterpret_cast<std::intptr_t>(extent->Start);
            const std::intptr_t end = start + static_cast<std::intptr_t>(extent->Size);
            // The size is compared with the room left rather than added to `at`: with start 0x1000
            // and size 0x200, a 0x20-byte property at 0x11F0 has only 0x10 bytes left and throws.
            if (at < start || at > end || static_cast<std::intptr_t>(e.Size) > end - at)
                throw std::logic_error(KVClassName(*extent->Type) + ": property \"" + e.Name + "\" (table entry " +
                                       std::to_string(records.size()) + ") is not a member of the instance");
        }
        KVStaticPropertyTable::ClassInfo::PropertyInfo record;
        record.Units = &KVUnits::Abstract;
        // The offset is signed, so it may be negative when a property precedes the table member.
        record.Offset = at - base;
        // A repeated name stays in the table by position; lookups by name find the first.
        records.push_back(record);
        names.push_back(e.Name);
    }
    // The name pointers are set only after the move, so they point into the strings the
    // description owns.
    info.Names = std::move(names);
    info.Properties = std::move(records);
    for (size_t i = 0; i < info.Properties.size(); ++i)
        info.Properties[i].Name = info.Names[i].c_str();
    // Built is set last, once every record is in place.
    info.Built = true;
}

KVPropertyTable* KVSignalProcessor::UseDescription(KVStaticPropertyTable::ClassInfo& info)
{
    PropertyTable.Info = &info;
    return &PropertyTable;
}

std::string KVFormatName(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first call only measures; `again` is a copy because this call consumes `args`.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string name;
    // A zero length, or a negative one from a formatting error, gives an empty name.
    if (length > 0) {
        name.resize(static_cast<size_t>(length));
        // size() + 1 lets vsnprintf write its terminator into the string's own terminating slot.
        std::vsnprintf(name.data(), name.size() + 1, format, again);
    }
    va_end(again);
    return name;
}

// The stream operators forward to the virtual Read and Write, so a subclass's overrides take
// effect.
std::istream& operator>>(std::istream& is, KVPropertyTable& table) { return table.Read(is); }
std::ostream& operator<<(std::ostream& os, KVPropertyTable& table) { return table.Write(os); }
std::istream& operator>>(std::istream& is, KVSignalProcessor& processor) { return processor.ReadProperties(is); }
std::ostream& operator<<(std::ostream& os, KVSignalProcessor& processor) { return processor.WriteProperties(os); }
