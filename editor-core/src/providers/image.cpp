/*
 * Works out the pixel size of an SVG image from its opening tag, without parsing the XML as a
 * whole. The bytes are decoded to UTF-8 text, the first svg tag is cut out, and its attributes are
 * searched as plain text. Positive width and height attributes come first, then the last two
 * numbers of the viewBox, and a fixed fallback covers everything else, so callers get a size for
 * any input.
 */
#include <editor_core/providers/image.hpp>

#include <base/unicode.hpp>
#include <base/utf8.hpp>

#include <charconv>
#include <limits>
#include <vector>

namespace editor_core::providers::image {

namespace {

constexpr SvgSize kFallback{400, 300};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A whole text read as a decimal floating-point number; a single leading "+" is allowed.
std::optional<double> parse_number(std::string_view text) {
  // from_chars rejects a leading plus, so one is removed: "+5" reads as 5, while "+-5" keeps its
  // plus and fails.
  if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring the end of the text to be reached rejects trailing characters, as in "12px".
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Drops the fraction; values beyond the range saturate.
std::uint32_t to_dimension(double value) {
  // Callers pass only values above zero, because converting a negative double to an unsigned
  // integer is undefined. 12.9 becomes 12, and infinity saturates.
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  return value >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(value);
}

// Splits on Unicode white space, and the parts are views into text, which must outlive them. Byte
// offsets are rebuilt from the UTF-8 length of each code point, so the input has to be valid
// UTF-8; the lossy decoding in svg_dimensions() provides that.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> parts;
  std::u32string code_points = base::utf8::to_code_points(text);
  std::size_t byte = 0;
  std::size_t part_start = std::string_view::npos;
  for (char32_t code_point : code_points) {
    std::size_t length = code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
    if (base::unicode::is_white_space(code_point)) {
      if (part_start != std::string_view::npos) parts.push_back(text.substr(part_start, byte - part_start));
      part_start = std::string_view::npos;
    } else if (part_start == std::string_view::npos) {
      part_start = byte;
    }
    byte += length;
  }
  if (part_start != std::string_view::npos) parts.push_back(text.substr(part_start));
  return parts;
}

}  // namespace

std::optional<std::string> svg_attribute(std::string_view tag, std::string_view name) {
  std::string pattern = std::string(name) + "=";
  std::size_t found = tag.find(pattern);
  // A name counts only where an attribute can begin, so "width=" is not found inside
  // "stroke-width=".
  while (found != std::string_view::npos && (found == 0 || !is_xml_space(tag[found - 1]))) {
    found = tag.find(pattern, found + 1);
  }
  if (found == std::string_view::npos) return std::nullopt;
  std::size_t quote_at = found + pattern.size();
  // The quote must directly follow the equals sign. The value ends at the next quote of the same
  // kind, so the other kind may occur inside it.
  if (quote_at >= tag.size() || (tag[quote_at] != '"' && tag[quote_at] != '\'')) return std::nullopt;
  std::size_t close = tag.find(tag[quote_at], quote_at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(tag.substr(quote_at + 1, close - quote_at - 1));
}

// Reads the leading run of number characters, so "24px" gives 24. A value that starts with
// anything else leaves the run empty and yields no number.
std::optional<double> svg_number_attribute(std::string_view tag, std::string_view name) {
  auto value = svg_attribute(tag, name);
  if (!value) return std::nullopt;
  std::u32string code_points = base::utf8::to_code_points(*value);
  std::string run;
  for (char32_t code_point : code_points) {
    bool is_ascii_number_char = (code_point >= '0' && code_point <= '9') || code_point == '-' || code_point == '.';
    // Numeric characters outside ASCII stay in the run, where they make it fail to parse.
    if (!is_ascii_number_char && !(code_point >= 0x80 && base::unicode::is_numeric(code_point))) break;
    base::utf8::append(run, code_point);
  }
  return parse_number(run);
}

SvgSize svg_dimensions(std::string_view bytes) {
  std::string text = base::utf8::decode_lossy(bytes);
  std::size_t open = text.find("<svg");
  if (open == std::string::npos) return kFallback;
  std::size_t close = text.find('>', open);
  if (close == std::string::npos) return kFallback;
  std::string_view tag = std::string_view(text).substr(open, close - open);

  auto width = svg_number_attribute(tag, "width");
  auto height = svg_number_attribute(tag, "height");
  // Both attributes must be usable; a lone width is ignored and the viewBox decides. NaN also
  // fails these comparisons.
  if (width && height && *width > 0 && *height > 0) return {to_dimension(*width), to_dimension(*height)};

  if (auto view_box = svg_attribute(tag, "viewBox")) {
    auto parts = split_white_space(*view_box);
    // A viewBox of "0 0 24 12" gives 24 by 12. The first two parts are the origin and have no
    // effect on the size.
    if (parts.size() == 4) {
      auto box_width = parse_number(parts[2]);
      auto box_height = parse_number(parts[3]);
      if (box_width && box_height && *box_width > 0 && *box_height > 0) {
        return {to_dimension(*box_width), to_dimension(*box_height)};
      }
    }
  }
  return kFallback;
}

}  // namespace editor_core::providers::image
