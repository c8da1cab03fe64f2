// The size an SVG file declares for itself, read from its start tag without an XML
// parser, so that a pasted or uploaded SVG image gets width and height attributes.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editor_core::providers::image {

struct SvgSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const SvgSize&, const SvgSize&) = default;
};

// The width and height attributes when both are positive, else the viewBox's third and
// fourth numbers when both are positive, else 400 by 300. Never fails.
SvgSize svg_dimensions(std::string_view bytes);
// The quoted value of attribute `name` in the start-tag text: the first `name="` or
// `name='` that follows white space.
std::optional<std::string> svg_attribute(std::string_view tag, std::string_view name);
// The leading number of the attribute's value ("100px" gives 100, "50%" gives 50).
std::optional<double> svg_number_attribute(std::string_view tag, std::string_view name);

}  // namespace editor_core::providers::image
