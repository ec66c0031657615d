/*
 * Implements the locale-independent number text of KVText and the clone, copy, parse and print
 * methods of each property kind. Reading goes through ReadInt, ReadDouble and TakeChar. These
 * collect characters straight from the stream buffer into a string and hand it to std::from_chars,
 * so the stream's locale never affects the result; writing uses std::to_chars the same way. Each
 * property's Read parses into locals and stores only on success (the bool stores false on
 * failure), then sets the changed bit in every case. The string property keeps each text it
 * publishes in Owned and frees replaced ones only when no Reading scope is open.
 */
#include "patch/properties.h"

#include "patch/textscan.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

namespace KVText {

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Takes one character from the buffer without an istream sentry and returns it as an int, so the
// end of the stream comes back as EOF rather than as a char.
int Take(std::istream& is) { return is.rdbuf()->sbumpc(); }

// Appends the digits that follow in the stream.
void TakeDigits(std::istream& is, std::string& text)
{
    while (IsDigit(Peek(is)))
        text.push_back(static_cast<char>(Take(is)));
}

// Takes an optional sign into `text`.
void TakeSign(std::istream& is, std::string& text)
{
    const int c = Peek(is);
    // A plus sign is consumed but not kept, because std::from_chars rejects a leading '+'; "+7"
    // thus parses as 7.
    if (c == '+' || c == '-') {
        Take(is);
        if (c == '-')
            text.push_back('-');
    }
}

} // namespace

void WriteInt(std::ostream& os, long long value)
{
    // 24 characters hold the longest long long, "-9223372036854775808", so to_chars has room for
    // every value.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    os.write(buf, r.ptr - buf);
}

void WriteDouble(std::ostream& os, double value, int digits)
{
    char buf[64];
    // With the default 6 digits the longest result, such as "-1.23457e-308", is far below 64
    // characters.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    os.write(buf, r.ptr - buf);
}

bool ReadInt(std::istream& is, long long& value)
{
    if (!is || !SkipBlanks(is))
        return false;
    std::string text;
    TakeSign(is, text);
    TakeDigits(is, text);
    long long v = 0;
    // An empty text or a bare "-" fails here, as does overflow: "99999999999999999999" gives
    // result_out_of_range. In each case value is left untouched.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        is.setstate(std::ios::failbit);
        return false;
    }
    value = v;
    return true;
}

bool ReadDouble(std::istream& is, double& value)
{
    if (!is || !SkipBlanks(is))
        return false;
    std::string text;
    TakeSign(is, text);
    TakeDigits(is, text);
    // A sign alone counts as no digits, so "-" and "-." fail; ".5" and "5." pass because one part
    // supplies digits.
    bool digits = !text.empty() && text != "-";
    if (Peek(is) == '.') {
        text.push_back(static_cast<char>(Take(is)));
        const size_t before = text.size();
        TakeDigits(is, text);
        digits = digits || text.size() > before;
    }
    // The exponent is taken only after a mantissa digit. Trace "-.5e3": the text grows "-", "-.",
    // "-.5", "-.5e", "-.5e3", and from_chars yields -500.
    if (digits && (Peek(is) == 'e' || Peek(is) == 'E')) {
        text.push_back(static_cast<char>(Take(is)));
        TakeSign(is, text);
        const size_t before = text.size();
        TakeDigits(is, text);
        if (text.size() == before)
            digits = false; // an exponent without digits
    }
    double v = 0.0;
    if (digits) {
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
        // from_chars must consume the whole collected text; a value out of double range such as
        // "1e999" gives result_out_of_range and fails.
        digits = r.ec == std::errc() && r.ptr == text.data() + text.size();
    }
    if (!digits) {
        is.setstate(std::ios::failbit);
        return false;
    }
    value = v;
    return true;
}

bool TakeChar(std::istream& is, char& c)
{
    if (!is || !SkipBlanks(is))
        return false;
    c = static_cast<char>(Take(is));
    return true;
}

} // namespace KVText

// --- KVBoolProperty ---

std::unique_ptr<KVProperty> KVBoolProperty::Clone() const
{
    auto p = std::make_unique<KVBoolProperty>(Get());
    // The constructor sets only the type code and the changed bit, so the flags are overwritten
    // with CloneFlags. Relaxed order suffices because no other thread can see p yet; the same
    // holds for every Clone below.
    p->Flags.store(CloneFlags(), std::memory_order_relaxed);
    return p;
}

void KVBoolProperty::CopyFrom(const KVProperty& other)
{
    // Assign only stores, so CopyFrom leaves the changed bit alone; Recall adds MarkChanged. A
    // property of another kind is ignored.
    if (SameKind(other))
        Assign(static_cast<const KVBoolProperty&>(other));
}

std::istream& KVBoolProperty::Read(std::istream& is)
{
    long long v = 0;
    // "+1" is accepted as well; "2" fails the stream and stores false.
    if (KVText::ReadInt(is, v) && (v == 0 || v == 1)) {
        Store(v == 1);
    } else {
        is.setstate(std::ios::failbit);
        Store(false);
    }
    // The bit is set even after a failed parse, so the processor rereads the value at its next
    // block.
    MarkChanged();
    return is;
}

std::ostream& KVBoolProperty::Write(std::ostream& os) const
{
    os.put(Get() ? '1' : '0');
    return os;
}

// --- KVIntProperty ---

std::unique_ptr<KVProperty> KVIntProperty::Clone() const
{
    auto p = std::make_unique<KVIntProperty>(Get());
    p->Flags.store(CloneFlags(), std::memory_order_relaxed);
    return p;
}

void KVIntProperty::CopyFrom(const KVProperty& other)
{
    if (SameKind(other))
        Assign(static_cast<const KVIntProperty&>(other));
}

std::istream& KVIntProperty::Read(std::istream& is)
{
    long long v = 0;
    if (KVText::ReadInt(is, v)) {
        // A value outside int32_t, such as 3000000000, fails the stream and keeps the old value.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            is.setstate(std::ios::failbit);
        else
            Store(static_cast<int32_t>(v));
    }
    MarkChanged();
    return is;
}

std::ostream& KVIntProperty::Write(std::ostream& os) const
{
    KVText::WriteInt(os, Get());
    return os;
}

// --- KVDoubleProperty ---

std::unique_ptr<KVProperty> KVDoubleProperty::Clone() const
{
    auto p = std::make_unique<KVDoubleProperty>(Get());
    p->Flags.store(CloneFlags(), std::memory_order_relaxed);
    return p;
}

void KVDoubleProperty::CopyFrom(const KVProperty& other)
{
    if (SameKind(other))
        Assign(static_cast<const KVDoubleProperty&>(other));
}

std::istream& KVDoubleProperty::Read(std::istream& is)
{
    double v = 0.0;
    if (KVText::ReadDouble(is, v))
        Store(v);
    MarkChanged();
    return is;
}

std::ostream& KVDoubleProperty::Write(std::ostream& os) const
{
    KVText::WriteDouble(os, Get());
    return os;
}

// --- KVRangeProperty ---

namespace {

// A double narrowed to float; values beyond the float range become the largest float of that sign
// instead of an undefined conversion.
float NarrowToFloat(double v)
{
    constexpr double maxFloat = std::numeric_limits<float>::max();
    // Infinities clamp too, so +inf becomes the largest float. NaN fails both tests and converts
    // to a float NaN.
    if (v > maxFloat)
        return std::numeric_limits<float>::max();
    if (v < -maxFloat)
        return -std::numeric_limits<float>::max();
    return static_cast<float>(v);
}

} // namespace

uint64_t KVRangeProperty::Pack(Range r)
{
    // Low fills bits 0..31 and High bits 32..63. bit_cast keeps every bit pattern, -0 and NaNs
    // included, so Unpack returns exactly what was packed.
    return static_cast<uint64_t>(std::bit_cast<uint32_t>(r.Low)) |
           (static_cast<uint64_t>(std::bit_cast<uint32_t>(r.High)) << 32);
}

KVRangeProperty::Range KVRangeProperty::Unpack(uint64_t bits)
{
    return {std::bit_cast<float>(static_cast<uint32_t>(bits)), std::bit_cast<float>(static_cast<uint32_t>(bits >> 32))};
}

std::unique_ptr<KVProperty> KVRangeProperty::Clone() const
{
    // A single Get, so low and high come from the same stored word.
    const Range r = Get();
    auto p = std::make_unique<KVRangeProperty>(r.Low, r.High);
    p->Flags.store(CloneFlags(), std::memory_order_relaxed);
    return p;
}

void KVRangeProperty::CopyFrom(const KVProperty& other)
{
    if (SameKind(other))
        Assign(static_cast<const KVRangeProperty&>(other));
}

std::istream& KVRangeProperty::Read(std::istream& is)
{
    double low = 0.0;
    double high = 0.0;
    // Both numbers must parse; "1 x" stores nothing even though the low one was valid.
    if (KVText::ReadDouble(is, low) && KVText::ReadDouble(is, high))
        Store({NarrowToFloat(low), NarrowToFloat(high)});
    MarkChanged();
    return is;
}

std::ostream& KVRangeProperty::Write(std::ostream& os) const
{
    const Range r = Get();
    KVText::WriteDouble(os, static_cast<double>(r.Low));
    os.put(' ');
    KVText::WriteDouble(os, static_cast<double>(r.High));
    return os;
}

// --- KVCStringProperty ---

KVCStringProperty::KVCStringProperty(const char* value) : KVProperty(CStringType)
{
    // A null value leaves Current null, meaning no text, which differs from "".
    if (value)
        Replace(value);
}

KVCStringProperty::~KVCStringProperty() = default;

const char* KVCStringProperty::Get() const
{
    // Acquire pairs with the store in Replace, so the characters are visible once the pointer is.
    const std::string* s = Current.load(std::memory_order_acquire);
    return s ? s->c_str() : nullptr;
}

void KVCStringProperty::Replace(std::string_view text)
{
    auto s = std::make_unique<const std::string>(text);
    // The text is published before it joins Owned. Owned still holds the previous text, so a
    // reader with the old pointer keeps valid characters.
    Current.store(s.get(), std::memory_order_seq_cst);
    Owned.push_back(std::move(s));
    FreeRetired();
}

void KVCStringProperty::FreeRetired()
{
    // A single entry is just the current text, so nothing is retired.
    if (Owned.size() <= 1)
        return;
    // A reader that enters after this test sees the new text, so the retired ones are unreachable.
    if (Readers.load(std::memory_order_seq_cst) != 0)
        return;
    const std::string* current = Current.load(std::memory_order_relaxed);
    // Everything but the current text is freed. Texts kept back because a reader was open are
    // freed by a later call that finds no readers.
    std::erase_if(Owned, [current](const std::unique_ptr<const std::string>& s) { return s.get() != current; });
}

void KVCStringProperty::SetString(const char* value)
{
    if (!value)
        value = "";
    const char* old = Get();
    // An equal text allocates nothing and only gives FreeRetired another chance. A property with
    // no text always gets a new one, so SetString(nullptr) turns no text into "".
    if (!old || std::strcmp(old, value) != 0)
        Replace(value);
    else
        FreeRetired();
    MarkChanged();
}

void KVCStringProperty::Set(std::string_view value)
{
    // Text properties are C strings: an embedded NUL ends the text.
    const size_t end = value.find('\0');
    // "ab\0cd" stores "ab". Without a NUL, find returns npos and substr keeps the whole view.
    SetString(std::string(value.substr(0, end)).c_str());
}

KVCStringProperty::Reading::Reading(const KVCStringProperty& property) : Property(property)
{
    // The count rises before Current is read. With both sequentially consistent, either
    // FreeRetired sees this reader and keeps the retired texts, or this load already sees the new
    // text.
    Property.Readers.fetch_add(1, std::memory_order_seq_cst);
    const std::string* s = Property.Current.load(std::memory_order_seq_cst);
    TextSeen = s ? s->c_str() : nullptr;
}

KVCStringProperty::Reading::~Reading()
{
    // Release orders this scope's reads of the text before the count drops.
    Property.Readers.fetch_sub(1, std::memory_order_release);
}

std::unique_ptr<KVProperty> KVCStringProperty::Clone() const
{
    const char* text = Get();
    // A property with no text clones as "", so HasText is true on the clone.
    auto p = std::make_unique<KVCStringProperty>(text ? text : "");
    p->Flags.store(CloneFlags(), std::memory_order_relaxed);
    return p;
}

void KVCStringProperty::CopyFrom(const KVProperty& other)
{
    if (SameKind(other))
        Assign(static_cast<const KVCStringProperty&>(other));
}

std::istream& KVCStringProperty::Read(std::istream& is)
{
    char c = 0;
    // A missing opening quote keeps the old text but still sets the changed bit.
    if (!KVText::TakeChar(is, c) || c != '"') {
        is.setstate(std::ios::failbit);
        MarkChanged();
        return is;
    }
    // Outside input: keep at most MaxReadLength characters, but consume the whole text.
    std::string text;
    bool closed = false;
    for (;;) {
        // get() rather than >>, so blanks inside the quotes are kept.
        int ch = is.get();
        if (ch == std::char_traits<char>::eof())
            break;
        if (ch == '"') {
            closed = true;
            break;
        }
        if (ch == '\\') {
            ch = is.get();
            if (ch == std::char_traits<char>::eof())
                break;
        }
        // Characters past MaxReadLength are still consumed, so the stream ends after the closing
        // quote.
        if (text.size() < MaxReadLength)
            text.push_back(static_cast<char>(ch));
    }
    if (closed)
        SetString(text.c_str());
    else
        is.setstate(std::ios::failbit); // the stream ended inside the text: keep the old one
    MarkChanged();
    return is;
}

std::ostream& KVCStringProperty::Write(std::ostream& os) const
{
    std::string out;
    out.push_back('"');
    // No text is written as "", which reads back as an empty text rather than none.
    if (const char* text = Get()) {
        for (const char* p = text; *p; ++p) {
            // Escapes exactly what Read unescapes, so a Write followed by a Read gives back the
            // same text.
            if (*p == '\\' || *p == '"')
                out.push_back('\\');
            out.push_back(*p);
        }
    }
    out.push_back('"');
    os.write(out.data(), static_cast<std::streamsize>(out.size()));
    return os;
}

// --- KV8CharsProperty ---

uint64_t KV8CharsProperty::Pack(const Bytes& b)
{
    uint64_t bits = 0;
    // Byte i goes to bits 8i..8i+7. The uint8_t cast keeps a negative byte from sign-extending
    // into the higher bytes.
    for (size_t i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(static_cast<uint8_t>(b[i])) << (8 * i);
    return bits;
}

KV8CharsProperty::Bytes KV8CharsProperty::Unpack(uint64_t bits)
{
    Bytes b{};
    for (size_t i = 0; i < 8; ++i)
        b[i] = static_cast<int8_t>(static_cast<uint8_t>(bits >> (8 * i)));
    return b;
}

KV8CharsProperty::KV8CharsProperty(const Bytes& value) : KVProperty(EightCharsType), Value(Pack(value)) {}

void KV8CharsProperty::SetAll(const int8_t* value)
{
    Bytes b{};
    // value must point to at least eight readable bytes.
    std::memcpy(b.data(), value, 8);
    SetAll(b);
}

void KV8CharsProperty::StoreByte(int i, int8_t value)
{
    // i & 7 wraps the index, so StoreByte(9, v) writes byte 1.
    const int shift = 8 * (i & 7);
    const uint64_t mask = uint64_t{0xff} << shift;
    uint64_t old = Value.load(std::memory_order_relaxed);
    uint64_t next;
    // A compare-exchange loop, so a concurrent StoreByte of another byte is not lost. On failure
    // old is refreshed and the new byte is merged in again.
    do {
        next = (old & ~mask) | (static_cast<uint64_t>(static_cast<uint8_t>(value)) << shift);
    } while (!Value.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

std::unique_ptr<KVProperty> KV8CharsProperty::Clone() const
{
    auto p = std::make_unique<KV8CharsProperty>(Get());
    p->Flags.store(CloneFlags(), std::memory_order_relaxed);
    return p;
}

void KV8CharsProperty::CopyFrom(const KVProperty& other)
{
    if (SameKind(other))
        Assign(static_cast<const KV8CharsProperty&>(other));
}

std::istream& KV8CharsProperty::Read(std::istream& is)
{
    Bytes b{};
    bool ok = true;
    // Stops at the first failed integer. The partly filled b is then dropped and the old eight
    // bytes remain.
    for (size_t i = 0; i < 8 && ok; ++i) {
        long long v = 0;
        ok = KVText::ReadInt(is, v);
        if (ok) // the low eight bits, so 300 is 44
            b[i] = static_cast<int8_t>(static_cast<uint8_t>(static_cast<unsigned long long>(v) & 0xff));
    }
    if (ok)
        Store(b);
    MarkChanged();
    return is;
}

std::ostream& KV8CharsProperty::Write(std::ostream& os) const
{
    const Bytes b = Get();
    for (int8_t v : b) {
        KVText::WriteInt(os, v); // as a number, never as a character
        // Every byte, the last included, is followed by a space.
        os.put(' ');
    }
    return os;
}
