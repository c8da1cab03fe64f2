// The rows our reader shares with the dotenv npm package: both must read each text to the same pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include "config/dotenv.hpp"

namespace {

// These texts are all well formed; what the reader does with malformed lines is tested with the
// configuration.
TEST(DotenvPeer, QuotingAndCommentsReadAsTheNpmPackageReadsThem) {
  const std::vector<std::string> texts = {
      "A=plain",
      "B = spaced value   ",
      "C=value # comment",
      "D=value#no space before the hash",
      "E='single # not a comment'",
      "F=\"double \\n and \\r escapes\"",
      "G=\"first line\nsecond line\"",
      "H=`back ticks`",
      "I=",
      "J=\"\"",
      "export K=exported",
      "L: a colon and a space",
      "M=\"quoted\"   # a comment after the quote",
      "N='single \\n stays'",
      "O=\"with 'inner' quotes\"",
      "P=\"an escaped \\\" quote\"",
      "# a comment line\nQ=after the comment\n\n\nR=after blank lines",
      "S.T-U_v=dotted and dashed",
      "V=crlf\r\nW=next\r\n",
      "X=  \"spaces before the quote\"",
      "Y=\"a\\\\nb\"",
      "Z=\xe2\x82\xac uro \xc3\xbc" "n\xc3\xaf" "code",
      "   INDENTED=yes\n\tTABBED=yes",
      "LAST=no newline at the end",
      "QUOTE_INSIDE=it's",
      "BACKTICK_MULTI=`one\ntwo`",
  };

  // The texts hold quotes, backticks and line breaks that a command line would mangle, so they
  // travel in a JSON file and only its path is passed.
  const std::string input = testing::TempDir() + "dotenv_rows.json";
  // The unnamed stream closes at the end of this statement, so the file is complete before node
  // opens it.
  std::ofstream(input) << nlohmann::json(texts).dump();
  const auto answer = nlohmann::json::parse(test_peers::run_node(test_peers::peer_script("dotenv_parse.mjs") + " " + input));
  std::remove(input.c_str());
  // Answers are paired with texts by position, so a differing count would make the comparison
  // below meaningless.
  ASSERT_EQ(answer.size(), texts.size());

  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    auto parsed = app::dotenv::parse(texts[i]);
    EXPECT_FALSE(parsed.malformed_line);
    // The package's answer is a JSON object without a meaningful order, so our ordered pairs are
    // turned into a map before comparing.
    std::map<std::string, std::string> ours(parsed.pairs.begin(), parsed.pairs.end());
    const auto theirs = answer[i].get<std::map<std::string, std::string>>();
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
