// The workspace's user profiles and their avatars: the profiles as the local store last
// listed them, and for each user at most one download of their picture, cut into a circular
// 128-pixel image that the views draw in place of the user's initials.
//
// Thread-safety: UserManager lives on the main thread and only its handler changes it; the
// avatar functions are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "op_schema/records.hpp"
#include "toolkit/image.hpp"
#include "toolkit/task.hpp"

namespace app::state {

namespace profiles_message {
// The workspace's users as the local store holds them, in its order.
struct UsersLoaded {
  std::vector<op_schema::UserProfile> users;
};
// A download of the user's picture answered with these bytes (whatever its status).
struct AvatarLoaded {
  std::string user_id;
  std::vector<std::uint8_t> bytes;
};
// A download of the user's picture got no answer; the next load asks again.
struct AvatarFailed {
  std::string user_id;
};
}  // namespace profiles_message

struct ProfilesMessage {
  std::variant<profiles_message::UsersLoaded, profiles_message::AvatarLoaded, profiles_message::AvatarFailed> value;
};

namespace avatar {

// Avatars are never larger than this many pixels a side.
inline constexpr int kSide = 128;

// The largest centred square of `image`, shrunk to kSide with a triangle filter when larger,
// with its alpha faded to zero outside the inscribed circle (a pixel's alpha is scaled by
// how far its centre lies inside the circle, up to one pixel). An empty image gives none.
std::optional<toolkit::RgbaImage> make_circular(const toolkit::RgbaImage& image);

// By how much a picture of width × height may be shrunk while it is decoded (1, 2, 4 or 8):
// its short side stays at least twice kSide.
int decode_reduction(int width, int height);

// Decodes `bytes` (any format the toolkit reads; a large JPEG at a reduced scale) and makes
// the circular avatar of it; none when the bytes are not an image.
std::optional<toolkit::RgbaImage> from_bytes(std::vector<std::uint8_t> bytes);

// The address as it may be logged: without its query and fragment, which may carry a
// signature.
std::string_view loggable_address(std::string_view address);

}  // namespace avatar

struct UserManager {
  // Starts the download of `address` for the user, answering with AvatarLoaded or AvatarFailed.
  using Download = std::function<toolkit::Task(std::string address, std::string user_id)>;

  std::vector<op_schema::UserProfile> users;
  std::map<std::string, toolkit::ImageHandle, std::less<>> avatars;
  // Users for whom nothing is downloaded any more: no picture, or the picture answered.
  std::set<std::string, std::less<>> avatar_done;
  // Downloads under way: a second load (or the signed-in user's profile) does not start
  // another one for the same user.
  std::set<std::string, std::less<>> avatar_requested;

  // Whether the user's picture still has to be asked for.
  bool needs_avatar(std::string_view user_id) const;
  // Notes the download of the user's picture, unless it needs none: whether to start it.
  bool request_avatar(std::string_view user_id);

  // Applies one message; the task is the batch of the downloads it starts.
  toolkit::Task update(ProfilesMessage message, const Download& download);
};

}  // namespace app::state
