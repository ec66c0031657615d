// The processor base: a pipe of the signal graph that exposes its parameters as an ordered, named
// property table, and the tables themselves.
//
// A processor class declares its properties as ordinary members and describes them once, in table
// order, inside its GetPropertyTable override. Fixed names are listed in braces:
//
//     KVPropertyTable* GetPropertyTable() override
//     {
//         static KVStaticPropertyTable::ClassInfo info;
//         return DescribeProperties(info, *this, {{"Frequency", Frequency}, {"Active", Active}});
//     }
//
// Names made when the table is built (numbered channels, harmonics) are added to a list by a function
// that runs once, at the first build; a mixer of Channels channels:
//
//     KVPropertyTable* GetPropertyTable() override
//     {
//         static KVStaticPropertyTable::ClassInfo info;
//         return DescribeProperties(info, *this, [this](KVPropertyList& list) {
//             list.Add("MasterGain", MasterGain);
//             for (int i = 0; i < Channels; ++i) {
//                 list.Add(KVFormatName("Gain_%d", i), Gain[i]);
//                 list.Add(KVFormatName("Pan_%d", i), Pan[i]);
//             }
//         });
//     }
//
// The first call builds the class description: each property's name, copied into the description,
// and its byte offset from the instance's table member, measured on that instance. Every instance then
// finds its own properties from the address of its own table member. The table order is the order of
// every text form, so it never changes. One description serves one class: a class whose instances
// differ in their property count needs one class (and one description) per count.
//
// Passing *this lets the first build check that every property given lies inside the instance that
// describes it: a member of another object would otherwise give an offset that writes outside every
// later instance. Such an entry throws std::logic_error (naming the class and the property) from that
// first build, on the GUI thread, and leaves the description unbuilt. The older form without *this,
// DescribeProperties(info, {{"Frequency", Frequency}}), still works but cannot make that check.
//
// Threads: descriptions are built, and tables looked up, read and written, on the GUI thread only.
// The audio thread reads property values (properties.h), never a table.
#pragma once

#include "patch/properties.h"
#include "patch/siggraph.h"

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

// Unit tags of a property. Nothing asks them anything; every table records KVAbstractUnits.
class KVPropertyUnits
{
public:
    virtual ~KVPropertyUnits() = default;
    virtual void Describe() const {}
    virtual bool IsFrequency() const { return false; }
};
class KVFrequencyUnits : public KVPropertyUnits
{
public:
    bool IsFrequency() const override { return true; }
};
class KVVolumeUnits : public KVPropertyUnits {};
class KVGainUnits : public KVPropertyUnits {};
class KVAbstractUnits : public KVPropertyUnits {};
class KVFractionUnits : public KVPropertyUnits {};
class KVTimeMillisecondsUnits : public KVPropertyUnits {};
class KVTimeSecondsUnits : public KVPropertyUnits {};
class KVPanningUnits : public KVPropertyUnits {};
class KVTranspositionUnits : public KVPropertyUnits {};

namespace KVUnits {
extern const KVFrequencyUnits Frequency;
extern const KVVolumeUnits Volume;
extern const KVGainUnits Gain;
extern const KVAbstractUnits Abstract;
extern const KVFractionUnits Fraction;
extern const KVTimeMillisecondsUnits TimeMilliseconds;
extern const KVTimeSecondsUnits TimeSeconds;
extern const KVPanningUnits Panning;
extern const KVTranspositionUnits Transposition;
} // namespace KVUnits

struct KVPropertyInfo
{
    const char* Name = nullptr; // the class description's own copy, valid as long as the description
    const KVPropertyUnits* Units = nullptr;
};

class KVPropertyTable
{
public:
    virtual ~KVPropertyTable() = default;
    // The property at a position, or the shared inert property for a position outside the table.
    virtual KVProperty& PropertyAt(int index) = 0;
    // The property of that exact (case-sensitive) name, or the shared inert property.
    virtual KVProperty& PropertyNamed(const char* name) = 0;
    virtual int Count() const = 0;
    virtual int IndexOf(const char* name) const = 0; // -1 when absent
    virtual const KVPropertyInfo* InfoAt(int index) const = 0; // null outside the table
    // The table text "{ v0, v1, ... }" by position.
    virtual std::istream& Read(std::istream& is) = 0;
    virtual std::ostream& Write(std::ostream& os) = 0;
};

class KVStaticPropertyTable : public KVPropertyTable
{
public:
    // One per processor class, built on first use and never copied.
    struct ClassInfo
    {
        struct PropertyInfo : KVPropertyInfo
        {
            std::ptrdiff_t Offset = 0; // from the table member to the property, in bytes
        };

        constexpr ClassInfo() = default;
        ClassInfo(const ClassInfo&) = delete;
        ClassInfo& operator=(const ClassInfo&) = delete;

        int IndexOf(const char* name) const; // the first record of that name, or -1

        bool Built = false;
        std::vector<PropertyInfo> Properties; // in table order

    private:
        friend class KVSignalProcessor;
        std::vector<std::string> Names; // what the records' names point into; never changed once built
    };

    // What a failed lookup returns: a boolean, changed, true. Every failed lookup hands it out
    // restored to that state, so a write through one failed lookup never reaches the next.
    static KVBoolProperty NullProperty;
    static ClassInfo EmptyClassInfo;

    KVStaticPropertyTable() = default;
    KVStaticPropertyTable(const KVStaticPropertyTable&) = delete;
    KVStaticPropertyTable& operator=(const KVStaticPropertyTable&) = delete;

    KVProperty& PropertyAt(int index) override;
    KVProperty& PropertyNamed(const char* name) override;
    int Count() const override;
    int IndexOf(const char* name) const override;
    const KVPropertyInfo* InfoAt(int index) const override;
    std::istream& Read(std::istream& is) override;
    std::ostream& Write(std::ostream& os) override;

    ClassInfo* Info = &EmptyClassInfo;

private:
    static KVProperty& Null();
};

// The entries of a class description, in table order, for names made when the table is first built
// (see the top of this file).
class KVPropertyList
{
public:
    // Appends a property under a name; the class description keeps its own copy of the name.
    template <class P>
        requires std::derived_from<P, KVProperty>
    KVPropertyList& Add(std::string name, P& property)
    {
        Entries.push_back({std::move(name), &property, sizeof(P)});
        return *this;
    }

private:
    friend class KVSignalProcessor;
    struct Entry
    {
        std::string Name;
        KVProperty* Property;
        std::size_t Size; // of the property's own type, for the check that it lies inside the instance
    };
    std::vector<Entry> Entries;
};

// A property name made with a printf format: KVFormatName("Amp_%d", 3) is "Amp_3".
std::string KVFormatName(const char* format, ...) __attribute__((format(printf, 1, 2)));

class KVSignalProcessor : public KVDynSigPipe
{
public:
    static KVStaticPropertyTable EmptyPropertyTable;

    KVSignalProcessor(KVDynSigContext* context, int inletCount, int outletCount);
    ~KVSignalProcessor() override = default;

    // Each processor class with properties overrides this (see the top of this file). The base
    // returns the empty table.
    virtual KVPropertyTable* GetPropertyTable();
    virtual std::istream& ReadProperties(std::istream& is);
    virtual std::ostream& WriteProperties(std::ostream& os);
    // The names, in the property table, of the text properties that hold sound-file names. Those
    // are stored relative to the document's folder, so a document saved into another folder has
    // them re-based. A processor that plays files lists them here; the base has none.
    virtual std::vector<std::string> SoundFilePropertyNames() const { return {}; }

protected:
    struct PropertyEntry
    {
        template <class P>
            requires std::derived_from<P, KVProperty>
        PropertyEntry(const char* name, P& property) : Name(name), Property(property), Size(sizeof(P))
        {
        }
        const char* Name; // copied into the description
        KVProperty& Property;
        std::size_t Size;
    };

    // Each form builds the class description on its first call (only that call's entries are read),
    // points this instance's table at it and returns the table. `self` is *this, as the concrete type
    // that describes its properties; with it the first build refuses a property outside the instance.
    template <class Self>
    KVPropertyTable* DescribeProperties(KVStaticPropertyTable::ClassInfo& info, const Self& self,
                                        std::initializer_list<PropertyEntry> entries)
    {
        if (!info.Built) {
            const Extent extent = ExtentOf(self);
            BuildDescription(info, FixedList(entries), &extent);
        }
        return UseDescription(info);
    }
    // `build` (a function of KVPropertyList&) runs at the first call only.
    template <class Self, class Build>
        requires std::invocable<Build&, KVPropertyList&>
    KVPropertyTable* DescribeProperties(KVStaticPropertyTable::ClassInfo& info, const Self& self, Build&& build)
    {
        if (!info.Built) {
            KVPropertyList list;
            build(list);
            const Extent extent = ExtentOf(self);
            BuildDescription(info, list, &extent);
        }
        return UseDescription(info);
    }
    // Fixed names without the instance check.
    KVPropertyTable* DescribeProperties(KVStaticPropertyTable::ClassInfo& info,
                                        std::initializer_list<PropertyEntry> entries);

    KVStaticPropertyTable PropertyTable;

private:
    // The instance a description is measured on: where it starts, its size and its class.
    struct Extent
    {
        const KVSignalProcessor* Processor;
        const char* Start;
        std::size_t Size;
        const std::type_info* Type;
    };

    template <class Self>
    static Extent ExtentOf(const Self& self)
    {
        static_assert(std::is_base_of_v<KVSignalProcessor, Self>, "describe through the processor itself");
        return {std::addressof(self), reinterpret_cast<const char*>(std::addressof(self)), sizeof(Self), &typeid(Self)};
    }
    static KVPropertyList FixedList(std::initializer_list<PropertyEntry> entries);
    // Measures and checks every entry (against the extent, when there is one), then fills the
    // description; on a failed check it throws std::logic_error and leaves the description as it was.
    void BuildDescription(KVStaticPropertyTable::ClassInfo& info, const KVPropertyList& list, const Extent* extent);
    KVPropertyTable* UseDescription(KVStaticPropertyTable::ClassInfo& info);
};

// Discards the values of a table or preset text up to its closing brace, starting with the character
// `first` already taken; braces inside quoted texts are skipped. Stops (failed) at the end of the stream.
void KVSkipValuesToClose(std::istream& is, char first);

std::istream& operator>>(std::istream& is, KVPropertyTable& table);
std::ostream& operator<<(std::ostream& os, KVPropertyTable& table);
std::istream& operator>>(std::istream& is, KVSignalProcessor& processor);
std::ostream& operator<<(std::ostream& os, KVSignalProcessor& processor);
