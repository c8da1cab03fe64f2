/*
 * Turns a document node into a widget: a registered renderer gets the first try, and a node
 * without one, or whose renderer declines, becomes a text block. For text, text_block_input picks
 * fonts and wrap width, build_text_block_spans cuts the content into styled spans and caret
 * markers, and text_block_element wraps them in widgets with pointer handlers. Spans may hold text
 * the document lacks, such as preedit text and separators, so a text map records which span bytes
 * came from the document. Pointer handlers convert offsets through that map, which is why spans
 * and segments have to be built in step.
 */
#include "editor_widgets/renderers/render_block.hpp"

#include <algorithm>
#include <any>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/utf8.hpp"
#include "block_support.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::render_block {

namespace {

// Every renderer and child gets its own copy of the context, which must stay a plain copy of bytes.
static_assert(std::is_trivially_copy_constructible_v<RenderContext> &&
              std::is_trivially_destructible_v<RenderContext>);

// This wrapper and the next two fix the table flag in the function itself, so a context can pass
// it on to children as a bare function pointer, with no state beside it.
toolkit::Element render_nested(RenderContext context, BlockContext block_context) {
  return render_block(std::move(context), block_context, false);
}

toolkit::Element render_nested_in_table_cell(RenderContext context, BlockContext block_context) {
  return render_block(std::move(context), block_context, true);
}

// Replaces the viewport width with the cell's, which text_block_input then takes as the wrap width
// without subtracting the page padding.
toolkit::Element render_table_cell(RenderContext context, BlockContext block_context, float cell_width) {
  context.viewport_width = cell_width;
  return render_block(std::move(context), block_context, true);
}

}  // namespace

toolkit::Element render_block(RenderContext context, BlockContext block_context, bool in_table_cell) {
  assert(context.node != nullptr && context.registry != nullptr && context.settings != nullptr &&
         context.fonts != nullptr);
  if (const BlockRenderer* renderer = context.registry->block_renderer(context.node->type_name())) {
    // The renderer may decline, and the text block must then see the context as it was given, so the renderer
    // works on a copy.
    RenderContext copy = context;
    // The flag is handed down at each level, so a paragraph in a list in a cell still takes its
    // wrap width from the cell.
    copy.render_block = in_table_cell ? render_nested_in_table_cell : render_nested;
    copy.render_block_in_table_cell = render_table_cell;
    if (std::optional<toolkit::Element> element = (**renderer)(std::move(copy))) return std::move(*element);
  }
  return render_text_block(context, text_block_input(context, block_context, in_table_cell));
}

TextBlockInput text_block_input(const RenderContext& context, BlockContext block_context, bool in_table_cell) {
  const std::string& type = context.node->type_name();
  const bool is_heading = type == std::string_view{"heading"} || type == std::string_view{"title"};
  const EditorStyle& settings = *context.settings;
  // Outside a table, a viewport of 800 with 20 of padding on either side gives 760; in a cell 200
  // wide the width stays 200.
  const float wrap_width =
      in_table_cell ? context.viewport_width
                    : context.viewport_width - static_cast<float>(settings.padding.left) -
                          static_cast<float>(settings.padding.right);
  return TextBlockInput{
      .node = context.node,
      .pos = context.pos,
      .regular_font = is_heading ? &context.fonts->heading_font : &context.fonts->body_font,
      .bold_font = is_heading ? &context.fonts->heading_bold_font : &context.fonts->body_bold_font,
      .font_scale = context.registry->text_style(*context.node).scale,
      .wrap_width = wrap_width,
      .block_context = block_context,
  };
}

toolkit::Element render_text_block(const RenderContext& context, const TextBlockInput& input) {
  TextBlockEditorState state;
  if (context.editor != nullptr) {
    state.selection = context.editor->state.selection();
    state.search = context.editor->state.plugin_state_by_type<editor_core::model::search::SearchState>();
  }
  return text_block_element(context, input, build_text_block_spans(context, input, state));
}

toolkit::Element text_block_element(const RenderContext& context, const TextBlockInput& input, TextBlockSpans data) {
  // Counted before the next statement moves the text map out of `data`; a press beside the text
  // reports this number as the caret offset.
  const std::size_t characters = base::utf8::count_code_points(data.text_map.text);
  // One copy of the text map serves the widget and its three handlers.
  auto text_map = std::make_shared<const rich_text::TextMap>(std::move(data.text_map));
  rich_text::RichText text =
      with_pointer_messages(
          rich_text::rich_text(std::move(data.spans))
              .size(data.font_size)
              .line_height(toolkit::LineHeight::absolute(data.line_height))
              .width(toolkit::Shrink)
              .height(toolkit::Shrink)
              .style(toolkit::default_text_style)
              .markers(std::move(data.markers))
              .on_link_click(
                  [](const std::string& url) { return std::any{EditorMessage{EditorMessage::OpenUrl{url}}}; })
              .caret_bounds(context.caret_bounds != nullptr ? *context.caret_bounds : nullptr)
              .cursor_labels(context.cursor_labels != nullptr ? *context.cursor_labels : nullptr)
              .caret_line_info(context.caret_line_info != nullptr ? *context.caret_line_info : nullptr),
          text_map, input.pos);

  // The inner container holds the text to its wrap width while the outer one fills the row, so the
  // space beside the text belongs to the block's press area.
  toolkit::Element element = toolkit::container(std::move(text)).width(toolkit::fixed(data.wrap_width));
  element = toolkit::container(std::move(element))
                .width(toolkit::Fill)
                .padding(toolkit::Padding{data.space_above, 0.0f, data.space_below, 0.0f});
  if (context.current_match) {
    const auto [match_from, match_to] = *context.current_match;
    if (match_from < input.pos + input.node->node_size() && match_to > input.pos) {
      element = toolkit::container(std::move(element)).id(toolkit::Id{"current-search-match-block"});
    }
  }
  // A press beside the text puts the caret at the end of the block.
  return toolkit::mouse_area(std::move(element))
      .on_press(EditorMessage{EditorMessage::TextPressed{0.0f, input.pos, characters}});
}

// The widget reports byte offsets into the rendered spans, so each handler converts them to a
// character index of the block before it sends a message.
rich_text::RichText with_pointer_messages(rich_text::RichText text, std::shared_ptr<const rich_text::TextMap> text_map,
                                          std::size_t pos) {
  // The capture holds its own reference to the map, and each handler copies it, so moving
  // `text_map` into the widget below leaves them a live map.
  const auto character_at = [text_map](std::size_t offset) {
    return rich_offset_to_char(offset, text_map->text, text_map->segments);
  };
  return std::move(text)
      .text_map(std::move(text_map))
      .on_press([character_at, pos](std::size_t offset, float, float y) {
        return std::any{EditorMessage{EditorMessage::TextPressed{y, pos, character_at(offset)}}};
      })
      .on_drag([character_at, pos](std::size_t offset, float, float y) {
        return std::any{EditorMessage{EditorMessage::TextDragged{y, pos, character_at(offset)}}};
      })
      .on_hover([character_at, pos](std::size_t offset, float, float) {
        return std::any{EditorMessage{EditorMessage::TextHovered{pos, character_at(offset)}}};
      });
}

}  // namespace editor_widgets::renderers::render_block

namespace editor_widgets::renderers::render_block {

namespace {

using editor_core::model::Node;
using rich_text::CaretMarker;

// Palette entries the text block draws with.
constexpr std::size_t text_colour = 8;
using support::caret_accent_colour;
using support::caret_colour;
using support::selection_colour;
constexpr std::size_t search_match_colour = 17;
constexpr std::size_t current_search_match_colour = 18;
constexpr std::size_t checked_task_colour = 25;
constexpr std::size_t preedit_colour = 26;

// Pushed between text nodes whose fonts differ. It takes three bytes of the rendered text but gets
// no text map segment, and the passes that restyle finished spans leave it alone.
constexpr std::string_view zero_width_space = "\u200B";

struct SearchHighlight {
  std::size_t from = 0;
  std::size_t to = 0;
  bool is_current = false;
};

// Where a piece of a text node is split, in the order points at the same offset are taken.
enum class SplitKind : std::uint8_t { SelectionStart, Caret, Collaborator, SelectionEnd };
struct SplitPoint {
  std::size_t offset = 0;  // characters into the node
  SplitKind kind = SplitKind::SelectionStart;
  const CollaboratorCursor* collaborator = nullptr;
};

int heading_level(const Node& node) {
  const editor_core::model::JsonValue* level = node.attr("level");
  if (level == nullptr || !level->is_number_integer()) return 1;
  return level->get<int>();
}

// Byte offsets of each character start in `text`, and its byte length last.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  starts.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and start no character: for aé, the bytes 61
    // C3 A9 give starts 0 and 1, followed by the length 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

// Fills one block's spans, markers and text map. It keeps references to the context, input and
// output, so these must outlive it, and `out.font_size` must be set before build() reads it. An
// instance serves one build(), since rich_length_ and previous_font_ are never reset.
class SpanBuilder {
 public:
  SpanBuilder(const RenderContext& context, const TextBlockInput& input, const TextBlockEditorState& state,
              TextBlockSpans& out)
      : context_(context), input_(input), palette_(*context.palette), out_(out) {
    const auto [from, to] = state.selection.range();
    from_ = from;
    to_ = to;
    head_ = state.selection.head();
    selection_empty_ = from_ == to_;
    if (context.preedit && !context.preedit->empty()) preedit_ = *context.preedit;
    local_caret_ = CaretMarker{.position = std::nullopt,
                               .label = std::nullopt,
                               .color = palette_[context.caret_accent ? caret_accent_colour : caret_colour],
                               .width = 1.5f,
                               .visible = context.caret_visible,
                               .bias_forward = context.caret_bias_forward};
    if (state.search != nullptr && !state.search->matches.empty()) {
      // Only this block's matches: the view asks once per visible block, and a search may match all over.
      const std::size_t block_start = input.pos + 1;
      const std::size_t block_end = input.pos + input.node->node_size();
      for (std::size_t i = 0; i < state.search->matches.size(); ++i) {
        const auto [match_from, match_to] = state.search->matches[i];
        if (match_from < block_end && match_to > block_start) {
          highlights_.push_back({match_from, match_to, state.search->current_index == i});
        }
      }
      // add_plain_piece walks the highlights with a cursor that only moves forward, so they must
      // ascend by start.
      std::ranges::stable_sort(highlights_, {}, &SearchHighlight::from);
    }
  }

  void build() {
    const Node& node = *input_.node;
    const float size = out_.font_size;
    bool has_text = false;
    for (const Node& child : node.content()) has_text = has_text || (child.is_text() && !child.text_view().empty());
    if (!has_text) {
      // A block without text still gets one span, a space with no text map segment, so a press on
      // it resolves to character 0.
      push(toolkit::Span{.text = " ", .size = size, .font = *input_.regular_font});
    }

    // Carets at the first content position are handled here because add_text_node takes only
    // positions beyond its node's start. That rule gives a caret on the boundary of two text nodes
    // to the first of them and keeps it from being drawn twice.
    const std::size_t content_start = input_.pos + 1;
    for (const CollaboratorCursor& cursor : context_.collaborator_cursors) {
      if (cursor.position == content_start) add_collaborator(cursor, std::nullopt);
    }
    if (head_ == content_start) add_caret(*input_.regular_font, size, std::nullopt);

    std::size_t offset = content_start;
    for (const Node& child : node.content()) {
      if (child.is_text()) {
        // Must come before the append: add_piece reads the current length of the map's text as the
        // byte where this node begins.
        add_text_node(child, offset);
        out_.text_map.text.append(child.text_view());
      }
      offset += child.node_size();
    }

    // Runs once the spans are complete, so the checked colour replaces the colours set by marks
    // and by preedit text.
    if (input_.block_context.kind == BlockContextKind::TaskItem && input_.block_context.checked) {
      for (toolkit::Span& span : out_.spans) {
        if (span.text == zero_width_space) continue;
        span.strikethrough = true;
        span.color = palette_[checked_task_colour];
      }
    }
  }

 private:
  // A caret at the block's start stands before every span (an empty block's space included); elsewhere after the
  // last span so far.
  void add_collaborator(const CollaboratorCursor& cursor, std::optional<std::size_t> position) {
    const std::optional<toolkit::Color> color = parse_hex_color(cursor.color);
    // A cursor whose colour does not parse is left out entirely, its label included.
    if (!color) return;
    out_.markers.push_back(CaretMarker{.position = position,
                                       .label = cursor.name,
                                       .color = *color,
                                       .width = 2.0f,
                                       .visible = true,
                                       .bias_forward = true});
  }

  void add_caret(const toolkit::Font& font, float size, std::optional<std::size_t> position) {
    CaretMarker caret = local_caret_;
    caret.position = position;
    out_.markers.push_back(std::move(caret));
    // The preedit text goes in after the marker is recorded, so the marker's position names the
    // span before it. With a non-empty selection the caret is still marked, but the preedit text
    // is left out.
    if (selection_empty_ && preedit_) {
      push(toolkit::Span{.text = std::string(*preedit_),
                                         .size = size,
                                         .font = font,
                                         .color = palette_[preedit_colour],
                                         .underline = true});
    }
  }

  // The one place that appends spans, which keeps rich_length_ equal to the byte offset where the
  // next span will begin.
  void push(toolkit::Span span) {
    rich_length_ += span.text.size();
    out_.spans.push_back(std::move(span));
  }

  std::optional<std::size_t> last_span() const {
    if (out_.spans.empty()) return std::nullopt;
    return out_.spans.size() - 1;
  }

  void add_text_node(const Node& node, std::size_t start) {
    const std::string_view text = node.text_view();
    const std::vector<std::size_t> starts = char_starts(text);
    const std::size_t count = starts.size() - 1;
    // Positions count a text node by characters, not bytes: two characters starting at 11 end at
    // 13, whatever their UTF-8 length.
    const std::size_t end = start + count;

    MarkStyle style{.color = palette_[text_colour]};
    std::optional<std::string> url;
    for (const editor_core::model::Mark& mark : node.marks()) {
      if (const MarkRenderer* renderer = context_.registry->mark_renderer(mark.name())) {
        const MarkStyle mark_style = (**renderer)(mark);
        // Where several marks set a colour or a background, the last one wins; the flags add up.
        if (mark_style.color) style.color = mark_style.color;
        if (mark_style.background) style.background = mark_style.background;
        style.bold |= mark_style.bold;
        style.italic |= mark_style.italic;
        style.underline |= mark_style.underline;
        style.strikethrough |= mark_style.strikethrough;
        style.code |= mark_style.code;
      }
      if (mark.name() == "link") {
        if (auto href = mark.attrs.find("href"); href != mark.attrs.end()) {
          const std::string_view h = href->second;
          const bool www = h.starts_with("www.") && !h.starts_with("http://") && !h.starts_with("https://");
          url = www ? "https://" + href->second : href->second;
        }
      }
    }

    toolkit::Font font;
    float size = out_.font_size;
    // Code has one font, so bold is a weight set on it, where other text switches to a separate
    // bold font. Its size shrinks too: 16 becomes 14.4.
    if (style.code) {
      font = context_.fonts->code_font;
      if (style.bold) font.weight = EditorFonts::bold;
      if (style.italic) font.style = toolkit::Font::Style::Italic;
      size = 0.9f * out_.font_size;
    } else {
      font = style.bold ? *input_.bold_font : *input_.regular_font;
      if (style.italic) font.style = toolkit::Font::Style::Italic;
    }
    if (previous_font_ && *previous_font_ != font && !text.empty()) {
      push(toolkit::Span{.text = std::string(zero_width_space), .size = size, .font = font});
    }
    previous_font_ = font;
    const std::size_t first_span = out_.spans.size();

    std::vector<SplitPoint> points;
    // Limits a selection that reaches beyond this node: with the node at 11 to 16, a selection
    // from 8 to 13 gives offsets 0 and 2.
    auto node_offset = [&](std::size_t position) { return std::clamp(position, start, end) - start; };
    if (!selection_empty_ && from_ < end && to_ > start) {
      points.push_back({node_offset(from_), SplitKind::SelectionStart, nullptr});
      points.push_back({node_offset(to_), SplitKind::SelectionEnd, nullptr});
    }
    if (head_ > start && head_ <= end) points.push_back({head_ - start, SplitKind::Caret, nullptr});
    for (const CollaboratorCursor& cursor : context_.collaborator_cursors) {
      if (cursor.position > start && cursor.position <= end) {
        points.push_back({cursor.position - start, SplitKind::Collaborator, &cursor});
      }
    }
    // At the same offset the caret comes before a collaborator, so the preedit text is pushed
    // first and the collaborator's marker lands after it.
    std::ranges::stable_sort(points, [](const SplitPoint& a, const SplitPoint& b) {
      return a.offset != b.offset ? a.offset < b.offset : a.kind < b.kind;
    });

    std::vector<SearchHighlight> node_highlights;
    for (const SearchHighlight& highlight : highlights_) {
      if (highlight.from < end && highlight.to > start) {
        // Clipped to the node, so that subtracting `start` from these unsigned positions later
        // cannot wrap below zero.
        node_highlights.push_back(
            {std::max(highlight.from, start), std::min(highlight.to, end), highlight.is_current});
      }
    }

    const auto add_piece = [&](std::size_t a, std::size_t b, std::optional<toolkit::Color> background) {
      if (a >= b) return;
      toolkit::Span span{.text = std::string(text.substr(starts[a], starts[b] - starts[a])),
                         .size = size,
                         .font = font,
                         .color = style.color};
      if (background) span.highlight = toolkit::Highlight{.background = *background, .border = {}};
      const std::size_t rich_start = rich_length_;
      push(std::move(span));
      // Ties span bytes to document bytes. With nodes ab and cd in different fonts, ab gives {0,
      // 2, 0}, the separator takes bytes 2 to 5, and cd gives {5, 7, 2}.
      out_.text_map.segments.push_back({rich_start, rich_length_, out_.text_map.text.size() + starts[a]});
    };
    const auto add_plain_piece = [&](std::size_t a, std::size_t b) {
      if (a >= b) return;
      // The selection's ends are split points, so a piece lies wholly inside or wholly outside it,
      // and testing containment is enough. Selected pieces return here, so the selection colour
      // hides search matches.
      if (!selection_empty_ && start + a >= from_ && start + b <= to_) {
        add_piece(a, b, palette_[selection_colour]);
        return;
      }
      std::size_t cursor = a;
      for (const SearchHighlight& highlight : node_highlights) {
        // Starting no earlier than the cursor trims overlapping matches: in a piece from 0 to 10,
        // matches 3 to 5 and 4 to 8 give pieces 0 to 3, 3 to 5, 5 to 8 and 8 to 10.
        const std::size_t h_from = std::max(highlight.from - start, cursor);
        const std::size_t h_to = std::min(highlight.to - start, b);
        if (h_from >= h_to) continue;
        add_piece(cursor, h_from, std::nullopt);
        add_piece(h_from, h_to, palette_[highlight.is_current ? current_search_match_colour : search_match_colour]);
        cursor = h_to;
      }
      add_piece(cursor, b, std::nullopt);
    };

    std::size_t cursor = 0;
    for (const SplitPoint& point : points) {
      add_plain_piece(cursor, point.offset);
      cursor = std::max(cursor, point.offset);
      if (point.kind == SplitKind::Collaborator) add_collaborator(*point.collaborator, last_span());
      if (point.kind == SplitKind::Caret) add_caret(font, size, last_span());
    }
    add_plain_piece(cursor, count);

    for (std::size_t i = first_span; i < out_.spans.size(); ++i) {
      toolkit::Span& span = out_.spans[i];
      if (url && !span.link) span.link = url;
      if ((style.underline || style.strikethrough || style.background) && span.text != zero_width_space) {
        // Preedit text pushed within this node passes through here too, and the OR keeps its own
        // underline.
        span.underline = span.underline || style.underline;
        span.strikethrough = span.strikethrough || style.strikethrough;
        // A selection or search highlight set earlier takes precedence over the mark's background,
        // and such a piece of code also goes without the padding and rounded border.
        if (style.background && !span.highlight) {
          if (style.code) {
            span.highlight = toolkit::Highlight{.background = *style.background, .border = toolkit::Border::rounded(4.0f)};
            span.padding.top = -1.0f;
            span.padding.right = 2.0f;
            span.padding.bottom = -1.0f;
            span.padding.left = 2.0f;
          } else {
            span.highlight = toolkit::Highlight{.background = *style.background, .border = {}};
          }
        }
      }
    }
  }

  const RenderContext& context_;
  const TextBlockInput& input_;
  const EditorPalette& palette_;
  TextBlockSpans& out_;
  std::size_t from_ = 0;
  std::size_t to_ = 0;
  std::size_t head_ = 0;
  bool selection_empty_ = true;
  std::optional<std::string_view> preedit_;
  CaretMarker local_caret_;
  std::vector<SearchHighlight> highlights_;
  std::optional<toolkit::Font> previous_font_;
  std::size_t rich_length_ = 0;
};

}  // namespace

TextBlockSpans build_text_block_spans(const RenderContext& context, const TextBlockInput& input,
                                      const TextBlockEditorState& state) {
  assert(input.node != nullptr && context.palette != nullptr && context.fonts != nullptr);
  const EditorStyle& settings = *context.settings;
  TextBlockSpans out;
  out.font_size = static_cast<float>(input.font_scale * settings.font_size);
  out.line_height = static_cast<float>(static_cast<double>(out.font_size) * settings.line_height);
  const double spacing = settings.block_spacing;
  // Headings are spaced by level, whatever block contains them: with a spacing of 10, level 1 gets
  // 11 above, level 2 gets 10.5, other levels 10, and all get 9 below. A title is not matched here
  // and is spaced by its block context.
  if (input.node->type_name() == "heading") {
    const int level = heading_level(*input.node);
    out.space_above = static_cast<float>(level == 1 ? spacing * 1.1 : level == 2 ? spacing * 1.05 : spacing);
    out.space_below = static_cast<float>(spacing * 0.9);
  } else {
    switch (input.block_context.kind) {
      case BlockContextKind::Plain:
      case BlockContextKind::ListItem: out.space_below = static_cast<float>(spacing); break;
      case BlockContextKind::Blockquote: out.space_below = 0.0f; break;
      case BlockContextKind::TaskItem: out.space_below = static_cast<float>(spacing * 0.67); break;
    }
  }
  const bool indented = input.block_context.kind == BlockContextKind::ListItem ||
                        input.block_context.kind == BlockContextKind::TaskItem;
  // Makes room for the marker column: a width of 760 with a list item's indent of 20 leaves 740.
  out.wrap_width = indented ? input.wrap_width - input.block_context.indent : input.wrap_width;
  SpanBuilder(context, input, state, out).build();
  return out;
}

// Maps a byte offset in the rendered spans to a character index in the block. Segments must ascend
// by rich_start, as add_piece appends them, for the binary search to work. With segments {0, 2, 0}
// and {5, 7, 2} over abcd, offset 6 lies in the second and gives byte 3, offset 3 falls in the gap
// and moves on to byte 2, and offset 9 lies past both and gives the end, 4.
std::size_t rich_offset_to_char(std::size_t rich_offset, std::string_view block_text,
                                std::span<const rich_text::TextSegment> segments) {
  const auto after = std::ranges::upper_bound(segments, rich_offset, {}, &rich_text::TextSegment::rich_start);
  std::size_t byte = block_text.size();
  if (after != segments.begin() && rich_offset < std::prev(after)->rich_end) {
    const rich_text::TextSegment& segment = *std::prev(after);
    byte = rich_offset - segment.rich_start + segment.text_offset;
  } else if (after != segments.end()) {
    byte = after->text_offset;
  }
  return base::utf8::count_code_points(base::utf8::prefix_at_boundary(block_text, byte));
}

// Accepts exactly six hex digits after any number of leading # characters: #ff8000 gives red 1,
// green about 0.502 and blue 0, fully opaque. Other lengths, the three-digit form included, return
// nothing.
std::optional<toolkit::Color> parse_hex_color(std::string_view text) {
  while (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const char* first = text.data() + 2 * i;
    // Both digits are checked first because from_chars stops at the first character it cannot use
    // and would read 1g as 1 without an error.
    if (!std::isxdigit(static_cast<unsigned char>(first[0])) || !std::isxdigit(static_cast<unsigned char>(first[1])))
      return std::nullopt;
    std::from_chars(first, first + 2, bytes[i], 16);
  }
  return toolkit::Color{bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1.0f};
}

}  // namespace editor_widgets::renderers::render_block
