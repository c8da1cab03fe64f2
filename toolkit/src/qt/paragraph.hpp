// The Qt paragraph: one QTextLayout per hard line, lines placed by hand at the exact line height.
#pragma once

#include <QtGui/QFont>
#include <QtGui/QGlyphRun>
#include <QtGui/QTextLayout>

#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/renderer.hpp"

namespace toolkit::qt {

QFont to_qfont(const Font& font, const Font& default_font, float pixel_size);

class QtParagraph final : public Paragraph {
 public:
  QtParagraph(const TextSpec& spec, const Font& default_font);

  const TextSpec& spec() const override { return spec_; }
  Size min_bounds() const override { return min_bounds_; }
  std::optional<Hit> hit_test(Point point) const override;
  Point caret_position(std::size_t line, std::size_t offset) const override;
  std::vector<std::size_t> grapheme_offsets(std::size_t line) const override;

  float line_height() const { return line_height_; }
  struct VisualLine {
    std::size_t hard_line;
    int line_in_layout;
    float top;
  };
  const std::vector<VisualLine>& visual_lines() const { return visual_; }
  // Glyph runs of visual line `index`, positions relative to the paragraph's top-left. Taken from the layout on
  // the first draw (most paragraphs of a long list are measured but never shown); safe from several threads.
  const QList<QGlyphRun>& glyph_runs(std::size_t index) const;

 private:
  struct HardLine {
    QString text;
    std::unique_ptr<QTextLayout> layout;
    std::vector<std::size_t> utf8_at;  // UTF-8 offset of each UTF-16 index, and of the end
    std::size_t first_visual = 0;
  };
  int to_utf16(const HardLine& line, std::size_t utf8_offset) const;

  TextSpec spec_;
  float line_height_;
  Size min_bounds_;
  std::vector<HardLine> lines_;
  std::vector<VisualLine> visual_;
  mutable std::once_flag runs_taken_;
  mutable std::vector<QList<QGlyphRun>> runs_;
};

}  // namespace toolkit::qt
