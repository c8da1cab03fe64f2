// The users' pictures: GET /avatars/{name}.png answers a small PNG drawn from the name, so
// that a seed can give its users pictures the clients can download. A seed's `picture`
// that is a path ("/avatars/ada.png") names one of these; the server answers it as an
// address on itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devserver::avatar {

inline constexpr std::string_view kPrefix = "/avatars/";
// The side of every picture, in pixels: larger than a client's avatar, so clients shrink it.
inline constexpr int kSide = 192;

// The PNG for the part of the path after kPrefix: a name of letters, digits, "-" and "_"
// followed by ".png". None for anything else.
std::optional<std::string> png_for(std::string_view file_name);

// A stored picture as clients get it: a path is made an address on `origin`
// ("http://127.0.0.1:{port}"); an address or nothing stays as it is.
std::string picture_address(std::string stored, std::string_view origin);

}  // namespace devserver::avatar
