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
#include "toolkit/image.hpp"
#include "toolkit/path.hpp"
#include "toolkit/svg.hpp"

namespace toolkit {

// A font as widgets ask for it. A named family with an empty name is the renderer's default family; the generic
// families resolve to the bundled faces: sans-serif to Figtree, monospace to IBM Plex Mono. A weight or style
// that no registered face has is synthesised from the nearest face.
struct Font {
  enum class Kind : std::uint8_t { Named, SansSerif, Monospace };
  enum class Style : std::uint8_t { Normal, Italic };
  enum class Stretch : std::uint8_t {
    UltraCondensed, ExtraCondensed, Condensed, SemiCondensed, Normal,
    SemiExpanded, Expanded, ExtraExpanded, UltraExpanded,
  };
  std::string family;  // the name of a named family; empty: the renderer's default family
  std::uint16_t weight = 400;
  Style style = Style::Normal;
  Stretch stretch = Stretch::Normal;
  Kind kind = Kind::Named;

  static Font sans_serif(std::uint16_t weight = 400, Style style = Style::Normal) {
    return Font{{}, weight, style, Stretch::Normal, Kind::SansSerif};
  }
  static Font monospace(std::uint16_t weight = 400, Style style = Style::Normal) {
    return Font{{}, weight, style, Stretch::Normal, Kind::Monospace};
  }
  // Generic families are equal whatever name they carry.
  friend bool operator==(const Font& a, const Font& b) {
    return a.kind == b.kind && (a.kind != Kind::Named || a.family == b.family) && a.weight == b.weight &&
           a.style == b.style && a.stretch == b.stretch;
  }
};

inline constexpr const char* sans_serif_family = "Figtree";
inline constexpr const char* monospace_family = "IBM Plex Mono";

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

// How one stretch of a paragraph's content is set; what a span leaves empty it takes from the paragraph.
struct SpanFormat {
  std::size_t end = 0;  // byte offset where the span ends; spans follow each other from offset 0
  std::optional<Font> font;
  std::optional<float> size;
  std::optional<LineHeight> line_height;  // a visual line is as high as the highest span on it
  std::optional<Color> color;             // none: the colour the paragraph is drawn with
  friend bool operator==(const SpanFormat&, const SpanFormat&) = default;
};

struct TextSpec {
  std::string content;
  Font font;
  float size = default_text_size;
  LineHeight line_height = default_line_height;
  Size bounds{infinity, infinity};  // the room the text may wrap within
  Wrapping wrapping = Wrapping::Word;
  Alignment align_x = Alignment::Start;  // of each visual line within the widest one
  std::vector<SpanFormat> spans;         // empty: one span over the whole content
  friend bool operator==(const TextSpec&, const TextSpec&) = default;
};

// A shaped piece of text. Offsets are UTF-8 byte offsets into a hard line (the content split at "\n"), and
// coordinates are relative to the paragraph's top-left. Each hard line is shaped once; other bounds only break
// the shaped lines anew (`resized`). A paragraph may be read from any thread.
class Paragraph {
 public:
  virtual ~Paragraph() = default;
  virtual const TextSpec& spec() const = 0;
  // The smallest box holding every laid-out line (trailing white space of a line does not count).
  virtual Size min_bounds() const = 0;
  struct Hit {
    std::size_t line;    // hard line index
    std::size_t offset;  // byte offset inside that line
  };
  // Where a point falls: the grapheme boundary nearest to it on the visual line at its height; nothing when
  // above or below every line.
  virtual std::optional<Hit> hit_test(Point point) const = 0;
  // The x of the caret before byte `offset` of hard line `line`, and the top of its visual line. At a soft wrap
  // the offset belongs to the lower visual line.
  virtual Point caret_position(std::size_t line, std::size_t offset) const = 0;
  // Byte offsets of every grapheme cluster start in hard line `line`, with the end offset last.
  virtual std::vector<std::size_t> grapheme_offsets(std::size_t line) const = 0;

  struct VisualLine {
    std::size_t hard_line;
    std::size_t start;  // byte offsets inside the hard line; `end` includes white space left at a soft wrap
    std::size_t end;
    float top;
    float height;
    float x;      // where its first glyph starts (after alignment)
    float width;  // of its glyphs, trailing white space excluded
  };
  virtual const std::vector<VisualLine>& visual_lines() const = 0;
  // A stretch of one visual line set in one span: byte range inside the hard line and its x extent.
  struct GlyphRun {
    std::size_t span;
    std::size_t start;
    std::size_t end;
    float x_start;
    float x_end;
  };
  virtual std::vector<GlyphRun> glyph_runs(std::size_t visual_line) const = 0;
  // The x of the caret before byte `offset` of the visual line's hard line, placed on that visual line (offsets
  // outside the line are clamped to its ends).
  virtual float caret_x(std::size_t visual_line, std::size_t offset) const = 0;
  // One rectangle per visual line that span `span` reaches: its glyphs' x extent, the line's top and height.
  virtual std::vector<Rectangle> span_rectangles(std::size_t span) const = 0;
  // The same text broken for other bounds; the shaping is shared, not redone.
  virtual std::shared_ptr<const Paragraph> resized(Size bounds) const = 0;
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
  // The whole image scaled into `bounds` (smoothly); nothing when it cannot be decoded.
  virtual void draw_image(const ImageHandle& image, const Rectangle& bounds, float opacity) = 0;
  // The whole document scaled into `bounds`, optionally tinted (every painted pixel takes the colour, alpha kept);
  // nothing when it cannot be parsed.
  virtual void draw_svg(const SvgHandle& svg, const Rectangle& bounds, std::optional<Color> tint, float opacity) = 0;

  // A canvas drawing with its top-left at `origin`.
  virtual void draw_geometry(const drawing::Geometry& geometry, Point origin) = 0;

  // Layers clip what is drawn until the matching end; nested layers intersect.
  virtual void start_layer(const Rectangle& bounds) = 0;
  // A layer clipped to a rounded rectangle (radii as a border's); ended by end_layer.
  virtual void start_rounded_layer(const Rectangle& bounds, const std::array<float, 4>& radius) = 0;
  virtual void end_layer() = 0;
  virtual void start_transformation(Transformation transformation) = 0;
  virtual void end_transformation() = 0;
  virtual void start_opacity(float opacity) = 0;
  virtual void end_opacity() = 0;

  // Clear the whole target to a colour (the window background).
  virtual void clear(Color color) = 0;
};

// Brings a widget's kept paragraph up to `spec`: kept when equal, broken anew when only the bounds differ,
// shaped anew otherwise.
inline void update_paragraph(std::shared_ptr<const Paragraph>& paragraph, const TextSpec& spec, Renderer& renderer) {
  if (paragraph) {
    const TextSpec& old = paragraph->spec();
    if (old == spec) return;
    if (old.content == spec.content && old.font == spec.font && old.size == spec.size &&
        old.line_height == spec.line_height && old.wrapping == spec.wrapping && old.align_x == spec.align_x &&
        old.spans == spec.spans) {
      paragraph = paragraph->resized(spec.bounds);
      return;
    }
  }
  paragraph = renderer.make_paragraph(spec);
}

}  // namespace toolkit
