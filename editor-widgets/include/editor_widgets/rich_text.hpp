// The rich text of one block: styled spans laid out as one paragraph, with highlight backgrounds, underlines and
// strikethroughs, the local caret and collaborators' carets with their name tags, links, and press, drag and hover
// reports as byte offsets into its concatenated span texts. The rich text holding the local caret also publishes,
// while it draws, where the caret is and how its block is laid out, through shared cells the editor reads.
// Used on the thread that builds and draws the view; the shared cells never leave it.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/geometry.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widget.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::rich_text {

// One caret drawn by the rich text.
struct CaretMarker {
  std::optional<std::size_t> position;  // the caret sits after this span's text; none: at the start of the text
  std::optional<std::string> label;     // a collaborator's name; none for the local caret
  toolkit::Color color;
  float width = 1.5f;
  bool visible = true;
  bool bias_forward = true;  // at a soft wrap: the start of the lower visual line
  friend bool operator==(const CaretMarker&, const CaretMarker&) = default;
};

// The bytes [rich_start, rich_end) of the concatenated span texts are the block text's bytes from text_offset.
struct TextSegment {
  std::size_t rich_start = 0;
  std::size_t rich_end = 0;
  std::size_t text_offset = 0;
  friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

// The block's text (its text nodes concatenated) and where the spans that are document text put it. Spans that are
// not document text (the space of an empty block, zero-width spaces, the input method's text) have no segment.
struct TextMap {
  std::string text;
  std::vector<TextSegment> segments;
  friend bool operator==(const TextMap&, const TextMap&) = default;
};

// A collaborator's name tag, collected instead of drawn where a container draws the tags above its content.
struct CursorLabel {
  std::string label;
  toolkit::Color background;
  toolkit::Rectangle bounds;
  float text_size = 10.0f;
  friend bool operator==(const CursorLabel&, const CursorLabel&) = default;
};

// The caret's block as the rich text holding the caret laid it out in its last frame.
struct CaretLineInfo {
  TextMap text_map;
  // Character offsets of the block text where a line of text continues on a new visual line.
  std::vector<std::size_t> wrap_offsets;
  // A point in the coordinates the rich text was laid out in → a byte offset into its concatenated span texts;
  // nothing when the point is more than 2 pixels above or below the rich text.
  std::function<std::optional<std::size_t>(toolkit::Point)> hit_test;
  float line_height = 0.0f;
};

using CaretBoundsCell = std::shared_ptr<std::optional<toolkit::Rectangle>>;
using CursorLabels = std::shared_ptr<std::vector<CursorLabel>>;
using CaretLineInfoCell = std::shared_ptr<std::optional<CaretLineInfo>>;

// What a press, drag or hover reports: a byte offset into the concatenated span texts and the pointer relative to
// the rich text. The result is published as the message.
using PointerHandler = std::function<std::any(std::size_t offset, float x, float y)>;
using LinkHandler = std::function<std::any(const std::string& link)>;

// The widget's state between frames: the shaped paragraph and the spans it was shaped from, so that a frame whose
// spans did not change shapes nothing.
struct RichTextState {
  std::optional<std::size_t> pressed_link;
  // Kept here rather than in the widget, which is rebuilt on every view, so the pointer keeps its hand over a link.
  std::optional<std::size_t> hovered_link;
  std::vector<toolkit::Span> spans;
  std::vector<std::size_t> line_starts{0};  // byte offsets where the hard lines of the span texts begin
  std::shared_ptr<const toolkit::Paragraph> paragraph;
  std::size_t total_len = 0;
  bool dragging = false;
  // Collaborators' name tags drawn here, shaped once per name.
  std::vector<std::pair<std::string, std::shared_ptr<const toolkit::Paragraph>>> label_paragraphs;
};

// The byte offset into the concatenated span texts at a point relative to the paragraph, capped at total_len;
// nothing when the paragraph finds no line there.
std::optional<std::size_t> hit_offset(const toolkit::Paragraph& paragraph, std::span<const std::size_t> line_starts,
                                      std::size_t total_len, toolkit::Point point);

struct CaretPlace {
  float x = 0.0f;
  float top = 0.0f;
  float height = 0.0f;
  friend bool operator==(CaretPlace, CaretPlace) = default;
};

// Where a caret before byte `offset` of the concatenated span texts is drawn, relative to the paragraph. At a soft
// wrap the offset ends the upper visual line and starts the lower one: `bias_forward` picks the lower.
CaretPlace caret_position(const toolkit::Paragraph& paragraph, std::span<const std::size_t> line_starts,
                          std::size_t offset, bool bias_forward, float line_height);

class RichText final : public toolkit::Widget {
 public:
  explicit RichText(std::vector<toolkit::Span> spans) : spans_(std::move(spans)) {}

  RichText&& size(float value) && { size_ = value; return std::move(*this); }
  RichText&& line_height(toolkit::LineHeight value) && { line_height_ = value; return std::move(*this); }
  RichText&& font(toolkit::Font value) && { font_ = std::move(value); return std::move(*this); }
  RichText&& width(toolkit::Length value) && { width_ = value; return std::move(*this); }
  RichText&& height(toolkit::Length value) && { height_ = value; return std::move(*this); }
  RichText&& align_x(toolkit::Alignment value) && { align_x_ = value; return std::move(*this); }
  RichText&& align_y(toolkit::Alignment value) && { align_y_ = value; return std::move(*this); }
  RichText&& wrapping(toolkit::Wrapping value) && { wrapping_ = value; return std::move(*this); }
  // Gives the default text colour; without a colour the text takes the colour its parent hands down.
  RichText&& style(std::function<toolkit::TextStyle(const toolkit::Theme&)> value) && {
    style_ = std::move(value);
    return std::move(*this);
  }
  RichText&& markers(std::vector<CaretMarker> value) && { markers_ = std::move(value); return std::move(*this); }
  RichText&& text_map(std::shared_ptr<const TextMap> value) && { text_map_ = std::move(value); return std::move(*this); }
  RichText&& on_link_click(LinkHandler value) && { on_link_click_ = std::move(value); return std::move(*this); }
  RichText&& on_press(PointerHandler value) && { on_press_ = std::move(value); return std::move(*this); }
  RichText&& on_drag(PointerHandler value) && { on_drag_ = std::move(value); return std::move(*this); }
  RichText&& on_hover(PointerHandler value) && { on_hover_ = std::move(value); return std::move(*this); }
  RichText&& caret_bounds(CaretBoundsCell value) && { caret_bounds_ = std::move(value); return std::move(*this); }
  RichText&& cursor_labels(CursorLabels value) && { cursor_labels_ = std::move(value); return std::move(*this); }
  RichText&& caret_line_info(CaretLineInfoCell value) && { caret_line_info_ = std::move(value); return std::move(*this); }

  toolkit::Lengths size() const override { return {width_, height_}; }
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  toolkit::Tag tag() const override { return toolkit::Tag::of<RichTextState>(); }
  toolkit::State state() const override { return toolkit::State::of(RichTextState{}); }
  void update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout, toolkit::Cursor cursor,
              toolkit::Renderer& renderer, toolkit::Clipboard& clipboard, toolkit::Shell& shell,
              const toolkit::Rectangle& viewport) override;
  toolkit::Interaction mouse_interaction(const toolkit::Tree& tree, const toolkit::Layout& layout,
                                         toolkit::Cursor cursor, const toolkit::Rectangle& viewport,
                                         toolkit::Renderer& renderer) const override;

 private:
  float text_size(const toolkit::Renderer& renderer) const { return size_.value_or(renderer.default_size()); }
  toolkit::TextSpec spec(const toolkit::Renderer& renderer, toolkit::Size bounds) const;
  toolkit::Point text_position(const toolkit::Paragraph& paragraph, const toolkit::Rectangle& bounds) const;
  void draw_decorations(const RichTextState& state, toolkit::Renderer& renderer, toolkit::Point position,
                        toolkit::Color default_color) const;
  void draw_markers(RichTextState& state, toolkit::Renderer& renderer, const toolkit::Rectangle& bounds,
                    toolkit::Point position, const toolkit::Rectangle& viewport) const;
  void publish_caret_line(const RichTextState& state, const toolkit::Rectangle& bounds, toolkit::Point position,
                          float line_height) const;
  std::optional<std::size_t> link_span_at(const RichTextState& state, toolkit::Point point) const;

  std::vector<toolkit::Span> spans_;
  std::optional<float> size_;
  toolkit::LineHeight line_height_ = toolkit::default_line_height;
  std::optional<toolkit::Font> font_;
  std::function<toolkit::TextStyle(const toolkit::Theme&)> style_;
  toolkit::Length width_ = toolkit::Shrink;
  toolkit::Length height_ = toolkit::Shrink;
  toolkit::Alignment align_x_ = toolkit::Alignment::Start;
  toolkit::Alignment align_y_ = toolkit::Alignment::Start;
  toolkit::Wrapping wrapping_ = toolkit::Wrapping::Word;
  std::vector<CaretMarker> markers_;
  std::shared_ptr<const TextMap> text_map_;
  LinkHandler on_link_click_;
  PointerHandler on_press_;
  PointerHandler on_drag_;
  PointerHandler on_hover_;
  CaretBoundsCell caret_bounds_;
  CursorLabels cursor_labels_;
  CaretLineInfoCell caret_line_info_;
};

inline RichText rich_text(std::vector<toolkit::Span> spans) { return RichText{std::move(spans)}; }

}  // namespace editor_widgets::rich_text

namespace editor_widgets {
using rich_text::CaretLineInfo;
using rich_text::CursorLabel;
}  // namespace editor_widgets
