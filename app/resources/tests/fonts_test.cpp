/*
 * Checks the font list in three ways: its order and labels against a written-out list, its bytes
 * against the files in the source tree, and its labels against what fontconfig reads from those
 * files. The last two need the source tree at run time, and the last also needs the fc-query tool
 * on the path.
 */
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app_resources/fonts.hpp"

namespace app::resources {
namespace {

std::string fonts_dir() { return varlo_test::source_dir() + "/app/resources/fonts/"; }

// Returns what the command prints to standard output. The exit status is dropped, so an empty
// result is the only sign of failure, whether the pipe did not open or the command printed
// nothing.
std::string run(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

TEST(Fonts, TheStartUpFacesComeInLoadingOrderThenFigtreeSemiBold) {
  std::vector<std::string> names;
  for (const auto& face : font_faces()) {
    names.push_back(std::string{face.family} + " " + std::to_string(face.weight) + (face.is_italic ? " italic" : ""));
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Metropolis 400", "Metropolis 600", "Metropolis 700", "Metropolis 800", "Nunito 400",
                       "Nunito 500", "Nunito 700", "Nunito 400 italic", "Nunito 700 italic", "Figtree 400",
                       "Figtree 700", "Figtree 500", "IBM Plex Mono 400", "Figtree 600"}));
}

TEST(Fonts, EmbeddedBytesAreTheCommittedFiles) {
  for (const auto& face : font_faces()) {
    std::ifstream in(fonts_dir() + std::string{face.file}, std::ios::binary);
    ASSERT_TRUE(in) << face.file;
    std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Sizes must agree before the comparison below, which reads file.size() bytes from both sides.
    // ASSERT ends the test here, where EXPECT would go on and could read past the shorter one.
    ASSERT_EQ(file.size(), face.data.size()) << face.file;
    EXPECT_EQ(std::memcmp(file.data(), face.data.data(), file.size()), 0) << face.file;
  }
}

// fontconfig, an independent reader of the files, must see the family, weight and slant each entry claims.
TEST(Fonts, FontconfigReadsTheFamilyWeightAndSlantEachFileIsListedWith) {
  // fontconfig's weight scale for the OpenType weights used here.
  const std::map<int, int> fontconfig_weight{{400, 80}, {500, 100}, {600, 180}, {700, 200}, {800, 205}};
  for (const auto& face : font_faces()) {
    // The single quotes keep the shell from touching the format's braces and bars or any spaces in
    // the path. Only the first family name is asked for, as a file may carry several.
    std::string out = run("fc-query -f '%{family[0]}|%{weight}|%{slant}' '" + fonts_dir() + std::string{face.file} + "'");
    ASSERT_FALSE(out.empty()) << "fc-query gave nothing for " << face.file;
    // Nunito 700 italic, for example, must read "Nunito|200|100". A face with a weight not in the
    // map makes at() throw, so a new weight needs a row there too.
    std::string expected = std::string{face.family} + "|" + std::to_string(fontconfig_weight.at(face.weight)) + "|" +
                           (face.is_italic ? "100" : "0");
    EXPECT_EQ(out, expected) << face.file;
  }
}

}  // namespace
}  // namespace app::resources
