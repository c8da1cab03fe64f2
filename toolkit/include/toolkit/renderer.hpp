// The drawing interface widgets paint through, and shaped text. One implementation draws with a QPainter (window
// and off-screen images alike, see painter_renderer.hpp); RecordingRenderer keeps the primitives for tests.
// A renderer is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/geometry.hpp"

namespace toolkit {

struct Font {
  enum class Style : std::uint8_t { Normal, Italic };
  std::string family;  // empty: the renderer's default family
  std::uint16_t weight = 400;
  Style style = Style::Normal;
  friend bool operator==(const Font&, const Font&) = default;
};

struct LineHeight {
  enum class Kind : std::uint8_t { Relative, Absolute };
  Kind kind = Kind::Relative;
  float value = 1.3f;
  static constexpr LineHeight relative(float f) { return {Kind::Relative, f}; }
  static constexpr LineHeight absolute(float px) { return {Kind::Absolute, px}; }
  constexpr float to_absolute(float size) const { return kind == Kind::Relative ? value * size : value; }
  friend constexpr bool operator==(LineHeight, LineHeight) = default;
};

inline constexpr float default_text_size = 16;
inline constexpr LineHeight default_line_height = LineHeight::relative(1.3f);

enum class Wrapping : std::uint8_t { None, Word, WordOrGlyph };

struct TextSpec {
  std::string content;
  Font font;
  float size = default_text_size;
  LineHeight line_height = default_line_height;
  Size bounds{infinity, infinity};  // the room the text may wrap within
  Wrapping wrapping = Wrapping::Word;
  friend bool operator==(const TextSpec&, const TextSpec&) = default;
};

// A shaped piece of text. Offsets are UTF-8 byte offsets into the content; lines are hard lines (split at "\n").
class Paragraph {
 public:
  virtual ~Paragraph() = default;
  virtual const TextSpec& spec() const = 0;
  // The smallest box holding every laid-out line.
  virtual Size min_bounds() const = 0;
  struct Hit {
    std::size_t line;    // hard line index
    std::size_t offset;  // byte offset inside that line
  };
  // Where a point relative to the paragraph's top-left falls; nothing when above or below every line.
  virtual std::optional<Hit> hit_test(Point point) const = 0;
  // The x of the caret before byte `offset` of hard line `line`, and the top of its visual line.
  virtual Point caret_position(std::size_t line, std::size_t offset) const = 0;
  // Byte offsets of every grapheme cluster start in hard line `line`, with the end offset last.
  virtual std::vector<std::size_t> grapheme_offsets(std::size_t line) const = 0;
};

struct Border {
  Color color = Color::transparent();
  float width = 0;
  std::array<float, 4> radius{0, 0, 0, 0};  // top-left, top-right, bottom-right, bottom-left
  static Border rounded(float r) { return Border{Color::transparent(), 0, {r, r, r, r}}; }
  friend bool operator==(const Border&, const Border&) = default;
};

struct Shadow {
  Color color = Color::transparent();
  Vector offset;
  float blur_radius = 0;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct GradientStop {
  float offset;  // 0..1 along the gradient
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// Angle in radians in y-down space: direction (sin θ, −cos θ), so π/2 runs left to right and π top to bottom.
struct LinearGradient {
  float angle = 0;
  std::vector<GradientStop> stops;
  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

using Background = std::variant<Color, LinearGradient>;

struct Quad {
  Rectangle bounds;
  Border border;  // drawn inside the bounds; its radii round the background too
  Shadow shadow;  // outside only, not clipped by the quad itself
  bool snap = false;  // edges rounded to whole device pixels
  friend bool operator==(const Quad&, const Quad&) = default;
};

struct Transformation {
  Vector translation;
  float scale = 1;
  friend bool operator==(Transformation, Transformation) = default;
};

// An RGBA image with straight alpha, 8 bits a channel, rows top to bottom without padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<std::uint8_t, 4> pixel(int x, int y) const {
    auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  virtual Font default_font() const = 0;
  virtual float default_size() const = 0;

  // Shape text. Shaping is costly: widgets keep the paragraph in their state and reshape only when their TextSpec changes.
  virtual std::shared_ptr<const Paragraph> make_paragraph(const TextSpec& spec) = 0;

  virtual void fill_quad(const Quad& quad, const Background& background) = 0;
  // Draws `paragraph` with its top-left at `position`; nothing outside `clip` is painted.
  virtual void fill_paragraph(const Paragraph& paragraph, Point position, Color color, const Rectangle& clip) = 0;
  virtual void draw_image(const RgbaImage& image, const Rectangle& bounds, float opacity) = 0;
  // SVG document text, optionally tinted (every painted pixel takes the colour, alpha kept).
  virtual void draw_svg(const std::string& svg, const Rectangle& bounds, std::optional<Color> tint, float opacity) = 0;

  // Layers clip what is drawn until the matching end; nested layers intersect.
  virtual void start_layer(const Rectangle& bounds) = 0;
  virtual void end_layer() = 0;
  virtual void start_transformation(Transformation transformation) = 0;
  virtual void end_transformation() = 0;
  virtual void start_opacity(float opacity) = 0;
  virtual void end_opacity() = 0;

  // Clear the whole target to a colour (the window background).
  virtual void clear(Color color) = 0;
};

}  // namespace toolkit
