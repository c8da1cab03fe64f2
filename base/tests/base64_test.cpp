#include <base/base64.hpp>

#include <gtest/gtest.h>
#include <python_oracle.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>
#include <string>
#include <unistd.h>

namespace base {
namespace {

TEST(Base64Test, MatchesTheTestVectorsOfRfc4648) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64::encode(bytes), text);
    EXPECT_EQ(base64::decode(text), bytes) << text;
  }
  // The two characters past the letters and digits.
  EXPECT_EQ(base64::encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64::decode("+/8="), "\xfb\xff");
}

TEST(Base64Test, RefusesEverySpellingButTheCanonicalOne) {
  const std::pair<std::string, base64::DecodeError> cases[] = {
      {"Zg=", base64::DecodeError::Length},         // padding cut short
      {"Zg", base64::DecodeError::Length},          // padding missing
      {"Zm9vY", base64::DecodeError::Length},
      {"Zh==", base64::DecodeError::TrailingBits},  // 'h' leaves bits set that no byte fills
      {"Zm9=", base64::DecodeError::TrailingBits},
      {"Zg==Zg==", base64::DecodeError::Character},  // padding in the middle
      {"Z===", base64::DecodeError::Character},
      {"====", base64::DecodeError::Character},
      {"Zm=v", base64::DecodeError::Character},
      {"Zm9v\n", base64::DecodeError::Length},
      {"Zm 9", base64::DecodeError::Character},     // white space is not skipped
      {"Zm9-", base64::DecodeError::Character},     // the URL alphabet is another encoding
      {"Zm9_", base64::DecodeError::Character},
      {std::string("Zm\0v", 4), base64::DecodeError::Character},
      {"Zm\xC3\xA9", base64::DecodeError::Character},
  };
  for (const auto& [text, error] : cases) {
    auto decoded = base64::decode(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), error) << text;
  }
}

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

TEST(Base64Test, AgreesWithCoreutilsOnEveryLengthAndByte) {
  std::mt19937 random(7);
  const std::string path = testing::TempDir() + "base64_bytes_" + std::to_string(getpid());
  for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 57u, 58u, 59u, 1000u, 65537u}) {
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string theirs = run("base64 -w0 " + path);
    EXPECT_EQ(base64::encode(bytes), theirs) << length;
    EXPECT_EQ(base64::decode(theirs), bytes) << length;
  }
  std::remove(path.c_str());
}

TEST(Base64Test, CoreutilsAcceptsTextThatWeRefuse) {
  // coreutils ignores the trailing bits; one byte string has one spelling here.
  EXPECT_EQ(run("printf Zh== | base64 -d"), "f");
  EXPECT_FALSE(base64::decode("Zh==").has_value());
}

TEST(Base64UrlTest, AgreesWithPythonOnEveryLengthAndByte) {
  // Random bytes of every length up to three whole groups and a few longer, so that all
  // three tails (none, two and three characters) and every sextet value occur.
  std::mt19937 random(11);
  std::vector<std::string> inputs;
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 255u, 256u, 4097u}) {
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    inputs.push_back(std::move(bytes));
  }
  std::string lines;
  for (const auto& bytes : inputs) lines += base64::encode(bytes) + "\n";
  const std::string theirs = test_peers::run_python(R"(
import base64, sys
for line in open(sys.argv[1]).read().split("\n")[:-1]:
    print(base64.urlsafe_b64encode(base64.b64decode(line)).decode().rstrip("="))
)", lines);
  std::istringstream answers(theirs);
  for (const auto& bytes : inputs) {
    std::string expected;
    std::getline(answers, expected);
    EXPECT_EQ(base64url::encode(bytes), expected) << bytes.size();
    EXPECT_EQ(base64url::decode(expected), bytes) << bytes.size();
  }
  EXPECT_EQ(base64url::encode("\xfb\xff"), "-_8");
}

TEST(Base64UrlTest, RefusesPaddingTheOtherAlphabetAndImpossibleLengths) {
  const std::pair<std::string, base64url::DecodeError> cases[] = {
      {"a", base64url::DecodeError::Length},           // one character encodes no byte
      {"Zm9vY", base64url::DecodeError::Length},
      {"Zg==", base64url::DecodeError::Character},     // padding belongs to the other spelling
      {"Zm8=", base64url::DecodeError::Character},
      {"Zm9+", base64url::DecodeError::Character},     // the standard alphabet's characters
      {"Zm9/", base64url::DecodeError::Character},
      {"Zm 9", base64url::DecodeError::Character},
      {"Zh", base64url::DecodeError::TrailingBits},    // 'h' leaves bits set that no byte fills
      {"-_9", base64url::DecodeError::TrailingBits},
  };
  for (const auto& [text, error] : cases) {
    auto decoded = base64url::decode(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), error) << text;
  }
  EXPECT_EQ(base64url::decode(""), "");
  EXPECT_EQ(base64url::decode("Zg"), "f");
  EXPECT_EQ(base64url::decode("Zm8"), "fo");
}

}  // namespace
}  // namespace base
