// The name rules of the workspace structure: how a typed name becomes a slug, and whether a slug may be used. The
// management panel and the workspace creation screen share them.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace app::slug_validator {

// Why a slug was refused; to_string is the text the screens show.
enum class SlugError : std::uint8_t { TooShort, TooLong, EdgeHyphen, BadCharacter };

std::string_view to_string(SlugError error);

// Trimmed, lower-cased (full Unicode mapping), ASCII letters and digits kept, each run of white space and "-"
// becoming one "-", everything else dropped, at most 64 characters. Only a-z, 0-9 and "-" remain, never a "-" at
// either end or two in a row; the result may be empty.
std::string slugify(std::string_view name);

// The simpler mapping: ASCII letters lower-cased, digits kept, each space or "-" a "-", everything else dropped.
// Nothing is trimmed or collapsed: "a  b" gives "a--b".
std::string name_to_slug(std::string_view name);

// Checks in this order: at least 2 bytes, at most 64, no "-" first or last, only a-z, 0-9 and "-".
std::expected<void, SlugError> validate(std::string_view slug);

}  // namespace app::slug_validator
