/*
 * Checks percent-encoding and decoding against tables of exact bytes, then chains the two to show
 * that decoding gives back what was encoded.
 */
#include <base/url.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PercentEncode, KeepsUnreservedBytesAndEscapesEveryOther) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.sig-_~", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.sig-_~"},
      // What could change a URL's structure: a new parameter, a fragment, a path, an escape.
      {"a&v=9#x/y?z%", "a%26v%3D9%23x%2Fy%3Fz%25"},
      {"a b+c", "a%20b%2Bc"},
      {"é", "%C3%A9"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::percent_encode(c.in), c.out) << c.in;
}

// Hex digits are read in either case, and a plus sign becomes a space only when the flag asks for
// it.
TEST(PercentDecode, UndoesEncodingAndKeepsBrokenEscapes) {
  struct Case {
    std::string in;
    bool plus_is_space;
    std::string out;
  };
  const Case cases[] = {
      {"a%26v%3D9%23x%2Fy%3Fz%25", false, "a&v=9#x/y?z%"},
      {"%c3%A9", false, "é"},
      {"a+b%2B", false, "a+b+"},
      {"a+b%2B", true, "a b+"},
      // Not an escape: kept byte for byte.
      {"%", false, "%"},
      {"%4", false, "%4"},
      {"%zz%4g", false, "%zz%4g"},
      {"x%41", false, "xA"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::percent_decode(c.in, c.plus_is_space), c.out) << c.in;
  // The explicit length 5 keeps the leading NUL in the string. The round trip holds however plus
  // is read, because a space is encoded as %20 and a plus as %2B.
  for (const std::string& text : {std::string(), std::string("a b"), std::string("\0\xff/é", 5)}) {
    EXPECT_EQ(base::percent_decode(base::percent_encode(text)), text);
  }
}

}  // namespace
