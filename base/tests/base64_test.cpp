#include <base/base64.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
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

}  // namespace
}  // namespace base
