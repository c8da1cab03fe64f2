/*
 * Keeps an editor's text as a list of lines and applies user actions to its caret, anchor and
 * contents. Positions are a line index plus a byte offset. Every change of text goes through one
 * replace step, which drops the shaped paragraphs of the lines it touched; the next layout shapes
 * only the missing ones and sums the heights into line tops. Moves, clicks and caret geometry read
 * those cached paragraphs and tops, so between an edit and the next layout they fall back to
 * treating an unshaped line as a single row.
 */
#include <algorithm>
#include <cassert>
#include <cmath>
#include <unicode/utf8.h>

#include "base/line_breaks.hpp"
#include "base/segmentation.hpp"
#include "base/unicode.hpp"
#include "text/content_impl.hpp"

namespace toolkit::text_editing {

namespace {

// Gives at least one line whatever the input: "" yields one empty line and "a\n" yields "a" and
// "". The replace step relies on this when it takes the front and back of the result.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
    lines.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

// lower_bound finds the first boundary at or after the offset, so the one before it is strictly
// smaller. With boundaries 0, 1, 3, both offset 3 and offset 2 (inside a character) go to 1.
std::size_t previous_boundary(const std::string& line, std::size_t offset) {
  auto bounds = base::segmentation::grapheme_boundaries(line);
  auto it = std::lower_bound(bounds.begin(), bounds.end(), offset);
  return it == bounds.begin() ? 0 : *(it - 1);
}

// upper_bound skips a boundary equal to the offset, so the result always advances until the end of
// the line: with boundaries 0, 1, 3, offset 1 goes to 3.
std::size_t next_boundary(const std::string& line, std::size_t offset) {
  auto bounds = base::segmentation::grapheme_boundaries(line);
  auto it = std::upper_bound(bounds.begin(), bounds.end(), offset);
  return it == bounds.end() ? line.size() : *it;
}

struct Segment {
  std::size_t start;
  std::size_t end;
  bool is_word;
};

// The line cut at its word boundaries; a segment is a word when it starts with a letter, digit, mark or "_".
std::vector<Segment> segments(const std::string& line) {
  auto bounds = base::segmentation::word_boundaries(line);
  std::vector<Segment> out;
  // Neighbouring bounds pair up into segments, so n bounds give n - 1 segments and fewer than two
  // give none. Callers must cope with an empty list.
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    std::int32_t at = static_cast<std::int32_t>(bounds[i]);
    UChar32 c = 0;
    // U8_NEXT decodes the segment's first code point and sets c negative on malformed UTF-8; the
    // check below then counts the segment as no word instead of casting a negative value.
    U8_NEXT(line.data(), at, static_cast<std::int32_t>(line.size()), c);
    out.push_back({bounds[i], bounds[i + 1], c >= 0 && base::unicode::is_word_character(static_cast<char32_t>(c))});
  }
  return out;
}

// In "foo bar", offset 7 or 5 gives 4, while offset 4 gives 0, because a word starting exactly at
// the offset does not count. Without an earlier word the result is the line's start.
std::size_t word_start_before(const std::string& line, std::size_t offset) {
  std::size_t found = 0;
  for (const auto& s : segments(line)) {
    if (s.start >= offset) break;
    if (s.is_word) found = s.start;
  }
  return found;
}

// In "foo bar", offset 3 gives 7: the end of "foo" is not past the offset, and the space is no
// word. With no word left the result is the line's end.
std::size_t word_end_after(const std::string& line, std::size_t offset) {
  for (const auto& s : segments(line)) {
    if (s.is_word && s.end > offset) return s.end;
  }
  return line.size();
}

// The bottom of the last visual line is the height of the whole paragraph. One without visual
// lines still takes up one line height, so the lines below it do not move up.
float line_height_of(const Paragraph& paragraph) {
  const auto& visual = paragraph.visual_lines();
  if (visual.empty()) return paragraph.spec().line_height.to_absolute(paragraph.spec().size);
  return visual.back().top + visual.back().height;
}

}  // namespace

// Normalising comes first because split_lines cuts at line feeds only. The byte count is taken
// after the split and so leaves the line feeds out.
Content::Impl::Impl(std::string_view text) : lines(split_lines(base::normalize_line_breaks(text))) {
  for (const auto& line : lines) bytes += line.size();
}

// The spec must come without content, since each line puts its own text into a copy of it and the
// bare spec is kept for comparison with the next call.
float Content::Impl::layout(Renderer& renderer, const TextSpec& spec) {
  assert(spec.content.empty());
  if (shaped_as) {
    TextSpec same_bounds = *shaped_as;
    // Taking over the new bounds makes the comparison ignore them. Any other difference, such as
    // the text size, discards all paragraphs; a change of bounds alone resizes the existing ones.
    same_bounds.bounds = spec.bounds;
    if (!(same_bounds == spec)) {
      paragraphs.clear();
    } else if (shaped_as->bounds != spec.bounds) {
      for (auto& paragraph : paragraphs) {
        if (paragraph) paragraph = paragraph->resized(spec.bounds);
      }
    }
  }
  shaped_as = spec;
  // Fills up with null entries after a clear or on the first layout, and the loop below shapes
  // exactly the null ones.
  paragraphs.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (paragraphs[i]) continue;
    TextSpec line = spec;
    line.content = lines[i];
    paragraphs[i] = renderer.make_paragraph(line);
  }
  place();
  return tops.back();
}

// Writes one entry more than there are lines: heights 20 and 40 give tops 0, 20, 60. The
// difference of two neighbours is therefore a line's height, for the last line too.
void Content::Impl::place() {
  const float unshaped = shaped_as ? shaped_as->line_height.to_absolute(shaped_as->size) : 0;
  tops.resize(lines.size() + 1);
  float y = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    tops[i] = y;
    const Paragraph* paragraph = shaped(i);
    y += paragraph != nullptr ? line_height_of(*paragraph) : unshaped;
  }
  tops.back() = y;
}

// Placed tops are not enough: after an edit the tops are up to date while the touched lines still
// have null paragraphs.
bool Content::Impl::is_laid_out() const {
  if (!is_placed() || paragraphs.size() != lines.size()) return false;
  return std::all_of(paragraphs.begin(), paragraphs.end(), [](const auto& p) { return p != nullptr; });
}

std::size_t Content::Impl::line_at(float y) const {
  if (!is_placed()) return 0;
  auto it = std::upper_bound(tops.begin(), tops.end() - 1, y);
  if (it == tops.begin()) return 0;
  return static_cast<std::size_t>(it - tops.begin()) - 1;
}

// Picks the last visual line starting at or before the offset, so an offset right at a wrap
// belongs to the lower one: with starts 0 and 6, offset 6 gives 1. It also returns 0 when there
// are no visual lines, so check for that before indexing with the result.
std::size_t Content::Impl::visual_index(const Paragraph& paragraph, std::size_t offset) const {
  const auto& visual = paragraph.visual_lines();
  std::size_t index = 0;
  for (std::size_t v = 0; v < visual.size(); ++v) {
    if (visual[v].start <= offset) index = v;
  }
  return index;
}

// The unshaped count is the number of boundaries before the caret less one: "ab" has boundaries 0,
// 1, 2 and gives x = 2. That needs offset 0 to be among the boundaries even for an empty prefix.
float Content::Impl::caret_x(Position at) const {
  const Paragraph* paragraph = shaped(at.line);
  if (paragraph == nullptr) {
    // Unshaped, x counts characters.
    return static_cast<float>(base::segmentation::grapheme_boundaries(lines[at.line].substr(0, at.offset)).size() - 1);
  }
  return paragraph->caret_x(visual_index(*paragraph, at.offset), at.offset);
}

Rectangle Content::Impl::caret_box(Position at) const {
  if (!is_placed()) return {};
  const float line_top = tops[at.line];
  const Paragraph* paragraph = shaped(at.line);
  // Without visual lines the box covers the line's whole slot at x = 0, its height taken from the
  // next top.
  if (paragraph == nullptr || paragraph->visual_lines().empty()) return {0, line_top, 0, tops[at.line + 1] - line_top};
  const auto& v = paragraph->visual_lines()[visual_index(*paragraph, at.offset)];
  return {caret_x(at), line_top + v.top, 0, v.height};
}

// Without an anchor both ends are the caret, which turns an edit of the range into a plain
// insertion.
std::pair<Position, Position> Content::Impl::selection_range() const {
  Position other = anchor.value_or(caret);
  return {std::min(other, caret), std::max(other, caret)};
}

std::optional<std::pair<std::size_t, std::size_t>> Content::Impl::selected_in(std::size_t line) const {
  if (!has_selection()) return std::nullopt;
  auto [from, to] = selection_range();
  if (line < from.line || line > to.line) return std::nullopt;
  return std::pair{line == from.line ? from.offset : 0, line == to.line ? to.offset : lines[line].size()};
}

// Glues the text before `from` to the first inserted piece and the text after `to` to the last.
// Replacing offsets 2 to 4 of "hello" with "X\nY" leaves "heX" and "Yo", with the caret on the
// second line at offset 1.
void Content::Impl::replace(Position from, Position to, std::string_view text) {
  assert(from <= to);
  std::vector<std::string> inserted = split_lines(text);
  const std::string tail = lines[to.line].substr(to.offset);
  std::size_t removed = 0;
  for (std::size_t l = from.line; l <= to.line; ++l) removed += lines[l].size();
  const auto first = static_cast<std::ptrdiff_t>(from.line);

  // Measured before head and tail are glued on, so the last piece still has its own length. Only a
  // single piece begins at from.offset; after a line feed the last piece begins at 0.
  Position after{from.line + inserted.size() - 1, inserted.back().size()};
  if (inserted.size() == 1) after.offset += from.offset;
  std::string head = lines[from.line].substr(0, from.offset);
  inserted.front() = head + inserted.front();
  inserted.back() += tail;

  std::size_t added = 0;
  for (const auto& line : inserted) added += line.size();
  // Touched lines count in full on both sides, because the head and tail that stay are part of
  // `inserted` as well.
  bytes = bytes - removed + added;

  // Lines and their shaped forms change together; only the touched lines are shaped again.
  const bool has_paragraphs = paragraphs.size() == lines.size();
  // The slot of the first touched line stays and is overwritten next, so the list of lines never
  // becomes empty.
  lines.erase(lines.begin() + first + 1, lines.begin() + static_cast<std::ptrdiff_t>(to.line) + 1);
  lines[from.line] = std::move(inserted.front());
  lines.insert(lines.begin() + first + 1, std::make_move_iterator(inserted.begin() + 1),
               std::make_move_iterator(inserted.end()));
  if (has_paragraphs) {
    paragraphs.erase(paragraphs.begin() + first + 1, paragraphs.begin() + static_cast<std::ptrdiff_t>(to.line) + 1);
    paragraphs[from.line].reset();
    // Null entries keep the paragraphs in step with the lines, so untouched lines below hold on to
    // their shapes. The tops must be recomputed afterwards, since the number of lines may have
    // changed.
    paragraphs.insert(paragraphs.begin() + first + 1, inserted.size() - 1, nullptr);
    place();
  } else {
    // With no matching cache, both lists are emptied so that nothing reads tops of the old lines
    // before the next layout.
    paragraphs.clear();
    tops.clear();
  }
  caret = after;
  anchor.reset();
  desired_x.reset();
}

// Steps by visual line, and into the neighbouring line only when the current one has none left in
// that direction. The x of the first step is stored and reused, so passing through a short line
// does not lose the column; perform and replace clear it on other actions.
Position Content::Impl::vertical(Position from, bool is_up) {
  const float x = desired_x.value_or(caret_x(from));
  desired_x = x;
  std::size_t line = from.line;
  std::size_t visual = 0;
  const Paragraph* current = shaped(line);
  const std::size_t v = current != nullptr ? visual_index(*current, from.offset) : 0;
  const std::size_t count = current != nullptr ? current->visual_lines().size() : 1;
  if (is_up && v > 0) {
    visual = v - 1;
  } else if (!is_up && v + 1 < count) {
    visual = v + 1;
  } else if (is_up ? line == 0 : line + 1 == lines.size()) {
    // Past the first or last visual line of the document, the caret goes to the very start or end.
    return is_up ? Position{0, 0} : end();
  } else {
    line = is_up ? line - 1 : line + 1;
    const Paragraph* next = shaped(line);
    // Going up enters the line above at its lowest visual line. The max keeps the subtraction from
    // wrapping around when there are no visual lines.
    visual = is_up && next != nullptr ? std::max<std::size_t>(next->visual_lines().size(), 1) - 1 : 0;
  }

  const Paragraph* target_paragraph = shaped(line);
  if (target_paragraph == nullptr || target_paragraph->visual_lines().empty()) {
    auto bounds = base::segmentation::grapheme_boundaries(lines[line]);
    // Here x serves as a character index, clamped to the line: x = 7 on "abc" (boundaries 0 to 3)
    // ends up behind the "c".
    auto column = std::min(static_cast<std::size_t>(std::max(x, 0.0f)), bounds.size() - 1);
    return {line, bounds[column]};
  }
  const auto& visual_lines = target_paragraph->visual_lines();
  const auto& target = visual_lines[visual];
  // Tests at half the visual line's height so that the hit falls within it and not on a neighbour;
  // with no hit the caret takes its start.
  auto hit = target_paragraph->hit_test({x, target.top + target.height / 2});
  std::size_t offset = hit ? hit->offset : target.start;
  // The end of a wrapped visual line belongs to the line below: stay before it.
  if (visual + 1 < visual_lines.size() && offset >= target.end) offset = previous_boundary(lines[line], target.end);
  return {line, offset};
}

// Returns the new position and leaves the caret to the caller; the only state it changes is the x
// stored by vertical moves. At either end of the document Left and Right return `from` unchanged,
// which Backspace and Delete use to detect that there is nothing to remove.
Position Content::Impl::moved(Position from, Motion motion) {
  const std::string& line = lines[from.line];
  const bool is_last_line = from.line + 1 == lines.size();
  switch (motion) {
    case Motion::Left:
      if (from.offset > 0) return {from.line, previous_boundary(line, from.offset)};
      return from.line > 0 ? Position{from.line - 1, lines[from.line - 1].size()} : from;
    case Motion::Right:
      if (from.offset < line.size()) return {from.line, next_boundary(line, from.offset)};
      return is_last_line ? from : Position{from.line + 1, 0};
    case Motion::WordLeft:
      // At the line's start a word move only crosses the line break, as a plain Left does; the
      // mirrored case is below.
      if (from.offset == 0) return moved(from, Motion::Left);
      return {from.line, word_start_before(line, from.offset)};
    case Motion::WordRight:
      if (from.offset == line.size()) return moved(from, Motion::Right);
      return {from.line, word_end_after(line, from.offset)};
    case Motion::Up: return vertical(from, true);
    case Motion::Down: return vertical(from, false);
    case Motion::Home:
    case Motion::End: {
      const Paragraph* paragraph = shaped(from.line);
      if (paragraph == nullptr || paragraph->visual_lines().empty()) {
        return {from.line, motion == Motion::Home ? 0 : line.size()};
      }
      const auto& visual = paragraph->visual_lines();
      const std::size_t v = visual_index(*paragraph, from.offset);
      if (motion == Motion::Home) return {from.line, visual[v].start};
      // A wrapped visual line ends before its last character (the space the line broke at): its end offset is
      // already the next visual line's start.
      if (v + 1 < visual.size()) return {from.line, previous_boundary(line, visual[v].end)};
      return {from.line, line.size()};
    }
    case Motion::DocumentStart: return {0, 0};
    case Motion::DocumentEnd: return end();
  }
  return from;
}

// A point above or below the text gives the document's start or end whatever its x. Before the
// first layout there is nothing to measure against, so the caret stays; on a line awaiting shaping
// the result is its start.
Position Content::Impl::position_at(Point point) const {
  if (!is_placed()) return caret;
  if (point.y < 0) return {0, 0};
  if (point.y >= tops.back()) return end();
  const std::size_t line = line_at(point.y);
  const Paragraph* paragraph = shaped(line);
  if (paragraph == nullptr) return {line, 0};
  auto hit = paragraph->hit_test({point.x, point.y - tops[line]});
  return {line, hit ? std::min(hit->offset, lines[line].size()) : 0};
}

// Every action other than Up and Down ends a run of vertical moves by clearing the stored x; edits
// do so inside replace, and thus only when they change something.
void Content::Impl::perform(const Action& action) {
  std::visit(
      base::Overloaded{
          [&](const action::Move& m) {
            const bool is_vertical = m.motion == Motion::Up || m.motion == Motion::Down;
            if (!is_vertical) desired_x.reset();
            if (has_selection() && (m.motion == Motion::Left || m.motion == Motion::Right)) {
              // An arrow collapses a selection to its side.
              auto [from, to] = selection_range();
              caret = m.motion == Motion::Left ? from : to;
            } else {
              caret = moved(caret, m.motion);
            }
            anchor.reset();
          },
          [&](const action::Select& s) {
            if (s.motion != Motion::Up && s.motion != Motion::Down) desired_x.reset();
            // The anchor is set before the caret moves and kept if present, so repeated selecting
            // extends from the same point.
            if (!anchor) anchor = caret;
            caret = moved(caret, s.motion);
          },
          [&](const action::SelectWord&) {
            desired_x.reset();
            const auto pieces = segments(lines[caret.line]);
            for (const auto& piece : pieces) {
              // In "foo bar" a caret at 3 takes the space, as "foo" ends there. At 7 no piece ends
              // later, so the last one, "bar", is taken. Comparing addresses works because `piece`
              // refers into `pieces`.
              if (piece.end > caret.offset || &piece == &pieces.back()) {
                anchor = Position{caret.line, piece.start};
                caret = {caret.line, piece.end};
                return;
              }
            }
          },
          [&](const action::SelectLine&) {
            desired_x.reset();
            anchor = Position{caret.line, 0};
            caret = {caret.line, lines[caret.line].size()};
          },
          [&](const action::SelectAll&) {
            desired_x.reset();
            anchor = Position{0, 0};
            caret = end();
          },
          [&](const action::Click& c) {
            desired_x.reset();
            anchor.reset();
            caret = position_at(c.position);
          },
          [&](const action::Drag& d) {
            desired_x.reset();
            // A click clears the anchor and moves the caret, so the first drag after it anchors at
            // the clicked position.
            if (!anchor) anchor = caret;
            caret = position_at(d.position);
          },
          [&](const Edit& e) {
            auto [from, to] = selection_range();
            std::visit(base::Overloaded{
                           [&](const edit::Insert& i) {
                             std::string text = without_controls(i.text);
                             if (!text.empty()) replace(from, to, text);
                           },
                           [&](const edit::Paste& p) {
                             // Normalising has to precede the filter, which would drop a carriage
                             // return as a control character. Unlike an insert, a paste with
                             // nothing left still removes the selection.
                             std::string text = without_controls(base::normalize_line_breaks(p.text), "\n\t");
                             if (!text.empty() || from != to) replace(from, to, text);
                           },
                           [&](const edit::Enter&) { replace(from, to, "\n"); },
                           [&](const edit::Backspace&) {
                             // With nothing selected, the range becomes the character before the
                             // caret. At offset 0 it starts at the end of the previous line, so
                             // replacing it joins the two lines.
                             if (from == to) from = moved(caret, Motion::Left);
                             if (from != to) replace(from, to, {});
                           },
                           [&](const edit::Delete&) {
                             if (from == to) to = moved(caret, Motion::Right);
                             if (from != to) replace(from, to, {});
                           },
                       },
                       e);
          },
      },
      action);
}

Content::Content() : Content(std::string_view{}) {}
Content::Content(std::string_view text) : impl_(std::make_shared<Impl>(text)) {}

std::string Content::text() const {
  std::string out;
  out.reserve(impl_->bytes + impl_->lines.size());
  for (std::size_t i = 0; i < impl_->lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += impl_->lines[i];
  }
  return out;
}

std::size_t Content::line_count() const { return impl_->lines.size(); }
// An index past the last line throws std::out_of_range.
const std::string& Content::line(std::size_t index) const { return impl_->lines.at(index); }
// n lines are joined by n - 1 line feeds: "ab" and "c" give 3 + 2 - 1 = 4. There is always a line,
// so this cannot wrap.
std::size_t Content::byte_length() const { return impl_->bytes + impl_->lines.size() - 1; }
Position Content::caret() const { return impl_->caret; }

// An anchor at the caret counts as none, since it selects nothing.
std::optional<Position> Content::anchor() const {
  if (impl_->anchor && *impl_->anchor != impl_->caret) return impl_->anchor;
  return std::nullopt;
}

std::optional<std::string> Content::selection() const {
  if (!anchor()) return std::nullopt;
  const std::size_t first = std::min(*impl_->anchor, impl_->caret).line;
  const std::size_t last = std::max(*impl_->anchor, impl_->caret).line;
  std::string out;
  for (std::size_t line = first; line <= last; ++line) {
    if (line > first) out.push_back('\n');
    // Always holds a value here: the check above ensures a selection, and the loop stays within
    // its lines.
    auto range = impl_->selected_in(line);
    out += impl_->lines[line].substr(range->first, range->second - range->first);
  }
  return out;
}

void Content::perform(const Action& action) { impl_->perform(action); }

}  // namespace toolkit::text_editing
