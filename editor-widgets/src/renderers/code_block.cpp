/*
 * Turns a code block into rich text with carets and a selection highlight inside a bordered box.
 * The selection comes from the editor, a SpanBuilder walks the block's children, and the result is
 * wrapped in widgets. Along the walk three things must agree: the spans drawn, the markers that
 * refer to spans by index, and the text map that ties drawn bytes to bytes of the block's text.
 * Document positions count characters while strings are cut by byte, so skip_characters converts
 * between them.
 */
#include "editor_widgets/renderers/code_block.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "base/utf8.hpp"
#include "block_support.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::code_block {

namespace {

using editor_core::model::Node;
using rich_text::CaretMarker;

// Palette entries the code block draws with, besides the caret and selection colours of all text.
using support::caret_accent_colour;
using support::caret_colour;
using support::selection_colour;
constexpr std::size_t border_colour = 20;
constexpr std::size_t box_colour = 27;

// The byte offset `count` characters after byte `byte` of `text`.
std::size_t skip_characters(std::string_view text, std::size_t byte, std::size_t count) {
  // Passes a lead byte, then its continuation bytes (10xxxxxx). In "aéb", two characters from byte
  // 0 end at byte 3, as é takes two bytes. A count beyond the end stops at text.size().
  for (; count > 0 && byte < text.size(); --count) {
    ++byte;
    while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) ++byte;
  }
  return byte;
}

// Holds references to the context and the output, so both must outlive it. The output's font size
// has to be set before build() runs, because each span copies it.
class SpanBuilder {
 public:
  SpanBuilder(const RenderContext& context, const editor_core::model::Selection& selection, CodeBlockSpans& out)
      : context_(context), palette_(*context.palette), out_(out), font_(context.fonts->code_font) {
    anchor_ = selection.first;
    head_ = selection.head();
    // The head may lie before the anchor, so overlap tests use this ordered pair.
    from_ = std::min(anchor_, head_);
    to_ = std::max(anchor_, head_);
  }

  void build() {
    const Node& node = *context_.node;
    const std::size_t start = context_.pos + 1;
    // An empty block keeps a line's height, and a place for the caret, with one space.
    if (node.child_count() == 0) push_space();
    // Markers at the very start come before the spans and so have no span index. They are added
    // here because add_plain_child leaves out a child's own start.
    for (const CollaboratorCursor& cursor : context_.collaborator_cursors) {
      if (cursor.position == start) add_collaborator(cursor, std::nullopt);
    }
    if (is_selection_empty() && head_ == start) add_caret(std::nullopt);

    std::size_t s = start;
    for (const Node& child : node.content()) {
      const std::size_t e = s + child.node_size();
      if (child.is_text()) {
        const std::size_t text_base = out_.text_map.text.size();
        out_.text_map.text.append(child.text_view());
        // Both ranges exclude their end, so a selection from 5 to 8 leaves a child spanning 8 to
        // 12 plain.
        if (!is_selection_empty() && s < to_ && from_ < e) {
          add_selected_child(child.text_view(), text_base, s, e);
        } else {
          add_plain_child(child.text_view(), text_base, s, e);
        }
      }
      s = e;
    }
  }

 private:
  struct Event {
    // Counted in characters from the child's start, not in bytes.
    std::size_t offset;
    const CollaboratorCursor* collaborator;  // none: the own caret
  };

  bool is_selection_empty() const { return anchor_ == head_; }

  // A marker names the span it follows, so a caret must be added right after the piece before it
  // is pushed.
  std::optional<std::size_t> last_span() const {
    if (out_.spans.empty()) return std::nullopt;
    return out_.spans.size() - 1;
  }

  // The space counts towards the drawn length but gets no text map segment, since no byte of the
  // block's text stands behind it.
  void push_space() {
    out_.spans.push_back(toolkit::Span{.text = " ", .size = out_.font_size, .font = font_});
    rich_length_ += 1;
  }

  // The characters [from, to) of a text child whose text begins at `text_base` in the block text.
  void push_piece(std::string_view text, std::size_t text_base, std::size_t byte_from, std::size_t byte_to,
                  bool selected) {
    // Dropping empty pieces keeps last_span() on the text before them when a caret stands at an
    // edge.
    if (byte_from >= byte_to) return;
    toolkit::Span span{.text = std::string(text.substr(byte_from, byte_to - byte_from)),
                       .size = out_.font_size,
                       .font = font_};
    if (selected) span.highlight = toolkit::Highlight{.background = palette_[selection_colour], .border = {}};
    // The drawn bytes [start, end), then where they begin in the block text. A 3-byte piece after
    // a 4-byte one, in a first child, gives {4, 7, 4}.
    out_.text_map.segments.push_back({rich_length_, rich_length_ + span.text.size(), text_base + byte_from});
    rich_length_ += span.text.size();
    out_.spans.push_back(std::move(span));
  }

  void add_caret(std::optional<std::size_t> position) {
    out_.markers.push_back(CaretMarker{.position = position,
                                       .label = std::nullopt,
                                       .color = palette_[context_.caret_accent ? caret_accent_colour : caret_colour],
                                       .width = 1.5f,
                                       .visible = context_.caret_visible,
                                       .bias_forward = context_.caret_bias_forward});
  }

  // Collaborators whose colour is not "#RRGGBB" have no caret here.
  void add_collaborator(const CollaboratorCursor& cursor, std::optional<std::size_t> position) {
    const std::optional<toolkit::Color> color = render_block::parse_hex_color(cursor.color);
    if (!color) return;
    out_.markers.push_back(CaretMarker{.position = position,
                                       .label = cursor.name,
                                       .color = *color,
                                       .width = 2.0f,
                                       .visible = true,
                                       .bias_forward = true});
  }

  // A child the selection overlaps: plain, selected and plain again, with the own caret at the selection's end it
  // stands at. Collaborators are not shown inside a selection.
  void add_selected_child(std::string_view text, std::size_t text_base, std::size_t s, std::size_t e) {
    const std::size_t length = e - s;
    // Positions are unsigned, so the comparison keeps from_ - s from wrapping when the selection
    // starts before the child. For a child at 5 to 10 and a selection from 7 to 20, a is 2 and b
    // is min(15, 5) = 5: two plain characters, then three highlighted.
    const std::size_t a = std::min(from_ > s ? from_ - s : 0, length);
    const std::size_t b = std::min(to_ > s ? to_ - s : 0, length);
    const std::size_t byte_a = skip_characters(text, 0, a);
    const std::size_t byte_b = skip_characters(text, byte_a, b - a);
    const bool has_caret = s <= head_ && head_ <= e;
    push_piece(text, text_base, 0, byte_a, false);
    if (has_caret && head_ == from_) add_caret(last_span());
    push_piece(text, text_base, byte_a, byte_b, true);
    if (has_caret && head_ == to_) add_caret(last_span());
    push_piece(text, text_base, byte_b, text.size(), false);
  }

  void add_plain_child(std::string_view text, std::size_t text_base, std::size_t s, std::size_t e) {
    events_.clear();
    // With the start excluded and the end included, a caret between two text children belongs to
    // the one that ends there and is drawn once. When there is a selection, add_selected_child
    // draws the own caret instead.
    if (is_selection_empty() && s < head_ && head_ <= e) events_.push_back({head_ - s, nullptr});
    for (const CollaboratorCursor& cursor : context_.collaborator_cursors) {
      // A record whose colour does not read is skipped before it can hide another caret.
      if (s < cursor.position && cursor.position <= e && render_block::parse_hex_color(cursor.color)) {
        events_.push_back({cursor.position - s, &cursor});
      }
    }
    // The own caret was pushed first, so a stable sort keeps it ahead of collaborators at the same
    // offset and it survives the removal of repeats. An own caret at 2 with collaborators at 4 and
    // 2 leaves the own caret at 2 and one collaborator at 4.
    std::ranges::stable_sort(events_, {}, &Event::offset);
    // One caret per place: the own caret, else the collaborator listed first.
    const auto [first_repeat, last] =
        std::ranges::unique(events_, [](const Event& a, const Event& b) { return a.offset == b.offset; });
    events_.erase(first_repeat, last);

    std::size_t offset = 0;
    std::size_t byte = 0;
    for (const Event& event : events_) {
      // Offsets rise, so the difference cannot wrap, and the scan goes on from the last cut.
      const std::size_t next = skip_characters(text, byte, event.offset - offset);
      push_piece(text, text_base, byte, next, false);
      if (event.collaborator == nullptr) {
        add_caret(last_span());
      } else {
        add_collaborator(*event.collaborator, last_span());
      }
      offset = event.offset;
      byte = next;
    }
    push_piece(text, text_base, byte, text.size(), false);
  }

  const RenderContext& context_;
  const EditorPalette& palette_;
  CodeBlockSpans& out_;
  toolkit::Font font_;
  std::size_t anchor_ = 0;
  std::size_t head_ = 0;
  std::size_t from_ = 0;
  std::size_t to_ = 0;
  // Bytes of span text pushed so far, the placeholder space included.
  std::size_t rich_length_ = 0;
  std::vector<Event> events_;
};

}  // namespace

CodeBlockSpans build_code_block_spans(const RenderContext& context, const editor_core::model::Selection& selection) {
  const EditorStyle& settings = *context.settings;
  CodeBlockSpans out;
  // The line height is a factor on the reduced size: size 16 with factor 1.5 gives 13.6 and 20.4.
  out.font_size = static_cast<float>(0.85 * settings.font_size);
  out.line_height = static_cast<float>(static_cast<double>(out.font_size) * settings.line_height);
  SpanBuilder(context, selection, out).build();
  return out;
}

toolkit::Element code_block_element(const RenderContext& context, CodeBlockSpans data) {
  // Must be counted before the text map is moved away below.
  const std::size_t characters = base::utf8::count_code_points(data.text_map.text);
  const EditorPalette& palette = *context.palette;
  const auto spacing = static_cast<float>(context.settings->block_spacing);
  // No cursor labels: the code's rich text draws its collaborators' names itself, clipped like the code.
  rich_text::RichText text = render_block::with_pointer_messages(
      rich_text::rich_text(std::move(data.spans))
          .size(data.font_size)
          .line_height(toolkit::LineHeight::absolute(data.line_height))
          .width(toolkit::Fill)
          .height(toolkit::Shrink)
          .wrapping(toolkit::Wrapping::WordOrGlyph)
          .markers(std::move(data.markers))
          .caret_bounds(context.caret_bounds != nullptr ? *context.caret_bounds : nullptr)
          .caret_line_info(context.caret_line_info != nullptr ? *context.caret_line_info : nullptr),
      std::make_shared<const rich_text::TextMap>(std::move(data.text_map)), context.pos);

  toolkit::Element box = toolkit::container(std::move(text))
                             .width(toolkit::Fill)
                             .padding(8.0f)
                             .style([background = palette[box_colour], border = palette[border_colour]](
                                        const toolkit::Theme&) {
                               toolkit::BoxStyle style;
                               style.background = background;
                               style.border = toolkit::Border{border, 1.0f, {4.0f, 4.0f, 4.0f, 4.0f}};
                               return style;
                             });
  // The outer area also covers the margins and reports the block's full character count. Margins
  // scale with the spacing: 8 gives 10 above and 14 below.
  toolkit::Element element =
      toolkit::mouse_area(toolkit::container(std::move(box))
                              .width(toolkit::Fill)
                              .padding(toolkit::Padding{1.25f * spacing, 0.0f, 1.75f * spacing, 0.0f}))
          .on_press(EditorMessage{EditorMessage::TextPressed{0.0f, context.pos, characters}});
  if (context.current_match) {
    const auto [match_from, match_to] = *context.current_match;
    // A block at 10 of size 6 covers 10 to 16, so a match from 16 to 20 does not tag it.
    if (context.pos < match_to && match_from < context.pos + context.node->node_size()) {
      element = toolkit::container(std::move(element)).id(toolkit::Id{"current-search-match-block"});
    }
  }
  return element;
}

std::optional<toolkit::Element> render_code_block(RenderContext context) {
  const editor_core::model::Selection selection =
      context.editor != nullptr ? context.editor->state.selection() : editor_core::model::Selection{};
  return code_block_element(context, build_code_block_spans(context, selection));
}

}  // namespace editor_widgets::renderers::code_block
