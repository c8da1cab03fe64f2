#include "qt/paragraph.hpp"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QTextOption>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "toolkit/painter_renderer.hpp"

namespace toolkit::qt {

namespace {

thread_local std::size_t shaped_count = 0;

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

// The UTF-16 index of UTF-8 offset `offset`, given the line's `utf8_offsets`: the first index at or after it.
int utf16_index(const std::vector<std::size_t>& utf8_at, std::size_t offset) {
  return static_cast<int>(std::lower_bound(utf8_at.begin(), utf8_at.end(), offset) - utf8_at.begin());
}

bool has_right_to_left(const QString& text) {
  for (QChar c : text) {
    switch (c.direction()) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirRLI: return true;
      default: break;
    }
  }
  return false;
}

int qt_stretch(Font::Stretch stretch) {
  switch (stretch) {
    case Font::Stretch::UltraCondensed: return QFont::UltraCondensed;
    case Font::Stretch::ExtraCondensed: return QFont::ExtraCondensed;
    case Font::Stretch::Condensed: return QFont::Condensed;
    case Font::Stretch::SemiCondensed: return QFont::SemiCondensed;
    case Font::Stretch::Normal: return QFont::Unstretched;
    case Font::Stretch::SemiExpanded: return QFont::SemiExpanded;
    case Font::Stretch::Expanded: return QFont::Expanded;
    case Font::Stretch::ExtraExpanded: return QFont::ExtraExpanded;
    case Font::Stretch::UltraExpanded: return QFont::UltraExpanded;
  }
  return QFont::Unstretched;
}

}  // namespace

QFont to_qfont(const Font& font, const Font& default_font, float pixel_size) {
  const Font& named = font.kind == Font::Kind::Named && font.family.empty() ? default_font : font;
  QString family;
  switch (named.kind) {
    case Font::Kind::SansSerif: family = QString::fromLatin1(sans_serif_family); break;
    case Font::Kind::Monospace: family = QString::fromLatin1(monospace_family); break;
    case Font::Kind::Named: family = QString::fromStdString(named.family); break;
  }
  QFont q;
  if (!family.isEmpty()) q.setFamilies({family});
  q.setPointSizeF(static_cast<double>(pixel_size) * 72.0 / 96.0);
  q.setWeight(static_cast<QFont::Weight>(font.weight));
  q.setStyle(font.style == Font::Style::Italic ? QFont::StyleItalic : QFont::StyleNormal);
  q.setStretch(qt_stretch(font.stretch));
  // Unhinted outlines keep fractional advances, so measuring and drawing agree at every size and scale.
  q.setHintingPreference(QFont::PreferNoHinting);
  return q;
}

struct ShapedText {
  struct Span {
    std::size_t start;  // byte range in the whole content
    std::size_t end;
    float line_height;
    float ascent;
    float descent;
    std::optional<Color> color;
  };
  // A piece of a hard line laid out on its own. Qt's caret and glyph queries walk every item of their line, so a
  // long line is cut into pieces at line-break opportunities (after white space, where shaping has nothing to
  // join) to keep each query short.
  struct Chunk {
    int from;  // UTF-16 range in the hard line
    int to;
    std::unique_ptr<QTextLayout> layout;
    float x;         // where it starts on the unbroken line
    float baseline;  // where its glyphs sit
  };
  struct Line {
    QString text;
    std::size_t byte_start;  // of this hard line in the whole content
    std::vector<Chunk> chunks;
    std::vector<std::size_t> utf8_at;     // UTF-8 offset of each UTF-16 index, and of the end
    std::vector<int> boundaries;          // UTF-16 index of every grapheme boundary, 0 and the end included
    std::vector<std::size_t> boundary_bytes;
    std::vector<float> x;                 // x of each boundary on the unbroken line
    std::vector<std::uint8_t> can_break;  // a visual line may start at boundary k
    std::vector<std::uint8_t> is_space;   // grapheme k (between boundaries k and k + 1) is white space
    float natural_width = 0;
    bool is_monotonic = true;  // x grows with the boundaries (no right-to-left text), so it may be broken
  };
  std::vector<Span> spans;
  std::vector<Line> lines;
  Span defaults;  // metrics of the paragraph's own font, for lines holding no span
  // QTextLayout is not safe to read from two threads at once; resized copies share it.
  mutable std::mutex qt_mutex;
};

namespace {

// UTF-16 units after which a chunk ends at the next line-break opportunity.
constexpr int chunk_length = 96;

}  // namespace

QtParagraph::QtParagraph(const TextSpec& spec, const Font& default_font) : spec_(spec) {
  ++shaped_count;
  auto shaped = std::make_shared<ShapedText>();
  const std::string& content = spec.content;

  // Spans repeat a few fonts; each distinct font and size is resolved once.
  struct Resolved {
    Font font;
    float size;
    QFont qfont;
    float ascent;
    float descent;
  };
  std::vector<Resolved> resolved;
  auto resolve = [&](const Font& font, float size) -> const Resolved& {
    for (const auto& r : resolved) {
      if (r.size == size && r.font == font) return r;
    }
    QFont q = to_qfont(font, default_font, size);
    QFontMetricsF m(q, reference_device());
    return resolved.emplace_back(
        Resolved{font, size, q, static_cast<float>(m.ascent()), static_cast<float>(m.descent())});
  };
  auto span_of = [&](const Font& font, float size, LineHeight line_height, std::optional<Color> color,
                     std::size_t start, std::size_t end) {
    const auto& r = resolve(font, size);
    return ShapedText::Span{start, end, line_height.to_absolute(size), r.ascent, r.descent, color};
  };
  resolved.reserve(spec.spans.size() + 1);
  shaped->defaults = span_of(spec.font, spec.size, spec.line_height, std::nullopt, 0, content.size());
  std::vector<std::size_t> span_font;  // index into `resolved` per span
  if (spec.spans.empty()) {
    shaped->spans.push_back(shaped->defaults);
    span_font.push_back(0);
  } else {
    std::size_t start = 0;
    for (const auto& span : spec.spans) {
      assert(span.end >= start && span.end <= content.size() && "spans must follow each other inside the content");
      float size = span.size.value_or(spec.size);
      const Font& font = span.font ? *span.font : spec.font;
      shaped->spans.push_back(
          span_of(font, size, span.line_height.value_or(spec.line_height), span.color, start, span.end));
      span_font.push_back(static_cast<std::size_t>(&resolve(font, size) - resolved.data()));
      start = span.end;
    }
  }

  const QFont base = resolved[0].qfont;
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);

  // Qt does not break lines at "\n" inside one layout: each hard line is laid out on its own.
  std::size_t line_start = 0;
  for (;;) {
    std::size_t newline = content.find('\n', line_start);
    std::size_t line_end = newline == std::string::npos ? content.size() : newline;
    ShapedText::Line line;
    line.byte_start = line_start;
    line.text = QString::fromUtf8(content.data() + line_start, static_cast<qsizetype>(line_end - line_start));
    line.utf8_at = utf8_offsets(line.text);
    line.is_monotonic = !has_right_to_left(line.text);
    auto to_utf16 = [&](std::size_t global) {
      return utf16_index(line.utf8_at, std::clamp(global, line_start, line_end) - line_start);
    };

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.text);
    line.boundaries.push_back(0);
    while (graphemes.toNextBoundary() > 0) line.boundaries.push_back(static_cast<int>(graphemes.position()));
    if (line.boundaries.back() != line.text.size()) line.boundaries.push_back(static_cast<int>(line.text.size()));
    const std::size_t count = line.boundaries.size();
    line.boundary_bytes.resize(count);
    line.x.resize(count);
    line.is_space.resize(count, 0);
    line.can_break.resize(count, 0);
    for (std::size_t k = 0; k < count; ++k) {
      int at = line.boundaries[k];
      line.boundary_bytes[k] = line.utf8_at[static_cast<std::size_t>(at)];
      if (k + 1 < count) line.is_space[k] = line.text[at].isSpace() ? 1 : 0;
    }
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line.text);
    while (breaks.toNextBoundary() > 0) {
      auto at = static_cast<int>(breaks.position());
      auto found = std::lower_bound(line.boundaries.begin(), line.boundaries.end(), at);
      if (found != line.boundaries.end() && *found == at) line.can_break[static_cast<std::size_t>(found - line.boundaries.begin())] = 1;
    }

    // Cut into chunks (a right-to-left line stays whole, so Qt orders it), lay each out, and read the x of every
    // grapheme boundary.
    std::size_t first = 0;
    float x = 0;
    while (first + 1 < count || line.chunks.empty()) {
      std::size_t last = count - 1;
      if (line.is_monotonic) {
        for (std::size_t k = first + 1; k + 1 < count; ++k) {
          if (line.can_break[k] && line.boundaries[k] - line.boundaries[first] >= chunk_length) {
            last = k;
            break;
          }
        }
      }
      ShapedText::Chunk chunk;
      chunk.from = line.boundaries[first];
      chunk.to = line.boundaries[last];
      chunk.layout = std::make_unique<QTextLayout>(line.text.mid(chunk.from, chunk.to - chunk.from), base,
                                                   reference_device());
      chunk.layout->setTextOption(option);
      chunk.layout->setCacheEnabled(true);
      QList<QTextLayout::FormatRange> formats;
      const std::size_t chunk_start = line_start + line.utf8_at[static_cast<std::size_t>(chunk.from)];
      const std::size_t chunk_end = line_start + line.utf8_at[static_cast<std::size_t>(chunk.to)];
      for (std::size_t i = 0; i < shaped->spans.size(); ++i) {
        const auto& span = shaped->spans[i];
        if (span.end <= chunk_start || span.start >= chunk_end || span_font[i] == 0) continue;
        int from = std::max(to_utf16(span.start), chunk.from), to = std::min(to_utf16(span.end), chunk.to);
        if (to <= from) continue;
        QTextLayout::FormatRange range;
        range.start = from - chunk.from;
        range.length = to - from;
        range.format.setFont(resolved[span_font[i]].qfont);
        formats.push_back(range);
      }
      if (!formats.isEmpty()) chunk.layout->setFormats(formats);
      chunk.layout->beginLayout();
      QTextLine text_line = chunk.layout->createLine();
      if (text_line.isValid()) {
        text_line.setLineWidth(1e9);
        text_line.setPosition(QPointF(0, 0));
      }
      chunk.layout->endLayout();
      chunk.x = x;
      chunk.baseline = text_line.isValid() ? static_cast<float>(text_line.ascent()) : 0;
      for (std::size_t k = first; k <= last; ++k) {
        line.x[k] = x + (text_line.isValid() ? static_cast<float>(text_line.cursorToX(line.boundaries[k] - chunk.from)) : 0);
      }
      if (text_line.isValid()) line.natural_width = x + static_cast<float>(text_line.naturalTextWidth());
      x = line.x[last];
      line.chunks.push_back(std::move(chunk));
      first = last;
    }
    shaped->lines.push_back(std::move(line));
    if (newline == std::string::npos) break;
    line_start = newline + 1;
  }
  shaped_ = std::move(shaped);
  break_lines();
}

QtParagraph::QtParagraph(std::shared_ptr<const ShapedText> shaped, const TextSpec& spec)
    : shaped_(std::move(shaped)), spec_(spec) {
  break_lines();
}

std::shared_ptr<const Paragraph> QtParagraph::resized(Size bounds) const {
  TextSpec spec = spec_;
  spec.bounds = bounds;
  return std::make_shared<QtParagraph>(shaped_, spec);
}

void QtParagraph::break_lines() {
  // A line fits when its glyphs end within the width; the tolerance keeps a paragraph laid out again at its own
  // measured width from breaking differently because of rounding.
  constexpr float tolerance = 1e-3f;
  const float width = spec_.bounds.width;
  const bool wraps = spec_.wrapping != Wrapping::None && !std::isinf(width);
  float top = 0;
  float widest = 0;

  for (std::size_t index = 0; index < shaped_->lines.size(); ++index) {
    const auto& line = shaped_->lines[index];
    const std::size_t graphemes = line.boundaries.size() - 1;
    auto add_line = [&](std::size_t first, std::size_t last) {
      std::size_t ink_end = last;
      while (ink_end > first && line.is_space[ink_end - 1]) --ink_end;
      // Height and baseline from the spans on this visual line (the paragraph's own when it holds none).
      std::size_t from = line.byte_start + line.boundary_bytes[first];
      std::size_t to = line.byte_start + line.boundary_bytes[last];
      float height = 0, ascent = 0, descent = 0;
      bool any = false;
      for (const auto& span : shaped_->spans) {
        if (span.end <= from || span.start >= to) continue;
        any = true;
        height = std::max(height, span.line_height);
        ascent = std::max(ascent, span.ascent);
        descent = std::max(descent, span.descent);
      }
      if (!any) {
        height = shaped_->defaults.line_height;
        ascent = shaped_->defaults.ascent;
        descent = shaped_->defaults.descent;
      }
      float line_width = line.is_monotonic ? line.x[ink_end] - line.x[first] : line.natural_width;
      visual_.push_back(VisualLine{index, line.boundary_bytes[first], line.boundary_bytes[last], top, height, 0,
                                   line_width});
      float baseline = top + (height - (ascent + descent)) / 2 + ascent;
      extents_.push_back(Extent{first, last, baseline});
      widest = std::max(widest, line_width);
      top += height;
    };

    if (!wraps || !line.is_monotonic || graphemes == 0) {
      add_line(0, graphemes);
      continue;
    }
    std::size_t start = 0;
    while (start < graphemes) {
      std::size_t best = 0;  // the furthest break that fits, 0 when none
      std::size_t ink = start;
      std::size_t k = start + 1;
      for (; k <= graphemes; ++k) {
        if (!line.is_space[k - 1]) ink = k;
        if (line.x[ink] - line.x[start] > width + tolerance) break;
        if (k == graphemes || line.can_break[k]) best = k;
      }
      std::size_t end = best;
      if (end == 0) {
        if (spec_.wrapping == Wrapping::WordOrGlyph) {
          // Not even one word fits: cut it after the last grapheme that does (one at least).
          end = std::max(start + 1, k - 1);
        } else {
          // A word longer than the line stays whole and overflows.
          end = k;
          while (end < graphemes && !line.can_break[end]) ++end;
        }
      }
      add_line(start, end);
      start = end;
    }
  }

  for (std::size_t v = 0; v < visual_.size(); ++v) {
    auto& visual = visual_[v];
    visual.x = align(spec_.align_x, 0, widest, visual.width);
  }
  min_bounds_ = {widest, top};
  runs_.resize(visual_.size());
}

float QtParagraph::x_of(std::size_t visual_line, std::size_t boundary) const {
  const auto& extent = extents_[visual_line];
  const auto& line = shaped_->lines[visual_[visual_line].hard_line];
  // A right-to-left line is never broken; its glyphs keep their places on the unbroken line.
  float origin = line.is_monotonic ? line.x[extent.first_boundary] : 0;
  return visual_[visual_line].x + line.x[boundary] - origin;
}

std::size_t QtParagraph::boundary_of(std::size_t hard_line, std::size_t offset) const {
  const auto& bytes = shaped_->lines[hard_line].boundary_bytes;
  auto found = std::upper_bound(bytes.begin(), bytes.end(), offset);
  return static_cast<std::size_t>(found - bytes.begin()) - 1;
}

std::optional<Paragraph::Hit> QtParagraph::hit_test(Point point) const {
  if (point.y < 0 || point.y >= min_bounds_.height || visual_.empty()) return std::nullopt;
  auto after = std::upper_bound(visual_.begin(), visual_.end(), point.y,
                                [](float y, const VisualLine& v) { return y < v.top; });
  auto index = static_cast<std::size_t>(after - visual_.begin()) - 1;
  const auto& visual = visual_[index];
  const auto& extent = extents_[index];
  const auto& line = shaped_->lines[visual.hard_line];
  std::size_t nearest = extent.first_boundary;
  if (line.is_monotonic) {
    // The first boundary right of the point, then whichever of it and the one before is nearer.
    std::size_t low = extent.first_boundary, high = extent.end_boundary;
    while (low < high) {
      std::size_t mid = (low + high) / 2;
      if (x_of(index, mid) < point.x) low = mid + 1; else high = mid;
    }
    nearest = low;
    if (low > extent.first_boundary && point.x - x_of(index, low - 1) <= x_of(index, low) - point.x) nearest = low - 1;
  } else {
    float best = infinity;
    for (std::size_t k = extent.first_boundary; k <= extent.end_boundary; ++k) {
      float distance = std::abs(x_of(index, k) - point.x);
      if (distance < best) {
        best = distance;
        nearest = k;
      }
    }
  }
  return Hit{visual.hard_line, line.boundary_bytes[nearest]};
}

float QtParagraph::caret_x(std::size_t visual_line, std::size_t offset) const {
  const auto& visual = visual_[visual_line];
  offset = std::clamp(offset, visual.start, visual.end);
  return x_of(visual_line, boundary_of(visual.hard_line, offset));
}

Point QtParagraph::caret_position(std::size_t line_index, std::size_t offset) const {
  if (line_index >= shaped_->lines.size()) return {0, min_bounds_.height};
  // The last visual line of the hard line that starts at or before the offset.
  auto first = std::lower_bound(visual_.begin(), visual_.end(), line_index,
                                [](const VisualLine& v, std::size_t line) { return v.hard_line < line; });
  auto index = static_cast<std::size_t>(first - visual_.begin());
  while (index + 1 < visual_.size() && visual_[index + 1].hard_line == line_index && visual_[index + 1].start <= offset) {
    ++index;
  }
  return {caret_x(index, offset), visual_[index].top};
}

std::vector<std::size_t> QtParagraph::grapheme_offsets(std::size_t line_index) const {
  if (line_index >= shaped_->lines.size()) return {};
  return shaped_->lines[line_index].boundary_bytes;
}

std::vector<Paragraph::GlyphRun> QtParagraph::glyph_runs(std::size_t visual_line) const {
  std::vector<GlyphRun> runs;
  const auto& visual = visual_[visual_line];
  if (visual.start == visual.end) return runs;
  const std::size_t line_start = shaped_->lines[visual.hard_line].byte_start;
  for (std::size_t i = 0; i < shaped_->spans.size(); ++i) {
    const auto& span = shaped_->spans[i];
    if (span.end <= line_start + visual.start || span.start >= line_start + visual.end) continue;
    std::size_t from = std::max(span.start, line_start + visual.start) - line_start;
    std::size_t to = std::min(span.end, line_start + visual.end) - line_start;
    runs.push_back(GlyphRun{i, from, to, caret_x(visual_line, from), caret_x(visual_line, to)});
  }
  return runs;
}

std::vector<Rectangle> QtParagraph::span_rectangles(std::size_t span) const {
  std::vector<Rectangle> rectangles;
  for (std::size_t v = 0; v < visual_.size(); ++v) {
    for (const auto& run : glyph_runs(v)) {
      if (run.span != span) continue;
      rectangles.push_back(Rectangle{run.x_start, visual_[v].top, run.x_end - run.x_start, visual_[v].height});
    }
  }
  return rectangles;
}

const std::vector<QtParagraph::DrawRun>& QtParagraph::draw_runs(std::size_t index) const {
  std::lock_guard lock{runs_mutex_};
  auto& slot = runs_[index];
  if (slot) return *slot;
  slot.emplace();
  const auto& visual = visual_[index];
  const auto& line = shaped_->lines[visual.hard_line];
  const auto& extent = extents_[index];
  const float dx = x_of(index, extent.first_boundary) - line.x[extent.first_boundary];
  std::lock_guard qt_lock{shaped_->qt_mutex};
  for (const auto& run : glyph_runs(index)) {
    const int from = utf16_index(line.utf8_at, run.start);
    const int to = utf16_index(line.utf8_at, run.end);
    for (const auto& chunk : line.chunks) {
      int a = std::max(from, chunk.from), b = std::min(to, chunk.to);
      if (a >= b || chunk.layout->lineCount() == 0) continue;
      const QPointF shift(dx + chunk.x, extent.baseline - chunk.baseline);
      for (QGlyphRun glyphs : chunk.layout->lineAt(0).glyphRuns(a - chunk.from, b - a)) {
        QList<QPointF> positions = glyphs.positions();
        for (auto& p : positions) p += shift;
        glyphs.setPositions(positions);
        slot->push_back(DrawRun{std::move(glyphs), shaped_->spans[run.span].color});
      }
    }
  }
  return *slot;
}

}  // namespace toolkit::qt

namespace toolkit {

std::shared_ptr<const Paragraph> shape_paragraph(const TextSpec& spec, const Font& default_font) {
  return std::make_shared<qt::QtParagraph>(spec, default_font);
}

std::size_t shaped_paragraph_count() { return qt::shaped_count; }

}  // namespace toolkit
