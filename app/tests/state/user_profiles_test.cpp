// The profiles state and the avatar pipeline: which users get a download and when, and the
// circular avatar compared with ImageMagick's centre crop and triangle resize of the same
// picture.
#include "state/user_manager.hpp"

#include <gtest/gtest.h>
#include <shell_command.hpp>

#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace app::state {
namespace {

namespace fs = std::filesystem;

class AvatarTest : public ::testing::Test {
 protected:
  // The process id in the folder's name keeps test processes running at the same time from
  // overwriting or deleting each other's pictures.
  AvatarTest() : folder(fs::temp_directory_path() / ("varlo-avatar-" + std::to_string(::getpid()))) {
    fs::create_directories(folder);
  }
  ~AvatarTest() override { fs::remove_all(folder); }

  // A picture whose four corners have four colours, so that a crop or a resize that is off
  // shows in every pixel.
  std::string picture(int width, int height, const char* format = "png") {
    const auto path = (folder / (std::to_string(width) + "x" + std::to_string(height) + "." + format)).string();
    // The corner colours sit on the outermost pixels, hence the "- 1": for 300x200 blue is at
    // 299,0 and lime at 0,199. The command goes through a shell as one string, so the path is
    // quoted.
    test_peers::run_command("/usr/bin/convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                            " xc: -sparse-color bilinear '0,0 red " + std::to_string(width - 1) + ",0 blue 0," +
                            std::to_string(height - 1) + " lime " + std::to_string(width - 1) + "," +
                            std::to_string(height - 1) + " yellow' '" + path + "'");
    return path;
  }

  // A file that cannot be opened gives an empty vector and no error; the test then fails where it
  // expects an avatar.
  static std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // ImageMagick's pixels (RGBA) for `operations` applied to the file.
  static std::string reference(const std::string& path, const std::string& operations) {
    // The output is bare pixel data without a header, four bytes for each pixel, row by row, which
    // the index computations in the tests rely on.
    return test_peers::run_command("/usr/bin/convert '" + path + "' " + operations + " -depth 8 rgba:-");
  }

  fs::path folder;
};

// Alpha of the pixel at (x, y) of a side × side avatar, as the fade rule gives it for an
// opaque picture.
int expected_alpha(int x, int y, int side) {
  const double radius = side / 2.0;
  // Distances are measured from the pixel's centre, and the edge fades over one pixel. For side
  // 128, pixel (0, 64) is 63.502 from the middle, so its coverage is 0.498 and its alpha 126.998,
  // cut to 126. The corner (0, 0) is 89.8 away and gets 0.
  const double coverage = std::clamp(radius - std::hypot(y + 0.5 - radius, x + 0.5 - radius), 0.0, 1.0);
  return static_cast<int>(255 * coverage);
}

TEST_F(AvatarTest, LargePictureIsTheCentredSquareShrunkAndMadeRound) {
  // A large JPEG is decoded at a reduced scale first; the result stays as close to ImageMagick's crop and resize of
  // the whole picture.
  struct Case {
    int width;
    int height;
    const char* format;
    int tolerance;
  };
  // The PNG is small enough to be decoded whole. Both JPEGs have a short side between 1024 and
  // 2047, which calls for a quarter scale, and the tall one has its crop cut from top and bottom
  // instead of the sides.
  for (const auto& c : {Case{300, 200, "png", 3}, Case{1600, 1200, "jpg", 3}, Case{1100, 2500, "jpg", 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "." + c.format);
    const auto path = picture(c.width, c.height, c.format);
    const auto avatar = avatar::from_bytes(bytes_of(path));
    ASSERT_TRUE(avatar.has_value());
    ASSERT_EQ(avatar->width, 128);
    ASSERT_EQ(avatar->height, 128);
    const int side = std::min(c.width, c.height);
    // The crop comes before the resize, and "+repage" drops the offset the crop leaves behind, so
    // the resize sees a plain square.
    const auto magick = reference(path, "-gravity center -crop " + std::to_string(side) + "x" + std::to_string(side) +
                                            "+0+0 +repage -filter Triangle -resize 128x128");
    ASSERT_EQ(magick.size(), 128u * 128u * 4u);
    int worst = 0;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        const auto ours = avatar->pixel(x, y);
        const auto index = (static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x)) * 4;
        for (int channel = 0; channel < 3; ++channel) {
          // Colours are compared over the whole square, even where the circle makes the pixel
          // transparent, so the rounding may change alpha only and not the colour beneath. The
          // bytes come in a string of char and are made unsigned first, or bright values could
          // turn negative.
          worst = std::max(worst, std::abs(ours[channel] - static_cast<std::uint8_t>(magick[index + channel])));
        }
        // Alpha has to match exactly and is computed here, because the reference picture is a
        // plain square without the circle.
        EXPECT_EQ(ours[3], expected_alpha(x, y, 128)) << x << "," << y;
      }
    }
    EXPECT_LE(worst, c.tolerance) << "largest difference of a colour channel from ImageMagick's";
    for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{0, 0}, {127, 0}, {0, 127}, {127, 127}}) EXPECT_EQ(avatar->pixel(x, y)[3], 0);
    EXPECT_EQ(avatar->pixel(64, 64)[3], 255);
  }
}

TEST(AvatarDecodeTest, ReductionKeepsTwiceTheAvatarOnTheShortSide) {
  struct Case {
    int width;
    int height;
    int reduction;
  };
  // The expected divisor is the largest that leaves at least 256, twice 128, on the short side.
  // 3000 / 8 = 375 is enough; 2047 / 8 falls just short of 256, so 4 is used; 512 / 2 is exactly
  // 256 and allowed, while 511 has to stay whole.
  for (const auto& c : {Case{4000, 3000, 8}, Case{3000, 4000, 8}, Case{2047, 4000, 4}, Case{1000, 800, 2},
                        Case{512, 512, 2}, Case{511, 2000, 1}, Case{300, 200, 1}}) {
    EXPECT_EQ(avatar::decode_reduction(c.width, c.height), c.reduction) << c.width << "x" << c.height;
  }
}

TEST_F(AvatarTest, SmallPictureKeepsItsPixelsAndSize) {
  for (const char* format : {"png", "jpg"}) {
    SCOPED_TRACE(format);
    const auto path = picture(100, 100, format);
    const auto avatar = avatar::from_bytes(bytes_of(path));
    ASSERT_TRUE(avatar.has_value());
    // Pictures smaller than 128 are not enlarged; the circle is laid over the picture's own size.
    ASSERT_EQ(avatar->width, 100);
    ASSERT_EQ(avatar->height, 100);
    const auto source = reference(path, "");
    for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{50, 50}, {20, 50}, {50, 3}, {0, 0}, {99, 99}, {1, 40}}) {
      // The row length is 100 here, the picture's own width, not the 128 of a full avatar.
      const auto index = (static_cast<std::size_t>(y) * 100 + static_cast<std::size_t>(x)) * 4;
      for (int channel = 0; channel < 3; ++channel) {
        // A difference of one leaves room for rounding between two decoders.
        EXPECT_NEAR(avatar->pixel(x, y)[channel], static_cast<std::uint8_t>(source[index + channel]), 1)
            << x << "," << y;
      }
      EXPECT_EQ(avatar->pixel(x, y)[3], expected_alpha(x, y, 100)) << x << "," << y;
    }
  }
}

TEST_F(AvatarTest, WhatIsNoPictureGivesNoAvatar) {
  for (const std::string body : {"", "Not Found", "<html><body>404</body></html>"}) {
    EXPECT_FALSE(avatar::from_bytes(std::vector<std::uint8_t>(body.begin(), body.end())).has_value()) << body;
  }
  // An image without any content is refused by the rounding step itself, not only by the decoder.
  EXPECT_FALSE(avatar::make_circular(toolkit::RgbaImage{}).has_value());
}

op_schema::UserProfile user(std::string id, std::string picture) {
  op_schema::UserProfile profile;
  profile.id = id;
  profile.name = "User " + id;
  profile.email = id + "@example.com";
  profile.picture = std::move(picture);
  return profile;
}

TEST_F(AvatarTest, EachAvatarIsDownloadedOnceUnlessTheDownloadFails) {
  UserManager profiles;
  std::vector<std::string> requested;
  // Stands in for the network: it records who was asked for and returns an empty task. The outcome
  // of each download is sent by hand further down.
  const UserManager::Download download = [&](std::string address, std::string user_id) {
    requested.push_back(user_id + " " + address);
    return toolkit::Task::none();
  };
  auto load = [&](std::vector<op_schema::UserProfile> users) {
    // Cleared first, so the result holds only the requests of this load, in the order of the
    // users.
    requested.clear();
    profiles.update(ProfilesMessage{profiles_message::UsersLoaded{std::move(users)}}, download);
    return requested;
  };
  const std::vector<op_schema::UserProfile> users = {user("a", "http://h/a.png"), user("b", ""),
                                                     user("c", "http://h/c.png?sig=secret"), user("d", "http://h/d")};
  EXPECT_EQ(load(users), (std::vector<std::string>{"a http://h/a.png", "c http://h/c.png?sig=secret", "d http://h/d"}));
  EXPECT_EQ(profiles.users.size(), 4u);
  EXPECT_TRUE(profiles.avatar_done.contains("b")) << "no picture: initials";
  EXPECT_EQ(load(users), std::vector<std::string>{}) << "the downloads are under way";

  // a: a picture; c: a 404 page (initials, never asked again); d: no answer (asked again).
  profiles.update(ProfilesMessage{profiles_message::AvatarLoaded{"a", bytes_of(picture(300, 200))}}, download);
  const std::string not_found = "Not Found";
  profiles.update(
      ProfilesMessage{profiles_message::AvatarLoaded{"c", std::vector<std::uint8_t>(not_found.begin(), not_found.end())}},
      download);
  // A failed download takes the user out of those under way without marking the avatar as done,
  // which is why the next load asks for "d" again. The unreadable answer for "c" counts as final
  // instead.
  profiles.update(ProfilesMessage{profiles_message::AvatarFailed{"d"}}, download);
  ASSERT_TRUE(profiles.avatars.contains("a"));
  EXPECT_EQ(profiles.avatars.at("a").size(), (toolkit::Size{128, 128}));
  EXPECT_FALSE(profiles.avatars.contains("c"));
  EXPECT_EQ(load(users), (std::vector<std::string>{"d http://h/d"}));
  // Asking directly is refused as well, for the user with a picture and for the one whose answer
  // was no picture.
  EXPECT_FALSE(profiles.request_avatar("a"));
  EXPECT_FALSE(profiles.request_avatar("c"));
  // Both the query and the fragment are cut off, so what an address carries in its parameters does
  // not end up in the text.
  EXPECT_EQ(avatar::loggable_address("http://h/c.png?sig=secret#x"), "http://h/c.png");
}

}  // namespace
}  // namespace app::state
