/*
 * Checks how a processor class describes its properties once, through a function-local static
 * ClassInfo passed to DescribeProperties as either a builder lambda or a brace list, and how each
 * instance then gets a table that maps those shared names to its own members. The tests look names
 * up, write the table as brace text and read it back by position, including into a second instance
 * after the first is gone. They also check that a description listing a property outside the
 * describing instance, or measured against another instance, throws std::logic_error and leaves
 * the ClassInfo unbuilt and empty so a later sound build can still succeed.
 */
#include "patch/processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Renders a table through its stream operator, giving text such as "{ 440, 1 }" for two doubles.
std::string Text(KVPropertyTable& t)
{
    std::ostringstream os;
    os << t;
    return os.str();
}

// Collects InfoAt(i)->Name for i from 0 to Count()-1, so the vector keeps the table's order.
std::vector<std::string> NamesOf(const KVPropertyTable& t)
{
    std::vector<std::string> names;
    for (int i = 0; i < t.Count(); ++i)
        names.push_back(t.InfoAt(i)->Name);
    return names;
}

// Ten harmonic amplitudes 1, 1/2, ... 1/10 after a fundamental; the names are made when the table is
// first built, and the builder's own strings are gone right after.
class Harmonics : public KVSignalProcessor
{
public:
    Harmonics() : KVSignalProcessor(nullptr, 0, 1)
    {
        // Store sets each amplitude; i=2 gives 1.0/3, written later as 0.333333.
        for (int i = 0; i < 10; ++i)
            Amp[i].Store(1.0 / (i + 1));
    }
    void Process() override {}
    KVPropertyTable* GetPropertyTable() override
    {
        // The static ClassInfo is shared by every Harmonics, so the lambda runs only on the first
        // call and Builds counts those runs.
        static KVStaticPropertyTable::ClassInfo info;
        return DescribeProperties(info, *this, [this](KVPropertyList& list) {
            ++Builds;
            list.Add("Frequency", Frequency);
            for (int i = 0; i < 10; ++i)
                list.Add(KVFormatName("Amp_%d", i), Amp[i]);
        });
    }
    KVDoubleProperty Amp[10];
    KVDoubleProperty Frequency{440.0};
    // Counts builder runs across all instances; the first test resets it before it starts.
    static inline int Builds = 0;
};

// A mixer of four channels: a master gain, then each channel's gain and pan, interleaved.
class Mixer4 : public KVSignalProcessor
{
public:
    Mixer4() : KVSignalProcessor(nullptr, 4, 2) {}
    void Process() override {}
    KVPropertyTable* GetPropertyTable() override
    {
        // One static description shared by every Mixer4, built on the first call like the one
        // above.
        static KVStaticPropertyTable::ClassInfo info;
        return DescribeProperties(info, *this, [this](KVPropertyList& list) {
            list.Add("MasterGain", MasterGain);
            for (int i = 0; i < 4; ++i)
                list.Add(KVFormatName("Gain_%d", i + 1), Gain[i]).Add(KVFormatName("Pan_%d", i + 1), Pan[i]);
        });
    }
    KVDoubleProperty MasterGain{1.0};
    KVDoubleProperty Gain[4];
    KVDoubleProperty Pan[4];
};

} // namespace

TEST(ClassDescription, FormattedNamesAreBuiltOnceLookedUpAndWritten)
{
    Harmonics::Builds = 0;
    auto first = std::make_unique<Harmonics>();
    KVPropertyTable* table = first->GetPropertyTable();
    // The second call must reuse the description; Builds is checked later to stay at 1.
    first->GetPropertyTable();
    ASSERT_EQ(table->Count(), 11);
    EXPECT_EQ(NamesOf(*table), (std::vector<std::string>{"Frequency", "Amp_0", "Amp_1", "Amp_2", "Amp_3", "Amp_4",
                                                         "Amp_5", "Amp_6", "Amp_7", "Amp_8", "Amp_9"}));
    // PropertyNamed returns a reference to this instance's member, so addresses can be compared.
    EXPECT_EQ(&table->PropertyNamed("Amp_7"), &first->Amp[7]);
    EXPECT_EQ(&table->PropertyNamed("Frequency"), &first->Frequency);
    EXPECT_EQ(table->IndexOf("Amp_9"), 10);
    // Lookups match whole names only: "Amp_10" gives -1 and the prefix "Amp_" gives the shared
    // inert property.
    EXPECT_EQ(table->IndexOf("Amp_10"), -1);
    EXPECT_EQ(&table->PropertyNamed("Amp_"), &KVStaticPropertyTable::NullProperty);
    // Doubles are written with six significant digits, so 1/3 shows as 0.333333 and 1/7 as
    // 0.142857.
    EXPECT_EQ(Text(*table), "{ 440, 1, 0.5, 0.333333, 0.25, 0.2, 0.166667, 0.142857, 0.125, 0.111111, 0.1 }");

    // A second instance shares the description, built once, whose names outlive the first instance.
    first->Amp[3].Set(0.75);
    // The text is taken before the first instance is destroyed; it now holds 0.75 at Amp_3.
    const std::string text = Text(*table);
    first.reset();
    Harmonics second;
    std::istringstream is(text);
    is >> second;
    EXPECT_FALSE(is.fail());
    // Still one build, although two instances have asked for their table.
    EXPECT_EQ(Harmonics::Builds, 1);
    EXPECT_EQ(second.Amp[3].Get(), 0.75);
    EXPECT_EQ(second.GetPropertyTable()->PropertyNamed("Amp_3").TypeCodeOf(), KVProperty::DoubleType);
    // Frequency is entry 0, so Amp_3 is entry 4; the name comes from the description built for the
    // destroyed instance.
    EXPECT_STREQ(second.GetPropertyTable()->InfoAt(4)->Name, "Amp_3");
}

TEST(ClassDescription, InterleavedChannelNamesKeepTheirOrderAndFindTheirMembers)
{
    Mixer4 mixer;
    KVPropertyTable* table = mixer.GetPropertyTable();
    EXPECT_EQ(NamesOf(*table), (std::vector<std::string>{"MasterGain", "Gain_1", "Pan_1", "Gain_2", "Pan_2", "Gain_3",
                                                         "Pan_3", "Gain_4", "Pan_4"}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(&table->PropertyAt(1 + 2 * i), &mixer.Gain[i]) << i;
        EXPECT_EQ(&table->PropertyAt(2 + 2 * i), &mixer.Pan[i]) << i;
    }
    // Nine values by position: 0.5 goes to MasterGain, then Gain_1, Pan_1, Gain_2, Pan_2 (-0.5),
    // Gain_3 (3), and so on.
    std::istringstream is("{ 0.5, 1, -1, 2, -0.5, 3, 0, 4, 1 }");
    is >> *table;
    EXPECT_FALSE(is.fail());
    EXPECT_EQ(mixer.Gain[2].Get(), 3.0);
    EXPECT_EQ(mixer.Pan[1].Get(), -0.5);
    // Writing gives back the very text that was read.
    EXPECT_EQ(Text(*table), "{ 0.5, 1, -1, 2, -0.5, 3, 0, 4, 1 }");
}

TEST(ClassDescription, FormatNameFollowsItsFormat)
{
    // Names follow printf-style formatting, including %s arguments and negative numbers.
    EXPECT_EQ(KVFormatName("Amp_%d", 0), "Amp_0");
    EXPECT_EQ(KVFormatName("Gain_%d", 16), "Gain_16");
    EXPECT_EQ(KVFormatName("%s_%d", "Pan", -3), "Pan_-3");
    EXPECT_EQ(KVFormatName("%s", ""), "");
    // A 300-character argument comes back whole.
    EXPECT_EQ(KVFormatName("%s", std::string(300, 'x').c_str()).size(), 300u); // no fixed buffer
}

namespace {

// A property that lives in no instance, used to check that such a property is refused.
KVDoubleProperty GlobalProperty;

// A processor whose description names one property the test chooses, through either checked form,
// and with either itself or another instance as the one that describes.
class Describer : public KVSignalProcessor
{
public:
    Describer() : KVSignalProcessor(nullptr, 0, 1) {}
    void Process() override {}

    // Both forms list Level, Extra and Steps in that order, so the caller's extra property is
    // always table entry 1; builder picks the lambda form.
    KVPropertyTable* Describe(KVStaticPropertyTable::ClassInfo& info, KVProperty& extra, bool builder,
                              const Describer* self = nullptr)
    {
        // Passing another instance as self makes the description be measured against it rather
        // than this one.
        const Describer& who = self ? *self : *this;
        if (builder)
            return DescribeProperties(info, who, [&](KVPropertyList& list) {
                list.Add("Level", Level).Add("Extra", extra).Add("Steps", Steps);
            });
        return DescribeProperties(info, who, {{"Level", Level}, {"Extra", extra}, {"Steps", Steps}});
    }

    KVDoubleProperty Level{0.5};
    KVIntProperty Steps{16};
    KVBoolProperty Last;
};

} // namespace

TEST(ClassDescription, APropertyOutsideTheInstanceIsRefusedAtTheFirstBuild)
{
    // In an array, pair[1].Level lies just past pair[0], so it is outside the describing instance.
    Describer pair[2];
    auto heap = std::make_unique<KVDoubleProperty>(1.0);
    KVDoubleProperty local;
    struct Case
    {
        const char* What;
        KVProperty* Extra;
    };
    const Case cases[] = {
        {"the next instance's member", &pair[1].Level},
        {"a global", &GlobalProperty},
        {"the shared inert property", &KVStaticPropertyTable::NullProperty},
        {"a heap object", heap.get()},
        {"a local", &local},
    };
    // Every case is tried with the brace form and then with the builder form.
    for (bool builder : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (builder ? ", builder" : ", braces"));
            // A fresh ClassInfo per case, so each attempt is a first build.
            KVStaticPropertyTable::ClassInfo info;
            try {
                pair[0].Describe(info, *c.Extra, builder);
                ADD_FAILURE() << "accepted";
            } catch (const std::logic_error& e) {
                const std::string message = e.what();
                // The message names the class and the offending entry with its index.
                EXPECT_NE(message.find("Describer"), std::string::npos) << message;
                EXPECT_NE(message.find("\"Extra\" (table entry 1)"), std::string::npos) << message;
            }
            // Nothing of the refused build is kept: the same description still takes a sound one.
            EXPECT_FALSE(info.Built);
            EXPECT_TRUE(info.Properties.empty());
            // The same ClassInfo then accepts a description whose extra property is a member of
            // pair[0].
            KVPropertyTable* table = pair[0].Describe(info, pair[0].Last, builder);
            ASSERT_EQ(table->Count(), 3);
            EXPECT_EQ(&table->PropertyAt(1), &pair[0].Last);
            EXPECT_STREQ(table->InfoAt(1)->Name, "Extra");
        }
    }
}

TEST(ClassDescription, ADescriptionMeasuredOnAnotherInstanceIsRefused)
{
    Describer a, b;
    for (bool builder : {false, true}) {
        KVStaticPropertyTable::ClassInfo info;
        // The properties belong to a, but the description is measured on b, so the build throws in
        // both forms.
        EXPECT_THROW(a.Describe(info, a.Last, builder, &b), std::logic_error);
        EXPECT_FALSE(info.Built);
    }
}

TEST(ClassDescription, TheFixedFormWithoutTheInstanceStillBuildsAndOwnsItsNames)
{
    class Old : public KVSignalProcessor
    {
    public:
        Old() : KVSignalProcessor(nullptr, 0, 1) {}
        void Process() override {}
        KVPropertyTable* Describe(KVStaticPropertyTable::ClassInfo& info, const char* a, const char* b)
        {
            // This form passes no instance to DescribeProperties, and the names come from the
            // caller's strings.
            return DescribeProperties(info, {{a, A}, {b, B}});
        }
        KVIntProperty A{1};
        KVIntProperty B{2};
    } old;
    KVStaticPropertyTable::ClassInfo info;
    std::string a = "Alpha";
    std::string b = "Beta";
    KVPropertyTable* table = old.Describe(info, a.c_str(), b.c_str());
    // The caller's strings change and are released right after the build; the table must still
    // show the first names.
    a.assign(40, 'x'); // the caller's strings change and go: the description keeps its copies
    b.clear();
    b.shrink_to_fit();
    EXPECT_EQ(NamesOf(*table), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(&table->PropertyNamed("Beta"), &old.B);
    EXPECT_EQ(Text(*table), "{ 1, 2 }");
}
