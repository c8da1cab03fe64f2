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

}  // namespace
