// The processor base: a pipe of the signal graph that exposes its parameters as an ordered, named
// property table, and the tables themselves.
//
// A processor class declares its properties as ordinary members and describes them once, in table
// order, inside its GetPropertyTable override:
//
//     KVPropertyTable* GetPropertyTable() override
//     {
//         static KVStaticPropertyTable::ClassInfo info;
//         return DescribeProperties(info, {{"Frequency", Frequency}, {"Active", Active}});
//     }
//
// The first call builds the class description: each property's byte offset from the instance's table
// member, measured on that instance. Every instance then finds its own properties from the address of
// its own table member. The table order is the order of every text form, so it never changes.
//
// Threads: descriptions are built, and tables looked up, read and written, on the GUI thread only.
// The audio thread reads property values (properties.h), never a table.
#pragma once

#include "patch/properties.h"
#include "patch/siggraph.h"

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <string>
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
    const char* Name = nullptr;            // a static string, not owned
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

protected:
    struct PropertyEntry
    {
        const char* Name; // a static string
        KVProperty& Property;
    };
    // Builds the class description on its first call, points this instance's table at it and
    // returns the table. Only the first call's entries are read.
    KVPropertyTable* DescribeProperties(KVStaticPropertyTable::ClassInfo& info,
                                        std::initializer_list<PropertyEntry> entries);

    KVStaticPropertyTable PropertyTable;
};

// Discards the values of a table or preset text up to its closing brace, starting with the character
// `first` already taken; braces inside quoted texts are skipped. Stops (failed) at the end of the stream.
void KVSkipValuesToClose(std::istream& is, char first);

std::istream& operator>>(std::istream& is, KVPropertyTable& table);
std::ostream& operator<<(std::ostream& os, KVPropertyTable& table);
std::istream& operator>>(std::istream& is, KVSignalProcessor& processor);
std::ostream& operator<<(std::ostream& os, KVSignalProcessor& processor);
