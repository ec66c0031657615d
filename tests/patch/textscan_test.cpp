#include "patch/contraption.h"
#include "patch/maker.h"
#include "patch/properties.h"
#include "patch/splinepath.h"
#include "patch/textscan.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

// Every reader takes the same six characters as white space: a text that one of them reads, the others
// read alike, whichever of the six separates its parts.
TEST(TextScan, EveryReaderSkipsTheSameWhiteSpace)
{
    auto reference = std::make_unique<KVTrigSplinePath>(256);
    ASSERT_TRUE(reference->SetPath("0,0, 1,0, 1,1"));
    for (char blank : std::string(" \t\n\r\v\f")) {
        const std::string b(1, blank);
        SCOPED_TRACE(static_cast<int>(blank));
        EXPECT_TRUE(KVText::IsBlank(blank));

        KVIntProperty number;
        std::istringstream numberText(b + b + "42");
        number.Read(numberText);
        EXPECT_FALSE(numberText.fail());
        EXPECT_EQ(number.Get(), 42);

        std::istringstream record(b + "Osc_2" + b + "{");
        std::string token;
        ASSERT_TRUE(TContraptionFactory::ReadToken(record, token));
        EXPECT_EQ(token, "Osc_2");
        EXPECT_EQ(record.peek(), blank); // the blank that ends a bare token stays

        // A name holding the blank is quoted, so that it reads back whole.
        std::ostringstream written;
        WriteNameToken(written, "My" + b + "Osc");
        EXPECT_EQ(written.str(), "\"My" + b + "Osc\"");

        auto path = std::make_unique<KVTrigSplinePath>(256);
        ASSERT_TRUE(path->SetPath(b + "0," + b + "0," + b + "1,0,1" + b + ",1" + b));
        for (int i = 0; i <= 256; ++i)
            ASSERT_EQ(path->X[i], reference->X[i]) << i;
    }
}

TEST(TextScan, OtherCharactersAndTheEndAreNotWhiteSpace)
{
    for (int c : std::initializer_list<int>{0, 'x', ',', '"', 0x1c, 0x7f, static_cast<char>(0xa0), 0x85,
                  std::char_traits<char>::eof()})
        EXPECT_FALSE(KVText::IsBlank(c)) << c;
    EXPECT_TRUE(KVText::AllBlank(""));
    EXPECT_TRUE(KVText::AllBlank(" \t\r\n\v\f"));
    EXPECT_FALSE(KVText::AllBlank("  ,"));
}

TEST(TextScan, PeekAtTheEndSetsOnlyTheEndAndSkippingToItFails)
{
    std::istringstream is("7");
    EXPECT_EQ(KVText::Peek(is), '7');
    EXPECT_TRUE(is.good());
    is.get();
    EXPECT_EQ(KVText::Peek(is), std::char_traits<char>::eof());
    EXPECT_EQ(KVText::Peek(is), std::char_traits<char>::eof()); // again: still only the end
    EXPECT_TRUE(is.eof());
    EXPECT_FALSE(is.fail());

    std::istringstream blanks(" \n\t");
    EXPECT_FALSE(KVText::SkipBlanks(blanks));
    EXPECT_TRUE(blanks.fail());
    std::istringstream word("\v\fword");
    EXPECT_TRUE(KVText::SkipBlanks(word));
    EXPECT_EQ(word.get(), 'w');
}
