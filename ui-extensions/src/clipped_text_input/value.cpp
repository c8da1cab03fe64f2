/*
 * Holds editable text as a list of grapheme clusters and tracks a caret or selection over it.
 * Indexes passed to the value and cursor methods count clusters, while the word helpers work in
 * byte offsets that are turned back into cluster counts. The cursor stores positions without a
 * link to the text, so its queries take the value and clamp to its current length. The editing
 * functions at the end tie both together: they drop a selection first, then read the caret, change
 * the value and place the caret again.
 */
#include "ui_extensions/clipped_text_input/value.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cassert>

#include "base/segmentation.hpp"
#include "base/unicode.hpp"

namespace ui_extensions::clipped_text_input {

namespace {

// Needs at least one boundary even for empty text, which previous_start_of_word passes when a word
// touches the caret; with none, the unsigned subtraction would wrap.
std::size_t cluster_count(std::string_view text) { return base::segmentation::grapheme_boundaries(text).size() - 1; }

// A piece between word boundaries counts as a word when something other than white space is left after removing
// the white space it starts with.
bool is_word(std::string_view piece) {
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(piece.size());
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(piece.data(), at, length, c);
    // U8_NEXT gives a negative value for ill-formed bytes; testing that before the cast makes such
    // bytes count as part of a word.
    if (c < 0 || !base::unicode::is_white_space(static_cast<char32_t>(c))) return true;
  }
  return false;
}

// Byte offsets into the segmented text, end exclusive; not cluster indexes.
struct Piece {
  std::size_t begin;
  std::size_t end;
};

std::vector<Piece> words(std::string_view text) {
  auto bounds = base::segmentation::word_boundaries(text);
  std::vector<Piece> out;
  // Writing i + 1 on the left avoids the wrap that size() - 1 would give for an empty list.
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    if (is_word(text.substr(bounds[i], bounds[i + 1] - bounds[i]))) out.push_back({bounds[i], bounds[i + 1]});
  }
  return out;
}

}  // namespace

InputValue::InputValue(std::string_view text) : clusters_(base::segmentation::graphemes(text)) {}

std::string InputValue::to_string() const {
  std::string out;
  for (const auto& c : clusters_) out += c;
  return out;
}

InputValue InputValue::select(std::size_t a, std::size_t b) const {
  a = std::min(a, len());
  b = std::min(b, len());
  // Checked after clamping, so with length 3 a call with 5 and 9 is valid and yields an empty
  // value.
  assert(a <= b);
  InputValue out;
  out.clusters_.assign(clusters_.begin() + static_cast<std::ptrdiff_t>(a), clusters_.begin() + static_cast<std::ptrdiff_t>(b));
  return out;
}

void InputValue::insert(std::size_t index, std::string_view character) {
  index = std::min(index, len());
  clusters_.insert(clusters_.begin() + static_cast<std::ptrdiff_t>(index), std::string{character});
  // Segmenting again lets a combining mark join its neighbour: "e" followed by an inserted U+0301
  // stays one cluster, so len() may not grow.
  clusters_ = base::segmentation::graphemes(to_string());
}

// Keeps the incoming clusters as they are, without segmenting again, so len() grows by exactly
// value.len().
void InputValue::insert_many(std::size_t index, const InputValue& value) {
  index = std::min(index, len());
  clusters_.insert(clusters_.begin() + static_cast<std::ptrdiff_t>(index), value.clusters_.begin(), value.clusters_.end());
}

void InputValue::remove(std::size_t index) {
  if (index < len()) clusters_.erase(clusters_.begin() + static_cast<std::ptrdiff_t>(index));
}

void InputValue::remove_many(std::size_t a, std::size_t b) {
  a = std::min(a, len());
  b = std::min(b, len());
  // An empty or reversed range is ignored.
  if (a < b) clusters_.erase(clusters_.begin() + static_cast<std::ptrdiff_t>(a), clusters_.begin() + static_cast<std::ptrdiff_t>(b));
}

// Gives one substitute character per cluster, so len() is unchanged and cursor positions fit both
// values.
InputValue InputValue::secure() const {
  InputValue out;
  out.clusters_.assign(len(), "\xE2\x80\xA2");
  return out;
}

std::size_t InputValue::previous_start_of_word(std::size_t index) const {
  index = std::min(index, len());
  const std::string text = select(0, index).to_string();
  auto pieces = words(text);
  if (pieces.empty()) return 0;
  const Piece& last = pieces.back();
  std::string_view view{text};
  // Steps back over whatever follows the last word, then over the word itself. For "ab cd " at
  // index 6 the last word is bytes 3 to 5, giving 6 - 2 - 1 = 3.
  return index - cluster_count(view.substr(last.begin, last.end - last.begin)) - cluster_count(view.substr(last.end));
}

std::size_t InputValue::next_end_of_word(std::size_t index) const {
  assert(index <= len());
  const std::string text = select(index, len()).to_string();
  auto pieces = words(text);
  if (pieces.empty()) return len();
  const Piece& first = pieces.front();
  std::string_view view{text};
  // Adds the first word and what precedes it. For "ab cd" at index 2 the remaining text is " cd",
  // giving 2 + 2 + 1 = 5.
  return index + cluster_count(view.substr(first.begin, first.end - first.begin)) +
         cluster_count(view.substr(0, first.begin));
}

// Clamps on reading and leaves state_ alone, since the text may have shrunk since it was set. A
// range 3 to 8 over length 3 collapses to a caret at 3.
InputCursor::State InputCursor::state(const InputValue& value) const {
  const std::size_t length = value.len();
  if (const auto* caret = std::get_if<Caret>(&state_)) return Caret{std::min(caret->position, length)};
  const auto& range = std::get<Range>(state_);
  std::size_t start = std::min(range.start, length), end = std::min(range.end, length);
  if (start == end) return Caret{start};
  return Range{start, end};
}

// The fixed end of a selection, which may lie after end(); use left() and right() for ordered
// bounds.
std::size_t InputCursor::start(const InputValue& value) const {
  auto s = state(value);
  if (const auto* caret = std::get_if<Caret>(&s)) return caret->position;
  return std::get<Range>(s).start;
}

std::size_t InputCursor::end(const InputValue& value) const {
  auto s = state(value);
  if (const auto* caret = std::get_if<Caret>(&s)) return caret->position;
  return std::get<Range>(s).end;
}

std::size_t InputCursor::left(const InputValue& value) const { return std::min(start(value), end(value)); }
std::size_t InputCursor::right(const InputValue& value) const { return std::max(start(value), end(value)); }

std::optional<std::pair<std::size_t, std::size_t>> InputCursor::selected(const InputValue& value) const {
  auto s = state(value);
  if (std::holds_alternative<Caret>(s)) return std::nullopt;
  return std::pair{left(value), right(value)};
}

void InputCursor::select_range(std::size_t start, std::size_t end) {
  if (start == end) {
    state_ = Caret{start};
  } else {
    state_ = Range{start, end};
  }
}

void InputCursor::select_all(const InputValue& value) { select_range(0, value.len()); }

void InputCursor::move_left(const InputValue& value) {
  if (auto sel = selected(value)) {
    // An existing selection collapses to its left edge without a further step.
    move_to(sel->first);
  } else {
    std::size_t p = start(value);
    move_to(p > 0 ? p - 1 : 0);
  }
}

void InputCursor::move_right(const InputValue& value) {
  if (auto sel = selected(value)) {
    move_to(sel->second);
  } else {
    move_to(std::min(start(value) + 1, value.len()));
  }
}

void InputCursor::select_left(const InputValue& value) {
  std::size_t anchor = start(value), moving = end(value);
  // Only the moving end changes. From start 2 and end 3 it returns to the anchor, and select_range
  // stores a caret at 2.
  if (moving > 0) select_range(anchor, moving - 1);
}

void InputCursor::select_right(const InputValue& value) {
  std::size_t anchor = start(value), moving = end(value);
  if (moving < value.len()) select_range(anchor, moving + 1);
}

void InputCursor::move_left_by_words(const InputValue& value) { move_to(value.previous_start_of_word(left(value))); }
void InputCursor::move_right_by_words(const InputValue& value) { move_to(value.next_end_of_word(right(value))); }

void InputCursor::select_left_by_words(const InputValue& value) {
  // Keeps the anchor and moves the other end, so the selection can shrink or flip past the anchor.
  select_range(start(value), value.previous_start_of_word(end(value)));
}

void InputCursor::select_right_by_words(const InputValue& value) {
  select_range(start(value), value.next_end_of_word(end(value)));
}

namespace {

// Removes a non-empty selection and leaves the caret at its left end; false when there was none.
bool remove_selection(InputValue& value, InputCursor& cursor) {
  auto sel = cursor.selected(value);
  if (!sel) return false;
  value.remove_many(sel->first, sel->second);
  cursor.move_to(sel->first);
  return true;
}

}  // namespace

void insert(InputValue& value, InputCursor& cursor, std::string_view character) {
  remove_selection(value, cursor);
  std::size_t at = cursor.start(value);
  value.insert(at, character);
  // The clamp covers a character that merged into the cluster before it: "e" with the caret at 1
  // plus U+0301 keeps length 1, so the caret stays at 1.
  cursor.move_to(std::min(at + 1, value.len()));
}

void paste(InputValue& value, InputCursor& cursor, const InputValue& pasted) {
  remove_selection(value, cursor);
  std::size_t at = cursor.start(value);
  value.insert_many(at, pasted);
  cursor.move_to(std::min(at + pasted.len(), value.len()));
}

void backspace(InputValue& value, InputCursor& cursor) {
  if (remove_selection(value, cursor)) return;
  std::size_t p = cursor.start(value);
  if (p == 0) return;
  cursor.move_to(p - 1);
  value.remove(p - 1);
}

void delete_forward(InputValue& value, InputCursor& cursor) {
  if (remove_selection(value, cursor)) return;
  std::size_t p = cursor.start(value);
  // The caret needs no move because the following clusters shift down to p; at the end of the text
  // nothing happens.
  if (p < value.len()) value.remove(p);
}

}  // namespace ui_extensions::clipped_text_input
