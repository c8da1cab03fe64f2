// The Qt paragraph. Each hard line is shaped once, as one unbroken line (laid out in pieces cut after white
// space); the x of every grapheme boundary and the line-break opportunities are read from it then. Breaking into
// visual lines is ours: a greedy pass over those boundaries, so another width costs no shaping, and glyph runs are
// cut out of the unbroken line and moved to their visual line. Lines are placed by hand at their exact line height.
#pragma once

#include <QtGui/QFont>
#include <QtGui/QGlyphRun>
#include <QtGui/QTextLayout>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "toolkit/renderer.hpp"

namespace toolkit::qt {

QFont to_qfont(const Font& font, const Font& default_font, float pixel_size);

// What shaping produced; shared by a paragraph and every resized copy of it.
struct ShapedText;

class QtParagraph final : public Paragraph {
 public:
  QtParagraph(const TextSpec& spec, const Font& default_font);
  QtParagraph(std::shared_ptr<const ShapedText> shaped, const TextSpec& spec);

  const TextSpec& spec() const override { return spec_; }
  Size min_bounds() const override { return min_bounds_; }
  std::optional<Hit> hit_test(Point point) const override;
  Point caret_position(std::size_t line, std::size_t offset) const override;
  std::vector<std::size_t> grapheme_offsets(std::size_t line) const override;
  const std::vector<VisualLine>& visual_lines() const override { return visual_; }
  std::vector<GlyphRun> glyph_runs(std::size_t visual_line) const override;
  float caret_x(std::size_t visual_line, std::size_t offset) const override;
  std::vector<Rectangle> span_rectangles(std::size_t span) const override;
  std::shared_ptr<const Paragraph> resized(Size bounds) const override;

  // Glyphs of visual line `index` ready to draw, positions relative to the paragraph's top-left, each with its
  // span's colour (none: the paragraph's). Cut from the shaped line on first use: most paragraphs of a long list
  // are measured but never shown.
  struct DrawRun {
    QGlyphRun glyphs;
    std::optional<Color> color;
  };
  const std::vector<DrawRun>& draw_runs(std::size_t index) const;

 private:
  void break_lines();
  // Boundary index (into the hard line's grapheme boundaries) of a byte offset, rounded down to a boundary.
  std::size_t boundary_of(std::size_t hard_line, std::size_t offset) const;
  float x_of(std::size_t visual_line, std::size_t boundary) const;

  std::shared_ptr<const ShapedText> shaped_;
  TextSpec spec_;
  Size min_bounds_;
  std::vector<VisualLine> visual_;
  struct Extent {
    std::size_t first_boundary;
    std::size_t end_boundary;
    float baseline;  // from the paragraph's top
  };
  std::vector<Extent> extents_;  // one per visual line
  mutable std::mutex runs_mutex_;
  mutable std::vector<std::optional<std::vector<DrawRun>>> runs_;
};

}  // namespace toolkit::qt
