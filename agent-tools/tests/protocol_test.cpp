/*
 * Compares serialized tool results byte for byte with what Python's json module writes for the
 * same texts. Each text goes to the script as one hex line and comes back as two, first with
 * isError false and then true, so the reading loop must check text_result before error_result. Hex
 * keeps newlines and NUL from breaking this line-based exchange.
 */
#include <agent_tools/protocol.hpp>

#include <gtest/gtest.h>
#include <python_oracle.hpp>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace agent_tools::protocol {
namespace {

// Lowercase, high digit first, as Python's bytes.hex() prints. The unsigned byte matters: a
// negative char would index before the table.
std::string hex(std::string_view bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Texts with what a JSON writer has to get right: control characters, quotes,
// backslashes, DEL, accented letters, characters beyond the basic plane.
std::string random_text(std::mt19937& random) {
  // NUL is built by count because a "\0" literal would convert to an empty string. Multi-byte
  // characters are whole pieces, so every mix decodes as UTF-8.
  static const std::vector<std::string> kPieces = {
      "a", "Z", " ", "\"", "\\", "/", "\n", "\r", "\t", "\b", "\f", std::string(1, '\0'), "\x01", "\x1f", "\x7f",
      "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "'", "<", "&"};
  std::string text;
  for (std::uint32_t n = random() % 12; n > 0; --n) text += kPieces[random() % kPieces.size()];
  return text;
}

TEST(ToolResultTest, EnvelopesMatchPythonsSortedCompactJson) {
  // A fixed seed gives the same texts on each run.
  std::mt19937 random(20261214);
  std::vector<std::string> texts{""};
  for (int i = 0; i < 200; ++i) texts.push_back(random_text(random));

  std::string input;
  // The x keeps an empty text's line from being blank; the script drops it.
  for (const std::string& text : texts) input += 'x' + hex(text) + '\n';
  const std::string output = test_peers::run_python(
      "import json,sys\n"
      "for line in open(sys.argv[1]):\n"
      "  t=bytes.fromhex(line.strip()[1:]).decode('utf-8')\n"
      "  for e in (False, True):\n"
      "    d={'content':[{'type':'text','text':t}],'isError':e}\n"
      "    print(json.dumps(d,sort_keys=True,separators=(',',':'),ensure_ascii=False).encode('utf-8').hex())\n",
      input);

  std::istringstream lines(output);
  std::string expected;
  for (const std::string& text : texts) {
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(hex(serialize(text_result(text))), expected) << serialize(text_result(text));
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(hex(serialize(error_result(text))), expected) << serialize(error_result(text));
  }
}

TEST(ToolResultTest, EmptyTextAndKeyOrder) {
  EXPECT_EQ(serialize(text_result("")), R"({"content":[{"text":"","type":"text"}],"isError":false})");
  EXPECT_EQ(serialize(error_result("no")), R"({"content":[{"text":"no","type":"text"}],"isError":true})");
}

}  // namespace
}  // namespace agent_tools::protocol
