// Properties: the typed parameter values of a processor, with their changed bit and their text forms.
//
// Threads: the GUI thread writes values (Set, Assign, CopyFrom, Read, SetString, SetAll) and the
// audio thread reads them, without a lock. Every value is an atomic, so a double or a range never
// tears. The writer stores the value and then sets the changed bit (release); the processor clears
// the bit (acquire, TestAndClearChanged) and then reads the value, so a change made during a block
// takes effect at the next one. Set and clear both rewrite the flags word with one atomic
// read-modify-write, so neither loses the other's bit.
//
// A string property keeps its text as an immutable string. The GUI thread may read it directly with
// Get(); the audio thread reads it inside a KVCStringProperty::Reading scope, which keeps the text
// alive: a replaced text is retired, and freed by the GUI thread only once no reader is inside a
// scope, so the audio thread never frees and never sees a freed text.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KVProperty
{
public:
    // The flags word: the type code in bits 0..13, the changed bit, and a bit that only a clone carries
    // over. The two masks that are not plain ones, ClearMask (0xafff) and SameKind's 0x2fff, also drop
    // bit 0x1000, which no property ever sets; on every flags word that occurs they therefore act as
    // "all but the changed bit" and as TypeMask.
    static constexpr uint16_t TypeMask = 0x3fff;
    static constexpr uint16_t ChangedBit = 0x4000;
    static constexpr uint16_t CloneBit = 0x8000; // carried over by a clone; nothing sets it
    static constexpr uint16_t ClearMask = 0xafff; // what a processor keeps when it clears the bit

    enum TypeCode : uint16_t
    {
        BoolType = 0,
        IntType = 1,
        DoubleType = 2,
        RangeType = 3,
        CStringType = 5,
        EightCharsType = 6,
    };

    virtual ~KVProperty() = default;
    KVProperty(const KVProperty&) = delete;
    KVProperty& operator=(const KVProperty&) = delete;

    // A new property of the same kind and value; its flags are this one's with the changed bit set.
    virtual std::unique_ptr<KVProperty> Clone() const = 0;
    // Copies the value from a property of the same kind; does nothing for another kind.
    virtual void CopyFrom(const KVProperty& other) = 0;
    // Parses the value from its text; sets the changed bit, also when the parse fails.
    virtual std::istream& Read(std::istream& is) = 0;
    // Writes the value's text; "." is the decimal point whatever the stream's locale.
    virtual std::ostream& Write(std::ostream& os) const = 0;
    // A preset recall: the stored value is copied and marked changed, so that the processor
    // rebuilds what it derives from it at its next block.
    virtual void Recall(const KVProperty& stored)
    {
        CopyFrom(stored);
        MarkChanged();
    }

    uint16_t TypeCodeOf() const { return Flags.load(std::memory_order_relaxed) & TypeMask; }
    bool Changed() const { return (Flags.load(std::memory_order_acquire) & ChangedBit) != 0; }
    void MarkChanged() { Flags.fetch_or(ChangedBit, std::memory_order_release); }
    // The processor's side: true when the bit was set, which it clears; read the value afterwards.
    // A plain load comes first: most blocks find the bit clear, and the read-modify-write costs tens
    // of cycles per property per block.
    bool TestAndClearChanged()
    {
        if ((Flags.load(std::memory_order_acquire) & ChangedBit) == 0)
            return false;
        return (Flags.fetch_and(ClearMask, std::memory_order_acq_rel) & ChangedBit) != 0;
    }

    std::atomic<uint16_t> Flags;

protected:
    constexpr explicit KVProperty(uint16_t typeCode) : Flags(static_cast<uint16_t>(ChangedBit | typeCode)) {}
    // CopyFrom's test: equal type codes (the other's through 0x2fff, see TypeMask).
    bool SameKind(const KVProperty& other) const
    {
        return (Flags.load(std::memory_order_relaxed) & TypeMask) ==
               (other.Flags.load(std::memory_order_relaxed) & 0x2fff);
    }
    // The flags a clone of this property starts with.
    uint16_t CloneFlags() const
    {
        return static_cast<uint16_t>((Flags.load(std::memory_order_relaxed) & ClearMask) | ChangedBit);
    }
};

class KVBoolProperty : public KVProperty
{
public:
    constexpr explicit KVBoolProperty(bool value = false) : KVProperty(BoolType), Value(value) {}

    std::unique_ptr<KVProperty> Clone() const override;
    void CopyFrom(const KVProperty& other) override;
    std::istream& Read(std::istream& is) override; // "0" or "1"; anything else fails and stores false
    std::ostream& Write(std::ostream& os) const override;

    void Assign(const KVBoolProperty& other) { Store(other.Get()); }
    void Set(bool value) { Store(value); MarkChanged(); }
    bool Get() const { return Value.load(std::memory_order_relaxed); }
    // Stores the value without marking it changed.
    void Store(bool value) { Value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<bool> Value;
};

class KVIntProperty : public KVProperty
{
public:
    explicit KVIntProperty(int32_t value = 0) : KVProperty(IntType), Value(value) {}

    std::unique_ptr<KVProperty> Clone() const override;
    void CopyFrom(const KVProperty& other) override;
    std::istream& Read(std::istream& is) override; // a decimal integer; a failed read keeps the value
    std::ostream& Write(std::ostream& os) const override;

    void Assign(const KVIntProperty& other) { Store(other.Get()); }
    void Set(int32_t value) { Store(value); MarkChanged(); }
    int32_t Get() const { return Value.load(std::memory_order_relaxed); }
    // Stores the value without marking it changed (the pattern editors write step masks in place).
    void Store(int32_t value) { Value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> Value;
};

class KVDoubleProperty : public KVProperty
{
public:
    explicit KVDoubleProperty(double value = 0.0) : KVProperty(DoubleType), Value(value) {}

    std::unique_ptr<KVProperty> Clone() const override;
    void CopyFrom(const KVProperty& other) override;
    // A floating-point number; a failed read keeps the value.
    std::istream& Read(std::istream& is) override;
    // General format, 6 significant digits: 440, 0.3, 1e-05.
    std::ostream& Write(std::ostream& os) const override;

    void Assign(const KVDoubleProperty& other) { Store(other.Get()); }
    void Set(double value) { Store(value); MarkChanged(); }
    double Get() const { return Value.load(std::memory_order_relaxed); }
    void Store(double value) { Value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<double> Value;
};

// Two floats, low then high, stored together in one 64-bit word so that a reader never sees the low
// of one setting with the high of another.
class KVRangeProperty : public KVProperty
{
public:
    struct Range
    {
        float Low;
        float High;
        bool operator==(const Range&) const = default;
    };

    explicit KVRangeProperty(float low = 0.0f, float high = 0.0f) : KVProperty(RangeType), Value(Pack({low, high})) {}

    std::unique_ptr<KVProperty> Clone() const override;
    void CopyFrom(const KVProperty& other) override;
    // Two floating-point numbers; a failed read keeps the value.
    std::istream& Read(std::istream& is) override;
    // Low, a space, high, each widened to double and written like a double.
    std::ostream& Write(std::ostream& os) const override;

    void Assign(const KVRangeProperty& other) { Store(other.Get()); }
    void Set(Range value) { Store(value); MarkChanged(); }
    void Set(float low, float high) { Set(Range{low, high}); }
    Range Get() const { return Unpack(Value.load(std::memory_order_relaxed)); }
    float Low() const { return Get().Low; }
    float High() const { return Get().High; }
    void Store(Range value) { Value.store(Pack(value), std::memory_order_relaxed); }

private:
    static uint64_t Pack(Range r);
    static Range Unpack(uint64_t bits);
    std::atomic<uint64_t> Value;
};

// A text, or none. Get() is for the GUI thread; the audio thread uses a Reading scope.
class KVCStringProperty : public KVProperty
{
public:
    // The most characters a text read from a stream keeps; the rest up to the closing quote is
    // consumed and dropped. Room for every text the program writes: a path of 100 points takes at
    // most about 2700.
    static constexpr size_t MaxReadLength = 8191;

    explicit KVCStringProperty(const char* value = nullptr);
    ~KVCStringProperty() override;

    std::unique_ptr<KVProperty> Clone() const override;
    void CopyFrom(const KVProperty& other) override;
    // A double-quoted text, backslash escaping the character after it; a text that does not start
    // with a double quote, or a stream that ends before the closing one, fails and keeps the text.
    std::istream& Read(std::istream& is) override;
    // The text in double quotes, with a backslash before every backslash and double quote.
    std::ostream& Write(std::ostream& os) const override;

    void Assign(const KVCStringProperty& other) { SetString(other.Get()); }
    void Set(const char* value) { SetString(value); }
    void Set(std::string_view value);
    // Null stands for "". An equal text only sets the changed bit; the changed bit is always set.
    void SetString(const char* value);

    // GUI thread: the text, or null when the property has none. Valid until the next change.
    const char* Get() const;
    bool HasText() const { return Get() != nullptr; }

    // Audio thread (or any reader that does not own the property): keeps the text it sees alive
    // until the scope ends. Allocates nothing, waits for nothing.
    class Reading
    {
    public:
        explicit Reading(const KVCStringProperty& property);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        const char* Text() const { return TextSeen; } // null when the property has no text

    private:
        const KVCStringProperty& Property;
        const char* TextSeen;
    };

private:
    void Replace(std::string_view text);
    void FreeRetired();

    std::atomic<const std::string*> Current{nullptr};
    mutable std::atomic<int> Readers{0};
    std::vector<std::unique_ptr<const std::string>> Owned; // GUI thread only: current and retired
};

// Eight signed bytes in one 64-bit word (the note numbers of eight sequencer steps).
class KV8CharsProperty : public KVProperty
{
public:
    using Bytes = std::array<int8_t, 8>;

    explicit KV8CharsProperty(const Bytes& value = {});

    std::unique_ptr<KVProperty> Clone() const override;
    void CopyFrom(const KVProperty& other) override;
    // Eight decimal integers, each stored as its low eight bits; a failed read keeps the value.
    std::istream& Read(std::istream& is) override;
    // Each byte as a signed decimal integer followed by a space.
    std::ostream& Write(std::ostream& os) const override;

    void Assign(const KV8CharsProperty& other) { Store(other.Get()); }
    // Copies the eight bytes and sets the changed bit.
    void SetAll(const Bytes& value) { Store(value); MarkChanged(); }
    void SetAll(const int8_t* value);
    Bytes Get() const { return Unpack(Value.load(std::memory_order_relaxed)); }
    int8_t Byte(int i) const { return Get()[static_cast<size_t>(i & 7)]; }
    // Writes one byte in place without marking the property changed (the pattern editors).
    void StoreByte(int i, int8_t value);
    void Store(const Bytes& value) { Value.store(Pack(value), std::memory_order_relaxed); }

private:
    static uint64_t Pack(const Bytes& b);
    static Bytes Unpack(uint64_t bits);
    std::atomic<uint64_t> Value;
};

// A property that a preset recall leaves as it is, value and changed bit: one that moves a
// transport (a take or a playback, its start, its position) rather than holding a setting. Documents
// and presets still store and read it as its base does.
template <class Base>
class Unrecalled : public Base
{
public:
    using Base::Base;
    void Recall(const KVProperty&) override {}
};

// Number text of our own, independent of any locale.
namespace KVText {
// "1", "-12".
void WriteInt(std::ostream& os, long long value);
// General format with `digits` significant digits ("%g" style): 440, 0.3, 1e-05.
void WriteDouble(std::ostream& os, double value, int digits = 6);
// Skip white space, then parse; on failure the stream fails and `value` is left as it was.
bool ReadInt(std::istream& is, long long& value);
bool ReadDouble(std::istream& is, double& value);
// Skips white space and takes the next character; false (stream failed) at the end of the stream.
bool TakeChar(std::istream& is, char& c);
} // namespace KVText
