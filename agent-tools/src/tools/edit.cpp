#include <agent_tools/tools/edit.hpp>

#include <base/unicode.hpp>
#include <base/utf8.hpp>

#include <algorithm>
#include <array>

namespace agent_tools::tools::edit {

using editor_core::model::count_scalars;

namespace {

constexpr std::string_view kTitle = "title";
constexpr std::string_view kImage = "image";

// The image line of the model's text views, without its trailing blank line.
void append_image_text(const Node& image, std::string& out) {
  const std::optional<std::string> alt = image_alt(image);
  if (alt && !alt->empty()) {
    out += "[image: ";
    out += *alt;
    out += ']';
  } else {
    out += "[image]";
  }
}

// Appends the text of a top-level node as document_text writes it; false for nodes that
// contribute nothing.
bool append_block_text(const Node& block, std::string& out, bool image_blank_line) {
  const std::string& name = block.type_name();
  if (name == kTitle) return false;
  if (name == kImage) {
    append_image_text(block, out);
    if (image_blank_line) out += "\n\n";
    return true;
  }
  if (is_non_content_name(name)) return false;
  block.collect_text(out);
  return true;
}

// Counts the text nodes overlapping the range below `node` and whether all carry the mark.
struct MarkTally {
  bool any_overlap = false;
  bool all_marked = true;
};

void tally_marks(const Node& node, std::size_t start, Range range, std::string_view mark_name, MarkTally& tally) {
  std::size_t child_start = start + 1;
  for (const Node& child : node.content()) {
    const std::size_t child_end = child_start + child.node_size();
    if (child_start >= range.to) break;
    if (child_end > range.from) {
      if (child.is_text()) {
        tally.any_overlap = true;
        if (!child.has_mark(mark_name)) tally.all_marked = false;
      } else {
        tally_marks(child, child_start, range, mark_name, tally);
      }
      if (!tally.all_marked) return;
    }
    child_start = child_end;
  }
}

}  // namespace

std::string_view trim_end(std::string_view text) {
  // The trimmed view ends where the trailing white space begins; its start is not wanted.
  const std::string_view trimmed = base::unicode::trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

namespace {

// The document's text in a buffer kept between calls: growing a fresh megabyte-long text
// costs more in page faults of new memory than writing it. Valid until the next call on
// this thread.
std::string_view document_text_in_buffer(std::span<const Node> top_level) {
  thread_local std::string buffer;
  buffer.clear();
  for (const Node& block : top_level) append_block_text(block, buffer, /*image_blank_line=*/true);
  return trim_end(buffer);
}

}  // namespace

std::string document_text(std::span<const Node> top_level) { return std::string(document_text_in_buffer(top_level)); }

std::string document_preview(std::span<const Node> top_level) {
  const std::string_view text = document_text_in_buffer(top_level);
  if (text.size() <= kPreviewBytes) return std::string(text);
  std::string preview(base::utf8::prefix_at_boundary(text, kPreviewBytes));
  preview += "...";
  return preview;
}

void append_node_text(const Node& node, std::string& out) {
  if (node.is_text()) {
    out += node.text_view();
    return;
  }
  for (const Node& child : node.content()) append_node_text(child, out);
}

std::string node_text(const Node& node) {
  std::string out;
  append_node_text(node, out);
  return out;
}

std::optional<std::string> image_alt(const Node& node) {
  const auto* alt = node.attr("alt");
  if (alt == nullptr || !alt->is_string()) return std::nullopt;
  return alt->get<std::string>();
}

bool is_non_content_name(std::string_view type_name) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "undo",          "redo",          "history",          "list_keymap",          "list_helpers",
      "collaboration", "cursor_decoration", "search_decoration", "selection_decoration"};
  return std::ranges::find(kNames, type_name) != kNames.end();
}

std::optional<Range> find_text_range(const Node& node, std::size_t start, std::string_view text) {
  if (node.type_name() == kTitle) return std::nullopt;
  if (node.is_text()) {
    const std::string_view own = node.text_view();
    const std::size_t at = own.find(text);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = start + count_scalars(own.substr(0, at));
    return Range{from, from + count_scalars(text)};
  }
  std::size_t child_start = start + 1;
  for (const Node& child : node.content()) {
    if (auto found = find_text_range(child, child_start, text)) return found;
    child_start += child.node_size();
  }
  return std::nullopt;
}

std::vector<BlockText> collect_block_texts(std::span<const Node> top_level) {
  std::vector<BlockText> records;
  std::size_t block_start = 1;
  std::string text;
  for (const Node& block : top_level) {
    const std::size_t size = block.node_size();
    text.clear();
    if (append_block_text(block, text, /*image_blank_line=*/false)) {
      text.resize(trim_end(text).size());
      records.push_back(BlockText{text, block_start, block_start + size});
    }
    block_start += size;
  }
  return records;
}

std::optional<Range> find_cross_block_range(std::span<const Node> top_level, std::string_view text) {
  // The blocks' texts are written straight into the joined text rather than collected
  // first: on a long document the copy is a good part of the cost.
  struct JoinedBlock {
    std::size_t text_begin;  // in `joined`
    std::size_t text_end;
    std::size_t from;  // in the document
    std::size_t to;
  };
  std::vector<JoinedBlock> spans;
  // Kept between calls: growing a fresh megabyte-long text costs more in page faults of new
  // memory than the search itself.
  thread_local std::string joined;
  joined.clear();
  std::size_t block_start = 1;
  for (const Node& block : top_level) {
    const std::size_t size = block.node_size();
    const std::size_t text_begin = joined.size();
    if (append_block_text(block, joined, /*image_blank_line=*/false)) {
      joined.resize(text_begin + trim_end(std::string_view(joined).substr(text_begin)).size());
      spans.push_back(JoinedBlock{text_begin, joined.size(), block_start, block_start + size});
      joined += "\n\n";
    }
    block_start += size;
  }
  if (spans.empty()) return std::nullopt;
  const std::string_view needle = base::unicode::trim_white_space(text);
  const std::size_t at = joined.find(needle);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t end = at + needle.size();
  const auto first = std::ranges::find_if(spans, [&](const JoinedBlock& span) { return span.text_end > at; });
  const auto last =
      std::ranges::find_if(spans.rbegin(), spans.rend(), [&](const JoinedBlock& span) { return span.text_begin < end; });
  if (first == spans.end() || last == spans.rend()) return std::nullopt;
  return Range{first->from, last->to};
}

std::optional<std::size_t> find_named_containing(const Node& node, std::size_t start, std::string_view type_name,
                                                 std::string_view text) {
  if (node.type_name() == type_name && node_text(node).find(text) != std::string::npos) return start;
  std::size_t child_start = start + 1;
  for (const Node& child : node.content()) {
    if (auto found = find_named_containing(child, child_start, type_name, text)) return found;
    child_start += child.node_size();
  }
  return std::nullopt;
}

std::optional<std::size_t> find_task_item(const Node& node, std::size_t start, std::string_view text) {
  return find_named_containing(node, start, "task_item", text);
}

bool range_has_mark(const Node& node, std::size_t start, Range range, std::string_view mark_name) {
  if (node.is_text()) {
    const bool overlaps = start < range.to && start + node.node_size() > range.from;
    return !overlaps || node.has_mark(mark_name);
  }
  MarkTally tally;
  tally_marks(node, start, range, mark_name, tally);
  return tally.any_overlap && tally.all_marked;
}

}  // namespace agent_tools::tools::edit
