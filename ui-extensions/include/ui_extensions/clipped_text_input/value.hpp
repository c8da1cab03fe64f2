// The text of a single-line input as user-perceived characters (extended grapheme clusters), the caret and
// selection over it, and the edits that change both together. Every position counts clusters, never bytes; stored
// positions are not corrected when the text shrinks, every reading clamps them to the length first.
// Value types; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ui_extensions::clipped_text_input {

class InputValue {
 public:
  InputValue() = default;
  // The extended grapheme clusters of `text`.
  explicit InputValue(std::string_view text);

  std::size_t len() const { return clusters_.size(); }
  bool is_empty() const { return clusters_.empty(); }
  std::string to_string() const;
  const std::vector<std::string>& clusters() const { return clusters_; }

  // The clusters from `a` up to `b` (both clamped; `a` must not exceed `b`).
  InputValue select(std::size_t a, std::size_t b) const;
  // `character` becomes a cluster before `index`, then the whole text is segmented again, so that a combining mark
  // joins the cluster before it.
  void insert(std::size_t index, std::string_view character);
  // The clusters of `value` spliced in before `index` as they are: no segmentation across the seams.
  void insert_many(std::size_t index, const InputValue& value);
  void remove(std::size_t index);
  // The clusters from `a` up to `b`.
  void remove_many(std::size_t a, std::size_t b);
  // As many "•" as there are clusters.
  InputValue secure() const;

  // Where the word before `index` starts (0 when there is none). A word is a piece between two word boundaries
  // that holds something other than white space: punctuation counts, runs of spaces do not.
  std::size_t previous_start_of_word(std::size_t index) const;
  // Where the word from `index` on ends (the length when there is none); `index` must not exceed the length.
  std::size_t next_end_of_word(std::size_t index) const;

  friend bool operator==(const InputValue&, const InputValue&) = default;

 private:
  std::vector<std::string> clusters_;
};

class InputCursor {
 public:
  struct Caret {
    std::size_t position = 0;
    friend bool operator==(Caret, Caret) = default;
  };
  // `start` is the anchor, `end` the moving end; `end` may come before `start`.
  struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(Range, Range) = default;
  };
  using State = std::variant<Caret, Range>;

  // Clamped: a range whose clamped ends meet reads as a caret there.
  State state(const InputValue& value) const;
  std::size_t start(const InputValue& value) const;
  std::size_t end(const InputValue& value) const;
  std::size_t left(const InputValue& value) const;
  std::size_t right(const InputValue& value) const;
  // (left, right) of a non-empty selection.
  std::optional<std::pair<std::size_t, std::size_t>> selected(const InputValue& value) const;

  void move_to(std::size_t position) { state_ = Caret{position}; }
  void select_range(std::size_t start, std::size_t end);
  void select_all(const InputValue& value);
  void move_left(const InputValue& value);
  void move_right(const InputValue& value);
  void select_left(const InputValue& value);
  void select_right(const InputValue& value);
  void move_left_by_words(const InputValue& value);
  void move_right_by_words(const InputValue& value);
  void select_left_by_words(const InputValue& value);
  void select_right_by_words(const InputValue& value);

  // The state as stored, unclamped.
  const State& raw() const { return state_; }
  friend bool operator==(const InputCursor&, const InputCursor&) = default;

 private:
  State state_ = Caret{0};
};

// The edits, each on the value and its cursor together. A non-empty selection is removed first by insert and
// paste, and is what backspace and delete remove.
void insert(InputValue& value, InputCursor& cursor, std::string_view character);
void paste(InputValue& value, InputCursor& cursor, const InputValue& pasted);
void backspace(InputValue& value, InputCursor& cursor);
void delete_forward(InputValue& value, InputCursor& cursor);

}  // namespace ui_extensions::clipped_text_input
