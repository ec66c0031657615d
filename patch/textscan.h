// Character scanning shared by every reader of our texts (property values, contraption records, path
// texts, documents), so that all of them agree on what white space is and on how the end of a stream
// is seen.
#pragma once

#include <algorithm>
#include <istream>
#include <streambuf>
#include <string_view>

namespace KVText {

// White space as the C library's "C" locale has it: blank, tab, line feed, carriage return, vertical
// tab and form feed. Takes a char or a stream's int; the end-of-file value is not white space.
constexpr bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// True when the text is empty or white space only.
inline bool AllBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return IsBlank(c); });
}

// The next character without taking it, through the buffer: a stream's own peek fails the stream when
// it is called again after the end, which would turn a token or number at the very end into an error.
// At the end only the end-of-file state is set.
inline int Peek(std::istream& is)
{
    std::streambuf* buf = is.rdbuf();
    const int c = buf ? buf->sgetc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof())
        is.setstate(std::ios::eofbit);
    return c;
}

// Takes white space up to the next character, which stays in the stream. At the end of the stream the
// stream fails and the result is false.
inline bool SkipBlanks(std::istream& is)
{
    for (;;) {
        const int c = Peek(is);
        if (c == std::char_traits<char>::eof()) {
            is.setstate(std::ios::failbit | std::ios::eofbit);
            return false;
        }
        if (!IsBlank(c))
            return true;
        is.rdbuf()->sbumpc();
    }
}

} // namespace KVText
