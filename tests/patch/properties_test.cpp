/*
 * Checks the property kinds (bool, int, double, range, quoted C string and eight signed bytes) one
 * by one: their written text, how they read it back, what a failed read keeps, and how the changed
 * bit and type code in Flags respond to Set, Store, Read, CopyFrom and Clone. Property tables
 * built by DescribeProperties are then checked for lookups, the shared inert property returned on
 * misses, and brace text written and read by position. KVPreset is checked last: it captures
 * clones of a table's values, restores them with changed marks, and has its own brace text that
 * can be read without touching the table. Helper processors supply fixed tables, and a scoped
 * global locale with a decimal comma shows that this text ignores the locale.
 */
#include "patch/preset.h"
#include "patch/processor.h"
#include "patch/properties.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>
#include <string>

namespace {

// A decimal comma and a thousands dot, as a German-speaking user's locale would have them.
struct CommaPunct : std::numpunct<char>
{
    // Comma as decimal point, dot as thousands separator, grouping by three: a locale-aware stream
    // would write 1234.5 as "1.234,5".
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// The facet is created with a zero reference count, so the returned locale manages its lifetime.
std::locale CommaLocale() { return std::locale(std::locale::classic(), new CommaPunct); }

// Runs a test body with the global locale (and so every new stream) using a decimal comma.
class CommaLocaleScope
{
public:
    // std::locale::global returns the previous global locale; the destructor puts it back so later
    // tests are unaffected.
    CommaLocaleScope() : Old(std::locale::global(CommaLocale())) {}
    ~CommaLocaleScope() { std::locale::global(Old); }

private:
    std::locale Old;
};

// Writes one property on its own, with no braces or commas.
std::string Text(const KVProperty& p)
{
    std::ostringstream os;
    p.Write(os);
    return os.str();
}

std::string Text(KVPropertyTable& t)
{
    std::ostringstream os;
    os << t;
    return os.str();
}

std::string Text(const KVPreset& p)
{
    std::ostringstream os;
    os << p;
    return os.str();
}

// Every kind, described in an order that is not the member order.
class AllKinds : public KVSignalProcessor
{
public:
    AllKinds() : KVSignalProcessor(nullptr, 1, 1) {}
    void Process() override {}

    // Describes counts every call, not only the first build; the static ClassInfo makes the
    // description itself built once.
    KVPropertyTable* GetPropertyTable() override
    {
        static KVStaticPropertyTable::ClassInfo info;
        ++Describes;
        // Table order is Frequency, On, Steps, Span, File, Notes, unlike the member order, so
        // indices follow this list: Span is 3 and Notes is 5.
        return DescribeProperties(info, {{"Frequency", Frequency},
                                         {"On", On},
                                         {"Steps", Steps},
                                         {"Span", Span},
                                         {"File", File},
                                         {"Notes", Notes}});
    }
    // The table before the first GetPropertyTable call.
    KVStaticPropertyTable& RawTable() { return PropertyTable; }

    KVBoolProperty On{true};
    KVIntProperty Steps{16};
    KVRangeProperty Span{0.1f, 0.5f};
    KVCStringProperty File{"loop.wav"};
    KV8CharsProperty Notes{KV8CharsProperty::Bytes{36, 36, 36, 36, 36, 36, 36, 36}};
    KVDoubleProperty Frequency{440.0};
    int Describes = 0;
};

class TwoDoubles : public KVSignalProcessor
{
public:
    TwoDoubles() : KVSignalProcessor(nullptr, 0, 1) {}
    void Process() override {}
    KVPropertyTable* GetPropertyTable() override
    {
        static KVStaticPropertyTable::ClassInfo info;
        return DescribeProperties(info, {{"A", A}, {"B", B}});
    }
    KVDoubleProperty A{440.0};
    KVDoubleProperty B{0.3};
};

class ThreeInts : public KVSignalProcessor
{
public:
    ThreeInts() : KVSignalProcessor(nullptr, 0, 1) {}
    void Process() override {}
    KVPropertyTable* GetPropertyTable() override
    {
        static KVStaticPropertyTable::ClassInfo info;
        return DescribeProperties(info, {{"X", X}, {"Y", Y}, {"Z", Z}});
    }
    // Clears every changed bit, so a test then sees only the marks left by the step it checks.
    void ClearBits()
    {
        X.TestAndClearChanged();
        Y.TestAndClearChanged();
        Z.TestAndClearChanged();
    }
    KVIntProperty X{1};
    KVIntProperty Y{2};
    KVIntProperty Z{3};
};

class Bare : public KVSignalProcessor
{
public:
    Bare() : KVSignalProcessor(nullptr, 0, 1) {}
    void Process() override {}
};

// ---- properties ----

TEST(Property, WrittenForms)
{
    struct Case
    {
        std::string Written;
        std::string Expected;
    };
    // Doubles use six significant digits (1234567 gives "1.23457e+06"), a range writes low then
    // high, strings are quoted, and each of the eight bytes is written as a number followed by a
    // space, trailing one included.
    const Case cases[] = {
        {Text(KVBoolProperty(true)), "1"},
        {Text(KVBoolProperty(false)), "0"},
        {Text(KVIntProperty(-12)), "-12"},
        {Text(KVDoubleProperty(440.0)), "440"},
        {Text(KVDoubleProperty(0.3)), "0.3"},
        {Text(KVDoubleProperty(0.00001)), "1e-05"},
        {Text(KVDoubleProperty(0.0001)), "0.0001"},
        {Text(KVDoubleProperty(1234567.0)), "1.23457e+06"},
        {Text(KVDoubleProperty(-2.5)), "-2.5"},
        {Text(KVRangeProperty(0.1f, 0.5f)), "0.1 0.5"},
        {Text(KVCStringProperty()), "\"\""},
        {Text(KVCStringProperty("a.wav")), "\"a.wav\""},
        {Text(KV8CharsProperty(KV8CharsProperty::Bytes{36, -1, 0, 127, -128, 5, 6, 7})), "36 -1 0 127 -128 5 6 7 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Written, c.Expected);
}

TEST(Property, EveryKindRoundTripsThroughItsText)
{
    KVBoolProperty b(true);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int; this is the
    // lowest int.
    KVIntProperty i(-2147483647 - 1);
    KVDoubleProperty d(-0.125);
    KVRangeProperty r(-3.5f, 1e-06f);
    KVCStringProperty s("quotes \" and \\ {braces}, commas");
    KV8CharsProperty e(KV8CharsProperty::Bytes{-128, 127, 0, 1, -1, 64, -64, 36});

    KVBoolProperty b2(false);
    KVIntProperty i2;
    KVDoubleProperty d2;
    KVRangeProperty r2;
    KVCStringProperty s2("old");
    KV8CharsProperty e2;

    // Each property's text, spaced apart, is read back in the same order; the string holds quotes,
    // a backslash, braces and commas.
    std::istringstream is(Text(b) + " " + Text(i) + " " + Text(d) + " " + Text(r) + " " + Text(s) + " " + Text(e));
    b2.Read(is);
    i2.Read(is);
    d2.Read(is);
    r2.Read(is);
    s2.Read(is);
    e2.Read(is);
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(b2.Get(), true);
    EXPECT_EQ(i2.Get(), i.Get());
    EXPECT_EQ(d2.Get(), -0.125);
    EXPECT_EQ(r2.Get(), r.Get());
    EXPECT_STREQ(s2.Get(), s.Get());
    EXPECT_EQ(e2.Get(), e.Get());
}

TEST(Property, TextIgnoresTheLocale)
{
    CommaLocaleScope comma;
    std::ostringstream os;
    // Both the global and the stream locale use a decimal comma, yet the expected text uses '.'
    // and no grouping separators.
    os.imbue(CommaLocale());
    KVDoubleProperty(1234.5).Write(os);
    os << ' ';
    KVRangeProperty(0.25f, 1500.0f).Write(os);
    os << ' ';
    KVIntProperty(123456).Write(os);
    EXPECT_EQ(os.str(), "1234.5 0.25 1500 123456");

    // Reading with the comma locale still parses '.' as the decimal point.
    std::istringstream is("0.75 2.5 3.5 7");
    is.imbue(CommaLocale());
    KVDoubleProperty d;
    KVRangeProperty r;
    KVIntProperty i;
    d.Read(is);
    r.Read(is);
    i.Read(is);
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(d.Get(), 0.75);
    EXPECT_EQ(r.Low(), 2.5f);
    EXPECT_EQ(r.High(), 3.5f);
    EXPECT_EQ(i.Get(), 7);
}

TEST(Property, StringEscapes)
{
    KVCStringProperty s("a\"b\\c");
    const std::string written = Text(s);
    // Quote and backslash are each escaped by a backslash: a"b\c becomes seven characters between
    // the outer quotes.
    EXPECT_EQ(written, "\"a\\\"b\\\\c\"");
    EXPECT_EQ(written.size() - 2, 7u);

    KVCStringProperty back;
    std::istringstream is(written);
    back.Read(is);
    EXPECT_STREQ(back.Get(), "a\"b\\c");

    // Leading spaces are skipped, a backslash takes the next character as is (\q gives q), and
    // reading stops just after the closing quote.
    std::istringstream escaped("  \"x\\qy\" rest");
    back.Read(escaped);
    EXPECT_STREQ(back.Get(), "xqy");
    std::string rest;
    escaped >> rest;
    EXPECT_EQ(rest, "rest");
}

TEST(Property, StringReadFailuresKeepTheText)
{
    // No opening quote, empty, only spaces, never closed, and a final lone backslash: each fails,
    // keeps "kept" and still marks the property changed.
    const char* inputs[] = {"abc\"", "", "   ", "\"never closed", "\"ends on a backslash\\"};
    for (const char* input : inputs) {
        KVCStringProperty s("kept");
        s.TestAndClearChanged();
        std::istringstream is(input);
        s.Read(is);
        EXPECT_TRUE(is.fail()) << input;
        EXPECT_STREQ(s.Get(), "kept") << input;
        EXPECT_TRUE(s.Changed()) << input;
    }
}

TEST(Property, OverlongStringIsCutAndConsumedToItsClosingQuote)
{
    // The text is 953 characters longer than MaxReadLength and ends with an escaped quote; only
    // the first MaxReadLength characters are kept, yet the stream is consumed up to the real
    // closing quote, so 42 reads next.
    const std::string longText(KVCStringProperty::MaxReadLength + 953, 'x');
    std::istringstream is("\"" + longText + "\\\"" + "\" 42");
    KVCStringProperty s;
    s.Read(is);
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(std::string(s.Get()), std::string(KVCStringProperty::MaxReadLength, 'x'));
    KVIntProperty next;
    next.Read(is);
    EXPECT_FALSE(is.fail());
    EXPECT_EQ(next.Get(), 42);
}

TEST(Property, SetStringSameTextOnlyMarks)
{
    KVCStringProperty s("same");
    const char* before = s.Get();
    s.TestAndClearChanged();
    // Setting the same text keeps the same buffer (Get returns the same pointer) but still marks
    // the property changed.
    s.SetString("same");
    EXPECT_EQ(s.Get(), before);
    EXPECT_TRUE(s.Changed());

    // A null text becomes an empty string that counts as text; only a default-constructed string
    // has none.
    s.SetString(nullptr);
    ASSERT_NE(s.Get(), nullptr);
    EXPECT_STREQ(s.Get(), "");
    EXPECT_TRUE(s.HasText());
    EXPECT_FALSE(KVCStringProperty().HasText());
}

TEST(Property, NumberReadFailures)
{
    struct Case
    {
        const char* Input;
        bool Fails;
    };
    // A bool reads only 0 or 1 and stores false otherwise.
    const Case bools[] = {{"1", false}, {"0", false}, {"2", true}, {"-1", true}, {"x", true}, {"", true}};
    for (const Case& c : bools) {
        KVBoolProperty b(true);
        std::istringstream is(c.Input);
        b.Read(is);
        EXPECT_EQ(is.fail(), c.Fails) << c.Input;
        // The value is true only when "1" was read; every failing input leaves false even though
        // the property started true.
        EXPECT_EQ(b.Get(), !c.Fails && std::string(c.Input) == "1") << c.Input;
        EXPECT_TRUE(b.Changed());
    }
    // The other numbers keep their value on a failed read.
    const char* bad[] = {"", "abc", "-", "+", ".", "1e", "1e999", "inf", "nan"};
    for (const char* input : bad) {
        KVDoubleProperty d(7.0);
        std::istringstream is(input);
        d.Read(is);
        EXPECT_TRUE(is.fail()) << input;
        EXPECT_EQ(d.Get(), 7.0) << input;
    }
    // 2147483648 and -2147483649 are one past the int range and fail rather than wrap.
    const char* badInts[] = {"", "x", "2147483648", "-2147483649", "--1"};
    for (const char* input : badInts) {
        KVIntProperty i(7);
        std::istringstream is(input);
        i.Read(is);
        EXPECT_TRUE(is.fail()) << input;
        EXPECT_EQ(i.Get(), 7) << input;
    }
    // Accepted forms of a double.
    const std::pair<const char*, double> good[] = {{"+2", 2.0}, {"-.5", -0.5}, {"3.", 3.0}, {"1E2", 100.0}, {"2.5e-3", 0.0025}};
    for (const auto& [input, value] : good) {
        KVDoubleProperty d;
        std::istringstream is(input);
        d.Read(is);
        EXPECT_FALSE(is.fail()) << input;
        EXPECT_EQ(d.Get(), value) << input;
    }
}

TEST(Property, RangeReadClampsBeyondFloat)
{
    KVRangeProperty r;
    // Values beyond float are clamped to the largest float magnitude, and the read does not
    // reorder them, so Low ends above High here.
    std::istringstream is("1e300 -1e300");
    r.Read(is);
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(r.Low(), std::numeric_limits<float>::max());
    EXPECT_EQ(r.High(), -std::numeric_limits<float>::max());
}

TEST(Property, EightBytesReadAsNumbersAndKeepTheLowEightBits)
{
    KV8CharsProperty e;
    // Each number keeps its low eight bits as a signed byte: 300 is 256+44 giving 44, 255 gives -1
    // and -129 gives 127.
    std::istringstream is("300 -1 255 -129 0 1 2 3");
    e.Read(is);
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(e.Get(), (KV8CharsProperty::Bytes{44, -1, -1, 127, 0, 1, 2, 3}));

    // Seven numbers then the end: the pattern is kept whole.
    KV8CharsProperty kept(KV8CharsProperty::Bytes{9, 9, 9, 9, 9, 9, 9, 9});
    // Seven numbers then the end fail, and none of the eight bytes is replaced.
    std::istringstream shortText("1 2 3 4 5 6 7");
    kept.Read(shortText);
    EXPECT_TRUE(shortText.fail());
    EXPECT_EQ(kept.Byte(0), 9);

    kept.TestAndClearChanged();
    // StoreByte changes one byte without marking; SetAll replaces all eight and marks.
    kept.StoreByte(3, -5);
    EXPECT_EQ(kept.Byte(3), -5);
    EXPECT_EQ(kept.Byte(2), 9);
    EXPECT_FALSE(kept.Changed());
    const int8_t all[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    kept.SetAll(all);
    EXPECT_EQ(kept.Byte(7), 8);
    EXPECT_TRUE(kept.Changed());
}

TEST(Property, ChangedBitProtocol)
{
    KVDoubleProperty d(1.0);
    // Flags hold the changed bit together with the kind's type code, and a new property starts
    // changed.
    EXPECT_EQ(d.Flags.load(), KVProperty::ChangedBit | KVProperty::DoubleType); // constructed changed
    EXPECT_TRUE(d.TestAndClearChanged());
    EXPECT_FALSE(d.Changed());
    EXPECT_FALSE(d.TestAndClearChanged());
    EXPECT_EQ(d.TypeCodeOf(), KVProperty::DoubleType);

    d.Set(2.0);
    EXPECT_TRUE(d.Changed());
    d.TestAndClearChanged();

    // Store writes the value in place and leaves the changed bit clear, while Set marks it.
    d.Store(3.0); // in place, unmarked
    EXPECT_FALSE(d.Changed());

    std::istringstream bad("junk");
    d.Read(bad); // marked even when the parse fails
    EXPECT_TRUE(d.Changed());
    EXPECT_EQ(d.Get(), 3.0);

    const uint16_t codes[] = {KVBoolProperty().Flags, KVIntProperty().Flags, KVDoubleProperty().Flags,
                              KVRangeProperty().Flags, KVCStringProperty().Flags, KV8CharsProperty().Flags};
    // Each default-constructed kind's flags are the changed bit with its own type code; the six
    // codes differ only in their low bits.
    const uint16_t expected[] = {0x4000, 0x4001, 0x4002, 0x4003, 0x4005, 0x4006};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(codes[i], expected[i]);
}

TEST(Property, CopyFromAssignAndClone)
{
    KVIntProperty i(5);
    i.TestAndClearChanged();
    // CopyFrom ignores a source of another kind; from the same kind it copies the int value
    // without marking.
    i.CopyFrom(KVDoubleProperty(9.0)); // another kind: nothing
    EXPECT_EQ(i.Get(), 5);
    i.CopyFrom(KVIntProperty(9)); // same kind: the value, not the bit
    EXPECT_EQ(i.Get(), 9);
    EXPECT_FALSE(i.Changed());

    KVCStringProperty s("a");
    s.TestAndClearChanged();
    // Copying a string from one without text gives "", and this copy marks the property changed.
    s.CopyFrom(KVCStringProperty()); // a property without text gives ""
    EXPECT_STREQ(s.Get(), "");
    EXPECT_TRUE(s.Changed());

    KVRangeProperty r(1.0f, 2.0f);
    // The clone keeps the CloneBit and comes out marked changed although the source's bit was
    // cleared.
    r.Flags.fetch_or(KVProperty::CloneBit);
    r.TestAndClearChanged();
    auto clone = r.Clone();
    EXPECT_EQ(clone->Flags.load(), KVProperty::CloneBit | KVProperty::ChangedBit | KVProperty::RangeType);
    EXPECT_EQ(static_cast<KVRangeProperty&>(*clone).Get(), r.Get());

    // Cloning a string without text gives a clone holding "".
    auto textClone = KVCStringProperty().Clone();
    EXPECT_STREQ(static_cast<KVCStringProperty&>(*textClone).Get(), "");
}

// ---- property tables ----

TEST(PropertyTable, LookupsAndTheInertProperty)
{
    AllKinds p;
    // An undescribed table has no entries, so any index gives the shared inert property.
    EXPECT_EQ(p.RawTable().Count(), 0); // before the class is described
    EXPECT_EQ(&p.RawTable().PropertyAt(0), &KVStaticPropertyTable::NullProperty);

    KVPropertyTable* t = p.GetPropertyTable();
    ASSERT_EQ(t->Count(), 6);
    EXPECT_EQ(&t->PropertyAt(0), &p.Frequency);
    EXPECT_EQ(&t->PropertyAt(5), &p.Notes);
    EXPECT_EQ(&t->PropertyNamed("File"), &p.File);
    EXPECT_EQ(t->IndexOf("Span"), 3);
    EXPECT_EQ(t->IndexOf("span"), -1);
    EXPECT_STREQ(t->InfoAt(2)->Name, "Steps");
    // The brace form gives Steps the abstract units.
    EXPECT_EQ(t->InfoAt(2)->Units, &KVUnits::Abstract);
    // InfoAt past the end gives nullptr, while PropertyAt gives the inert property.
    EXPECT_EQ(t->InfoAt(6), nullptr);

    // Negative, one-past-the-end and very large indices all give the inert property.
    for (int bad : {-1, 6, 1 << 30})
        EXPECT_EQ(&t->PropertyAt(bad), &KVStaticPropertyTable::NullProperty) << bad;
    EXPECT_EQ(&t->PropertyNamed("Nothing"), &KVStaticPropertyTable::NullProperty);

    // A write through one failed lookup does not reach the next.
    std::istringstream zero("0");
    t->PropertyAt(99).Read(zero);
    KVProperty& again = t->PropertyNamed("Nothing");
    // The inert property is a bool, flagged changed and holding true, and it writes as "1".
    EXPECT_EQ(again.Flags.load(), KVProperty::ChangedBit | KVProperty::BoolType);
    EXPECT_EQ(static_cast<KVBoolProperty&>(again).Get(), true);
    EXPECT_EQ(Text(again), "1");
}

TEST(PropertyTable, InstancesShareOneDescriptionAndFindTheirOwnProperties)
{
    AllKinds a;
    AllKinds b;
    KVPropertyTable* ta = a.GetPropertyTable();
    KVPropertyTable* tb = b.GetPropertyTable();
    // Each instance has its own table object, but both point at the same entry descriptions.
    EXPECT_NE(ta, tb);
    EXPECT_EQ(ta->InfoAt(0), tb->InfoAt(0));
    a.Frequency.Set(100.0);
    b.Frequency.Set(200.0);
    EXPECT_EQ(static_cast<KVDoubleProperty&>(ta->PropertyAt(0)).Get(), 100.0);
    EXPECT_EQ(static_cast<KVDoubleProperty&>(tb->PropertyAt(0)).Get(), 200.0);
    // A heap instance also maps index 4 to its own File member.
    auto c = std::make_unique<AllKinds>();
    EXPECT_EQ(&c->GetPropertyTable()->PropertyAt(4), &c->File);
}

TEST(PropertyTable, WrittenText)
{
    TwoDoubles two;
    EXPECT_EQ(Text(*two.GetPropertyTable()), "{ 440, 0.3 }");
    Bare bare;
    // An empty table writes its braces with two spaces between them, so "{  }".
    EXPECT_EQ(Text(*bare.GetPropertyTable()), "{  }");
    std::ostringstream os;
    // Streaming a processor writes its property table.
    os << bare;
    EXPECT_EQ(os.str(), "{  }");

    AllKinds all;
    all.GetPropertyTable();
    std::ostringstream ps;
    ps << all;
    // The eight-byte item ends with its own trailing space, hence two spaces before the closing
    // brace.
    EXPECT_EQ(ps.str(), "{ 440, 1, 16, 0.1 0.5, \"loop.wav\", 36 36 36 36 36 36 36 36  }");
}

TEST(PropertyTable, RoundTripOfEveryKindWithAwkwardText)
{
    AllKinds a;
    a.GetPropertyTable();
    a.Frequency.Set(0.00001);
    a.On.Set(false);
    a.Steps.Set(-3);
    a.Span.Set(-1.5f, 2.25f);
    a.File.Set("a \"quoted\" {name}, with } and \\ in it");
    a.Notes.SetAll(KV8CharsProperty::Bytes{0, -1, 2, -3, 4, -5, 6, -128});
    std::ostringstream os;
    os << a;

    AllKinds b;
    b.GetPropertyTable();
    // " next" is appended to show that reading stops just after the closing brace.
    std::istringstream is(os.str() + " next");
    is >> b;
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(b.Frequency.Get(), 0.00001);
    EXPECT_EQ(b.On.Get(), false);
    EXPECT_EQ(b.Steps.Get(), -3);
    EXPECT_EQ(b.Span.Get(), a.Span.Get());
    EXPECT_STREQ(b.File.Get(), a.File.Get());
    EXPECT_EQ(b.Notes.Get(), a.Notes.Get());
    std::string rest;
    is >> rest;
    EXPECT_EQ(rest, "next");

    std::ostringstream again;
    again << b;
    // Writing the read-back instance reproduces the first text exactly.
    EXPECT_EQ(again.str(), os.str());
}

TEST(PropertyTable, ReadingByPosition)
{
    struct Case
    {
        const char* Input;
        bool Fails;
        int X, Y, Z;
        bool XMarked, YMarked, ZMarked;
        const char* Rest; // what the stream holds afterwards
    };
    // Values fill X, Y and Z in order; extra items, even quoted strings holding braces, are
    // skipped, and a trailing comma is accepted. A wrong opener or separator, a bad item or an
    // early end fails, but values already read stay and are marked; a bad item is marked too,
    // since Read marks on failure.
    const Case cases[] = {
        {"{ 10 } r", false, 10, 2, 3, true, false, false, "r"},
        {"{ 10, 20, 30 } r", false, 10, 20, 30, true, true, true, "r"},
        {"{10,20,30,40} r", false, 10, 20, 30, true, true, true, "r"},
        {"{ 10, 20, 30, \"}\", \"a\\\"}\" } r", false, 10, 20, 30, true, true, true, "r"},
        {"{} r", false, 1, 2, 3, false, false, false, "r"},
        {"{ 10, } r", false, 10, 2, 3, true, false, false, "r"},
        {"( 10, 20 } r", true, 1, 2, 3, false, false, false, ""},
        {"{ 10; 20 } r", true, 10, 2, 3, true, false, false, ""},
        {"{ 10, x, 30 } r", true, 10, 2, 3, true, true, false, ""},
        {"{ 10, 20", true, 10, 20, 3, true, true, false, ""},
        {"{ 10, 20, 30, 40", true, 10, 20, 30, true, true, true, ""},
        {"{ 10, 20, 30, \"} r", true, 10, 20, 30, true, true, true, ""},
        {"", true, 1, 2, 3, false, false, false, ""},
    };
    for (const Case& c : cases) {
        ThreeInts p;
        p.GetPropertyTable();
        p.ClearBits();
        std::istringstream is(c.Input);
        is >> p;
        EXPECT_EQ(is.fail(), c.Fails) << c.Input;
        EXPECT_EQ(p.X.Get(), c.X) << c.Input;
        EXPECT_EQ(p.Y.Get(), c.Y) << c.Input;
        EXPECT_EQ(p.Z.Get(), c.Z) << c.Input;
        EXPECT_EQ(p.X.Changed(), c.XMarked) << c.Input;
        EXPECT_EQ(p.Y.Changed(), c.YMarked) << c.Input;
        EXPECT_EQ(p.Z.Changed(), c.ZMarked) << c.Input;
        // The rest of the stream is compared only after a successful read.
        if (!c.Fails) {
            std::string rest;
            is >> rest;
            EXPECT_EQ(rest, c.Rest) << c.Input;
        }
    }
}

TEST(PropertyTable, ReadingIntoATableWithoutProperties)
{
    Bare bare;
    // A table with no properties skips every item, including a quoted "}", and stops after its own
    // closing brace.
    std::istringstream is("{ 1, \"}\", 3 } tail");
    is >> bare;
    ASSERT_FALSE(is.fail());
    std::string rest;
    is >> rest;
    EXPECT_EQ(rest, "tail");
}

// ---- presets ----

TEST(Preset, CaptureRestoreAndTheChangedBits)
{
    ThreeInts p;
    // The preset is tied to this table and holds no values until Capture.
    KVPreset preset(p.GetPropertyTable());
    EXPECT_FALSE(preset.HasValues());
    EXPECT_EQ(Text(preset), "{  }");

    preset.Capture();
    ASSERT_TRUE(preset.HasValues());
    EXPECT_EQ(Text(preset), "{ 1, 2, 3 }");
    // Kept to show that a second Capture reuses the same clone objects.
    const KVProperty* first = preset.ValueAt(0);

    p.X.Set(10);
    preset.Capture(); // copies into the same clones
    EXPECT_EQ(preset.ValueAt(0), first);
    EXPECT_EQ(Text(preset), "{ 10, 2, 3 }");

    p.X.Set(-1);
    p.Y.Set(-2);
    p.ClearBits();
    // Restore copies the captured values back into the table's properties.
    preset.Restore();
    EXPECT_EQ(p.X.Get(), 10);
    EXPECT_EQ(p.Y.Get(), 2);
    // A recall marks what it copies, so the processor derives its state again.
    EXPECT_TRUE(p.X.Changed());
    EXPECT_TRUE(p.Y.Changed());
    EXPECT_TRUE(p.Z.Changed());

    preset.Clear();
    EXPECT_FALSE(preset.HasValues());
    p.ClearBits();
    // With no values, Restore leaves every changed bit clear.
    preset.Restore(); // an empty preset changes nothing
    EXPECT_FALSE(p.X.Changed());
}

TEST(Preset, OverATableWithoutProperties)
{
    Bare bare;
    KVPreset preset(bare.GetPropertyTable());
    preset.Capture();
    EXPECT_TRUE(preset.HasValues()); // a snapshot of nothing is still a snapshot
    EXPECT_EQ(Text(preset), "{  }");
    KVPreset copy(bare.GetPropertyTable());
    // Assign copies the other preset's state and Swap exchanges the two.
    copy.Assign(preset);
    EXPECT_TRUE(copy.HasValues());
    copy.Clear();
    EXPECT_FALSE(copy.HasValues());
    copy.Swap(preset);
    EXPECT_TRUE(copy.HasValues());
    EXPECT_FALSE(preset.HasValues());
    copy.Swap(preset);
    // Over an empty table the preset skips both items and stops at its closing brace.
    std::istringstream is("{ 1, 2 } x");
    is >> preset;
    EXPECT_FALSE(is.fail());
    std::string rest;
    is >> rest;
    EXPECT_EQ(rest, "x");
}

TEST(Preset, Reading)
{
    struct Case
    {
        const char* Input;
        bool StartFilled; // the preset held {7, 8, 9} before
        bool Fails;
        const char* After; // the preset's text afterwards
    };
    // The table holds 1, 2, 3.
    const Case cases[] = {
        {"{}", true, false, "{  }"},
        {"{  }", true, false, "{  }"},
        {"{ 10 }", false, false, "{ 10, 2, 3 }"}, // filled from the table
        {"{ 10 }", true, false, "{ 10, 8, 9 }"},  // keeps its earlier values
        {"{ 10, 20, 30, 40, \"}\" }", false, false, "{ 10, 20, 30 }"},
        {"{ 10, }", false, false, "{ 10, 2, 3 }"},
        {"[ 10 ]", true, true, "{ 7, 8, 9 }"},
        {"{ 10 20 }", true, true, "{ 10, 8, 9 }"},
        {"{ 10, 20", true, true, "{ 10, 20, 9 }"},
        {"{", true, true, "{ 7, 8, 9 }"},
    };
    // Each case starts from a processor holding 1, 2, 3. Items fill the preset by position; an
    // empty preset takes the rest from the table, a filled one keeps its earlier values, and "{}"
    // empties it. A failure keeps what was read before it, and a wrong opener leaves the preset as
    // it was.
    for (const Case& c : cases) {
        ThreeInts p;
        KVPreset preset(p.GetPropertyTable());
        if (c.StartFilled) {
            std::istringstream fill("{ 7, 8, 9 }");
            fill >> preset;
        }
        std::istringstream is(c.Input);
        is >> preset;
        EXPECT_EQ(is.fail(), c.Fails) << c.Input;
        EXPECT_EQ(Text(preset), c.After) << c.Input;
        // The preset has values exactly when its text is not empty braces.
        EXPECT_EQ(preset.HasValues(), std::string(c.After) != "{  }") << c.Input;
        EXPECT_EQ(p.X.Get(), 1) << "reading a preset leaves the table alone";
    }
}

TEST(Preset, ReadingStopsAtItsClosingBrace)
{
    ThreeInts p;
    KVPreset a(p.GetPropertyTable());
    KVPreset b(p.GetPropertyTable());
    // Reading the first preset stops at its "}", leaving the comma and the second preset in the
    // stream.
    std::istringstream is("{ 4, 5, 6 }, { 7, 8, 9 }");
    is >> a;
    char comma = 0;
    is >> comma;
    is >> b;
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(comma, ',');
    EXPECT_EQ(Text(a), "{ 4, 5, 6 }");
    EXPECT_EQ(Text(b), "{ 7, 8, 9 }");
}

TEST(Preset, TextRoundTripWithEveryKind)
{
    AllKinds p;
    // A file name of brace, quote, backslash and comma checks escaping inside preset text.
    p.File.Set("}{\"\\,");
    KVPreset a(p.GetPropertyTable());
    a.Capture();
    KVPreset b(p.GetPropertyTable());
    std::istringstream is(Text(a));
    is >> b;
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(Text(b), Text(a));
}

} // namespace
