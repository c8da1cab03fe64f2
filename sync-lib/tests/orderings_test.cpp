// The fixed orders: the case-insensitive text order against python3's str.lower, number
// group keys against python3's shortest repr, and the stable list sorts.
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <python_oracle.hpp>
#include "sync_lib/group_engine.hpp"
#include "sync_lib/orderings.hpp"

namespace sync_lib::orderings {
namespace {

// Bytes are taken as unsigned, because a negative char would not print as two digits. Hex also
// carries the spaces in the test texts through the line-based input, where strip() would remove
// them.
std::string hex(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

TEST(OrderingsTest, CaseInsensitiveOrderAgreesWithPythonLower) {
  // Characters whose lower-casing is special (final sigma, dotted I, sharp s, Kelvin
  // sign, title-case digraph, Cherokee) and plain ones, all older than both Unicode
  // versions in play.
  const std::vector<std::string> pieces = {"a",  "B", "z",  "Z", "Σ", "σ", "ς", "İ", "I", "ı", "i̇", "ß",
                                           "ẞ", "ss", "K", "k", "ǅ", "Ǆ", "Ꭰ", "ꭰ", "Å", "é", "É", "😀",
                                           " ",  "0", "ﬀ", "Ω", "ω", "Ⅻ", "ⅻ", "Ａ"};
  // The fixed seed gives the same texts on every run, so a mismatch can be reproduced.
  std::mt19937 random(61);
  std::vector<std::string> texts;
  std::ostringstream input;
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (auto n = random() % 5; n > 0; --n) text += pieces[random() % pieces.size()];
    // An empty text has no hex digits, so it is sent as a dash, which the script turns back into
    // an empty string.
    input << (text.empty() ? "-" : hex(text)) << '\n';
    texts.push_back(std::move(text));
  }
  // The script prints positions, not texts, sorted by the UTF-8 bytes of the lowered text.
  // Python's sort is stable, so equal keys stay in input order.
  const std::string output = test_peers::run_python(
      "import sys\n"
      "texts = [bytes.fromhex(l.strip()).decode() if l.strip() != '-' else '' for l in open(sys.argv[1])]\n"
      "for i in sorted(range(len(texts)), key=lambda i: texts[i].lower().encode()): print(i)\n",
      input.str());
  std::vector<std::size_t> expected;
  std::istringstream lines(output);
  for (std::size_t index; lines >> index;) expected.push_back(index);

  // Positions are sorted here too. With at most four pieces a text, many texts are equal or differ
  // only in case, and comparing positions shows whether such ties kept their order.
  std::vector<std::size_t> order(texts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  stable_sort_by_key(order, [&](std::size_t i) { return case_insensitive_key(texts[i]); }, std::less<>{});
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(case_insensitive_less("apple", "Banana"));
  EXPECT_TRUE(case_insensitive_less("ab", "ABC")) << "a prefix first";
  // Texts that differ only in case have equal keys, so neither is less than the other.
  EXPECT_FALSE(case_insensitive_less("Apple", "apple"));
}

TEST(OrderingsTest, NumberKeysAgreeWithPythonShortestRepr) {
  std::mt19937_64 random(1015);
  std::vector<double> values = {0.0,   -0.0,  3.0,   -12.0, 2.5,    0.001, 1e15,   -1e15, 999999999999999.0,
                                1e-7,  1e22,  1e300, 5e-324, 0.1,   1.0 / 3, 123456789012345678.0,
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::min()};
  while (values.size() < 3000) {
    double value;
    // The branch follows the current size, so a value rejected as not finite is drawn again in the
    // same branch. The others give eighths from -125000 to 124999.875, thousandths below 100, and
    // 53-bit whole numbers scaled by up to 2^39.
    switch (values.size() % 4) {
      case 0: value = std::bit_cast<double>(random()); break;  // any exponent
      case 1: value = static_cast<double>(static_cast<std::int64_t>(random() % 2'000'000) - 1'000'000) / 8; break;
      case 2: value = static_cast<double>(random() % 100000) / 1000.0; break;
      default: value = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 40)); break;
    }
    if (std::isfinite(value)) values.push_back(value);
  }
  std::ostringstream input;
  // The bits are sent as 16 hex digits, so no decimal conversion on the way can change the value.
  for (const double value : values) input << fmt::format("{:016x}\n", std::bit_cast<std::uint64_t>(value));
  // Whole numbers below 1e15 in size are printed as integers, which turns -0.0 into 0. The rest
  // are written without an exponent and lose trailing zeros, so 1e-7 becomes 0.0000001.
  const std::string output = test_peers::run_python(
      "import sys, struct\n"
      "from decimal import Decimal\n"
      "for line in open(sys.argv[1]):\n"
      "  x = struct.unpack('>d', bytes.fromhex(line.strip()))[0]\n"
      "  if x.is_integer() and abs(x) < 1e15: print(int(x)); continue\n"
      "  s = format(Decimal(repr(x)), 'f')\n"
      "  if '.' in s: s = s.rstrip('0').rstrip('.')\n"
      "  print(s)\n",
      input.str());
  std::istringstream lines(output);
  std::string expected;
  for (const double value : values) {
    // The script prints one line per value in input order, so the two lists are walked together
    // and a missing line ends the test.
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(group_engine::number_key(value), expected) << fmt::format("{:a}", value);
  }
}

TEST(OrderingsTest, ListsSortStablyByTheirKeys) {
  // The empty label sorts first. "Alpha" and "alpha" have equal keys and stay in list order, 2
  // before 3, and "beta" follows both.
  std::vector<SelectOption> options = {{"1", "beta", "c"}, {"2", "Alpha", "c"}, {"3", "alpha", "c"}, {"4", "", "c"}};
  sort_options_by_label(options);
  std::vector<std::string> ids;
  for (const auto& option : options) ids.push_back(option.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "2", "3", "1"}));

  // A plain less-than is false for NaN in both directions, which is no valid sort order beside
  // real numbers, so these keys need a place of their own. Negative infinity is an ordinary
  // smallest key.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<op_schema::DatasourceEntity> datasources;
  for (const auto& [id, key] : std::vector<std::pair<std::string, double>>{
           {"a", 2.0}, {"b", nan}, {"c", 0.5}, {"d", 1.0}, {"e", nan}, {"f", 0.5}, {"g", -INFINITY}}) {
    op_schema::DatasourceEntity datasource;
    datasource.id = id;
    datasource.order_key = key;
    datasources.push_back(datasource);
  }
  sort_datasources(datasources);
  ids.clear();
  for (const auto& datasource : datasources) ids.push_back(datasource.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"g", "c", "f", "d", "a", "b", "e"})) << "NaN keys last, in read order";

  std::vector<op_schema::Document> trash;
  for (const auto& [id, at] : std::vector<std::pair<std::string, std::int64_t>>{
           {"a", 5}, {"b", 9}, {"c", 5}, {"d", -1}, {"e", 9}}) {
    op_schema::Document document;
    document.id = id;
    document.trashed_at = at;
    trash.push_back(document);
  }
  // The latest time comes first: 9 for b and e, 5 for a and c, then -1. Ties still keep read
  // order, which reversing an ascending stable sort would not give.
  sort_trash(trash);
  ids.clear();
  for (const auto& document : trash) ids.push_back(document.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "e", "a", "c", "d"}));
}

}  // namespace
}  // namespace sync_lib::orderings
