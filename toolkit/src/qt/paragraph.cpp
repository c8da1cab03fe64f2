#include "qt/paragraph.hpp"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QImage>
#include <QtGui/QTextOption>

#include <algorithm>
#include <cmath>

#include "toolkit/painter_renderer.hpp"

namespace toolkit::qt {

namespace {

// Fonts are resolved against a 96 dpi device so that sizes are logical pixels whatever the screen says; glyph
// runs then carry pixel-sized raw fonts and draw the same on the window and on images.
QPaintDevice* reference_device() {
  thread_local QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
  }();
  return &device;
}

std::size_t utf8_length(char32_t code_point) {
  if (code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  if (code_point < 0x10000) return 3;
  return 4;
}

// UTF-8 offsets of every UTF-16 index of `text` (the low half of a surrogate pair maps to its pair's start).
std::vector<std::size_t> utf8_offsets(const QString& text) {
  std::vector<std::size_t> at(static_cast<std::size_t>(text.size()) + 1);
  std::size_t offset = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    at[static_cast<std::size_t>(i)] = offset;
    QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      at[static_cast<std::size_t>(i + 1)] = offset;
      offset += 4;
      ++i;
    } else {
      offset += utf8_length(c.unicode());
    }
  }
  at.back() = offset;
  return at;
}

}  // namespace

QFont to_qfont(const Font& font, const Font& default_font, float pixel_size) {
  const std::string& family = font.family.empty() ? default_font.family : font.family;
  QFont q;
  if (!family.empty()) q.setFamilies({QString::fromStdString(family)});
  q.setPointSizeF(static_cast<double>(pixel_size) * 72.0 / 96.0);
  q.setWeight(static_cast<QFont::Weight>(font.weight));
  q.setStyle(font.style == Font::Style::Italic ? QFont::StyleItalic : QFont::StyleNormal);
  // Unhinted outlines keep fractional advances, so measuring and drawing agree at every size and scale.
  q.setHintingPreference(QFont::PreferNoHinting);
  return q;
}

QtParagraph::QtParagraph(const TextSpec& spec, const Font& default_font)
    : spec_(spec), line_height_(spec.line_height.to_absolute(spec.size)) {
  QFont font = to_qfont(spec.font, default_font, spec.size);
  const bool unbounded = std::isinf(spec.bounds.width);
  QTextOption option;
  switch (spec.wrapping) {
    case Wrapping::None: option.setWrapMode(QTextOption::NoWrap); break;
    case Wrapping::Word: option.setWrapMode(QTextOption::WordWrap); break;
    case Wrapping::WordOrGlyph: option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); break;
  }
  if (unbounded) option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);

  // Qt does not break lines at "\n" inside one layout: each hard line is laid out on its own.
  QString all = QString::fromUtf8(spec.content.data(), static_cast<qsizetype>(spec.content.size()));
  float width = 0;
  float top = 0;
  for (const QString& piece : all.split(QLatin1Char('\n'))) {
    HardLine line;
    line.text = piece;
    line.utf8_at = utf8_offsets(piece);
    line.first_visual = visual_.size();
    line.layout = std::make_unique<QTextLayout>(piece, font, reference_device());
    line.layout->setTextOption(option);
    line.layout->setCacheEnabled(true);
    line.layout->beginLayout();
    for (;;) {
      QTextLine text_line = line.layout->createLine();
      if (!text_line.isValid()) break;
      text_line.setLineWidth(unbounded || spec.wrapping == Wrapping::None ? 1e6 : spec.bounds.width);
      auto glyph_height = static_cast<float>(text_line.ascent() + text_line.descent());
      text_line.setPosition(QPointF(0, top + (line_height_ - glyph_height) / 2));
      width = std::max(width, static_cast<float>(text_line.naturalTextWidth()));
      visual_.push_back(VisualLine{lines_.size(), static_cast<int>(visual_.size() - line.first_visual), top});
      top += line_height_;
    }
    line.layout->endLayout();
    lines_.push_back(std::move(line));
  }
  min_bounds_ = {width, top};
}

const QList<QGlyphRun>& QtParagraph::glyph_runs(std::size_t index) const {
  std::call_once(runs_taken_, [this] {
    runs_.reserve(visual_.size());
    for (const auto& v : visual_) runs_.push_back(lines_[v.hard_line].layout->lineAt(v.line_in_layout).glyphRuns());
  });
  return runs_[index];
}

int QtParagraph::to_utf16(const HardLine& line, std::size_t utf8_offset) const {
  auto it = std::lower_bound(line.utf8_at.begin(), line.utf8_at.end(), utf8_offset);
  if (it == line.utf8_at.end()) return static_cast<int>(line.text.size());
  return static_cast<int>(it - line.utf8_at.begin());
}

std::optional<Paragraph::Hit> QtParagraph::hit_test(Point point) const {
  if (point.y < 0 || point.y >= min_bounds_.height || visual_.empty()) return std::nullopt;
  auto index = std::min(static_cast<std::size_t>(point.y / line_height_), visual_.size() - 1);
  const auto& visual = visual_[index];
  const auto& line = lines_[visual.hard_line];
  QTextLine text_line = line.layout->lineAt(static_cast<int>(index - line.first_visual));
  int cursor = text_line.xToCursor(point.x, QTextLine::CursorBetweenCharacters);
  cursor = std::clamp(cursor, 0, static_cast<int>(line.text.size()));
  return Hit{visual.hard_line, line.utf8_at[static_cast<std::size_t>(cursor)]};
}

Point QtParagraph::caret_position(std::size_t line_index, std::size_t offset) const {
  if (line_index >= lines_.size()) return {0, min_bounds_.height};
  const auto& line = lines_[line_index];
  int cursor = to_utf16(line, offset);
  QTextLine text_line = line.layout->lineForTextPosition(cursor);
  if (!text_line.isValid()) text_line = line.layout->lineAt(line.layout->lineCount() - 1);
  auto x = static_cast<float>(text_line.cursorToX(cursor));
  return {x, visual_[line.first_visual + static_cast<std::size_t>(text_line.lineNumber())].top};
}

std::vector<std::size_t> QtParagraph::grapheme_offsets(std::size_t line_index) const {
  std::vector<std::size_t> offsets;
  if (line_index >= lines_.size()) return offsets;
  const auto& line = lines_[line_index];
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line.text);
  offsets.push_back(0);
  while (finder.toNextBoundary() != -1) {
    offsets.push_back(line.utf8_at[static_cast<std::size_t>(finder.position())]);
  }
  return offsets;
}

}  // namespace toolkit::qt

namespace toolkit {

std::shared_ptr<const Paragraph> shape_paragraph(const TextSpec& spec, const Font& default_font) {
  return std::make_shared<qt::QtParagraph>(spec, default_font);
}

}  // namespace toolkit
