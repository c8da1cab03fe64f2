// The inside of a text editor's content: lines, caret and selection, and the shaped lines of the last layout.
// Internal to the toolkit; main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/overloaded.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/text_editor.hpp"

namespace toolkit::text_editing {



struct Content::Impl {
  std::vector<std::string> lines{std::string{}};  // never empty; no line holds a line feed
  std::size_t bytes = 0;                          // of every line, line feeds not counted
  Position caret;
  std::optional<Position> anchor;
  std::optional<float> desired_x;  // the x Up and Down keep, from the first of a run of vertical moves

  // The last layout: one paragraph per line (none: shape it at the next layout), the top of each line and the
  // whole height last, and what the lines were shaped with (the content left empty).
  std::vector<std::shared_ptr<const Paragraph>> paragraphs;
  std::vector<float> tops;
  std::optional<TextSpec> shaped_as;

  explicit Impl(std::string_view text);

  // Shapes what changed since the last layout and places the lines; the height of all lines.
  float layout(Renderer& renderer, const TextSpec& spec);
  // Every line shaped and placed: what drawing needs. An edit leaves the lines it touched unshaped until the next
  // layout; until then moves treat them as one visual line each.
  bool is_laid_out() const;
  const Paragraph* shaped(std::size_t line) const {
    return paragraphs.size() == lines.size() ? paragraphs[line].get() : nullptr;
  }
  bool is_placed() const { return tops.size() == lines.size() + 1; }
  // The line whose extent holds `y` (clamped to the first and last line).
  std::size_t line_at(float y) const;
  // The caret's box relative to the text's top-left: x, the top and height of its visual line, width 0.
  Rectangle caret_box(Position at) const;
  // The byte range of line `line` inside the selection, if it reaches that line.
  std::optional<std::pair<std::size_t, std::size_t>> selected_in(std::size_t line) const;

  void perform(const Action& action);

 private:
  std::pair<Position, Position> selection_range() const;
  bool has_selection() const { return anchor && *anchor != caret; }
  Position end() const { return {lines.size() - 1, lines.back().size()}; }
  // Replaces the text between `from` and `to` (in order) with `text` (which may hold line feeds); the caret ends
  // after it and nothing stays selected.
  void replace(Position from, Position to, std::string_view text);
  Position moved(Position from, Motion motion);
  Position vertical(Position from, bool is_up);
  Position position_at(Point point) const;
  // The lines' tops from their shaped heights (an unshaped line counts one line height).
  void place();
  std::size_t visual_index(const Paragraph& paragraph, std::size_t offset) const;
  float caret_x(Position at) const;
};

}  // namespace toolkit::text_editing
