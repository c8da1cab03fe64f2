// Segmentation against the Unicode conformance files (Debian's unicode-data), and the cases the inputs rely on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/segmentation.hpp"
#include "base/utf8.hpp"

namespace base {
namespace {

// One line of a break test file: "÷ 0020 × 0308 ÷ # comment". Returns the text and its expected boundaries.
struct Sample {
  std::string text;
  std::vector<std::size_t> boundaries;
  std::string line;
};

std::vector<Sample> read_break_test(const std::string& path) {
  std::ifstream in(path);
  std::vector<Sample> samples;
  for (std::string line; std::getline(in, line);) {
    auto data = line.substr(0, line.find('#'));
    if (data.find_first_not_of(" \t") == std::string::npos) continue;
    Sample s;
    s.line = line;
    std::istringstream tokens(data);
    for (std::string token; tokens >> token;) {
      if (token == "\xC3\xB7") {  // ÷: a boundary here
        s.boundaries.push_back(s.text.size());
      } else if (token != "\xC3\x97") {  // ×: none
        utf8::append(s.text, static_cast<char32_t>(std::stoul(token, nullptr, 16)));
      }
    }
    samples.push_back(std::move(s));
  }
  return samples;
}

void check_conformance(const std::string& file, std::vector<std::size_t> (*segment)(std::string_view)) {
  const std::string path = "/usr/share/unicode/auxiliary/" + file;
  auto samples = read_break_test(path);
  ASSERT_GT(samples.size(), 500u) << "missing or short " << path << " (the unicode-data package)";
  int failures = 0;
  for (const auto& s : samples) {
    // Lone surrogates cannot be written as UTF-8; those lines test UTF-16 only.
    if (!utf8::is_valid(s.text)) continue;
    if (segment(s.text) != s.boundaries && ++failures <= 10) ADD_FAILURE() << file << ": " << s.line;
  }
  EXPECT_EQ(failures, 0);
}

TEST(Segmentation, GraphemesFollowTheConformanceFile) {
  check_conformance("GraphemeBreakTest.txt", segmentation::grapheme_boundaries);
}

TEST(Segmentation, WordsFollowTheConformanceFile) {
  check_conformance("WordBreakTest.txt", segmentation::word_boundaries);
}

TEST(Segmentation, ClustersAreWholeCharactersInBytes) {
  struct Case {
    std::string text;
    std::vector<std::string> clusters;
  };
  const Case cases[] = {
      {"", {}},
      {"e\xCC\x81x", {"e\xCC\x81", "x"}},                                            // e + combining acute
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!", {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "!"}},  // a flag
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"}},  // ZWJ
      {"\r\n", {"\r\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(segmentation::graphemes(c.text), c.clusters) << c.text;
  EXPECT_EQ(segmentation::word_boundaries("one  two"), (std::vector<std::size_t>{0, 3, 5, 8}));
}

}  // namespace
}  // namespace base
