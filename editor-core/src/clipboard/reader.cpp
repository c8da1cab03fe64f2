/*
 * Turns the clipboard's content into a slice for pasting. parse_html tries its sources in a fixed
 * order and stops at the first result: a slice carried inside the HTML, the extensions' paste
 * hooks, the import of the HTML, then the hooks again with the plain text, and finally
 * read_plain_text. An empty optional means that there is nothing to paste from here, while an
 * error means that the text could not be read or that the schema has no text node type.
 */
#include <editor_core/clipboard/html_import.hpp>
#include <editor_core/clipboard/reader.hpp>
#include <editor_core/clipboard/slice_format.hpp>
#include <editor_core/extensions/input_rule.hpp>

#include <base/unicode.hpp>
#include <base/utf8.hpp>

#include <algorithm>
#include <variant>

namespace editor_core::clipboard {

namespace {

using model::Node;
using model::Slice;

// The first extension that returns a slice wins and later ones are not asked, so the caller has to
// pass the extensions already sorted.
std::optional<Slice> ask_paste_hooks(std::span<const extensions::ExtensionPtr> by_priority,
                                     extensions::PasteContent::Kind kind, std::string_view text) {
  const extensions::PasteContent content{kind, std::string(text)};
  for (const extensions::ExtensionPtr& extension : by_priority) {
    if (std::optional<Slice> slice = extension->handle_paste(content)) return slice;
  }
  return std::nullopt;
}

bool starts_with_web_address(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://") || text.starts_with("www.");
}

bool contains_white_space(std::string_view text) {
  // The search goes by code points, since a Unicode white space character can take several bytes.
  for (char32_t code_point : base::utf8::to_code_points(text)) {
    if (base::unicode::is_white_space(code_point)) return true;
  }
  return false;
}

}  // namespace

std::string ClipboardReadError::message() const {
  switch (kind_) {
    case Kind::Clipboard:
      return "Clipboard error: " + clipboard_error_->debug();
    case Kind::NoTextNodeType:
      return "No text node type";
  }
  return {};
}

// The "meta" form is searched first and the attribute only if that finds nothing. A slice that
// cannot be decoded or sanitized gives no result rather than an error, so parse_html goes on to
// its next source.
std::optional<Slice> read_carried_slice(std::string_view html, const model::Schema& schema) {
  static const extensions::RulePattern meta =
      extensions::RulePattern::compile(R"re(<meta\s+name="velmark-internal"\s+content="([^"]+)")re");
  static const extensions::RulePattern attribute = extensions::RulePattern::compile(R"re(data-velmark-internal="([^"]+)")re");
  std::optional<extensions::RuleMatch> match = meta.search(html);
  if (!match) match = attribute.search(html);
  if (!match) return std::nullopt;
  // Group 1 is not optional in either pattern, so a match always has it. Its span counts bytes of
  // `html`, as substr does.
  const extensions::ByteSpan carried = *match->group(1);
  auto slice = decode_carried_slice(html.substr(carried.begin, carried.end - carried.begin), schema);
  if (!slice) return std::nullopt;
  auto sanitized = sanitize_slice(*slice, schema);
  if (!sanitized) return std::nullopt;
  return std::move(*sanitized);
}

std::expected<std::optional<Slice>, ClipboardReadError> read_plain_text(std::string_view text,
                                                                        const model::Schema& schema) {
  if (text.empty()) return std::nullopt;
  const model::NodeTypePtr text_type = schema.find_node_type("text");
  if (!text_type) return std::unexpected(ClipboardReadError::no_text_node_type());

  // Trimming first lets an address copied with a line break around it still count as a lone one.
  const std::string_view trimmed = base::unicode::trim_white_space(text);
  // A lone address is the link extension's to paste; nothing else makes it a link.
  if (starts_with_web_address(trimmed) && !contains_white_space(trimmed)) return std::nullopt;

  if (const model::NodeTypePtr paragraph = schema.find_node_type("paragraph")) {
    std::vector<Node> paragraphs;
    bool previous_empty = false;
    std::string_view rest = text;
    while (true) {
      const std::size_t line_feed = rest.find('\n');
      // Without a further line feed substr takes all that is left, so the last line is handled
      // before the loop ends. Trimming also removes the carriage return of a "\r\n" line end.
      const std::string_view line = base::unicode::trim_white_space(rest.substr(0, line_feed));
      if (!line.empty()) {
        // "\na\n\n\nb" gives the paragraphs "a", "" and "b": the leading blank line is skipped
        // because no paragraph exists yet, and the two in the middle count once.
        paragraphs.push_back(model::NodeType::create(paragraph, {}, {Node::text(text_type, std::string(line))}));
      } else if (!previous_empty && !paragraphs.empty()) {
        // One empty paragraph stands for a run of blank lines.
        paragraphs.push_back(model::NodeType::create(paragraph, {}, {Node::text(text_type, "")}));
      }
      previous_empty = line.empty();
      if (line_feed == std::string_view::npos) break;
      rest.remove_prefix(line_feed + 1);
    }
    // A single paragraph is open by one level at both ends; several form a closed slice.
    if (paragraphs.size() == 1) return Slice{model::Fragment(std::move(paragraphs)), 1, 1};
    if (!paragraphs.empty()) return Slice{model::Fragment(std::move(paragraphs)), 0, 0};
  }

  // Reached when the schema has no paragraph type or the text has only blank lines. Line feeds
  // become spaces, so "a\nb" is pasted as the one text "a b".
  std::string joined(text);
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  return Slice{model::Fragment({Node::text(text_type, std::move(joined))}), 0, 0};
}

std::expected<std::optional<Slice>, ClipboardReadError> parse_html(std::span<const extensions::ExtensionPtr> extensions,
                                                                   const model::Schema& schema,
                                                                   providers::ClipboardProvider& clipboard) {
  const std::vector<extensions::ExtensionPtr> by_priority = extensions::sorted_by_priority(extensions);

  auto read = clipboard.read_html();
  // A failed HTML read, or a result other than a page, leaves `page` null and the plain text is
  // tried instead; the read error is not returned.
  if (auto* page = read ? std::get_if<providers::ClipboardHtmlPage>(&*read) : nullptr) {
    // The patterns and the parser need UTF-8; anything else on the clipboard is repaired.
    std::string html = base::utf8::is_valid(page->html) ? std::move(page->html) : base::utf8::decode_lossy(page->html);
    if (std::optional<Slice> carried = read_carried_slice(html, schema)) return carried;
    if (std::optional<Slice> hooked = ask_paste_hooks(by_priority, extensions::PasteContent::Kind::Html, html)) {
      return hooked;
    }
    std::vector<Node> blocks = import_html(html, extensions, schema);
    if (!blocks.empty()) {
      const std::string& type = blocks.front().type_name();
      // The type has to be examined before the blocks are moved into the slice. A lone paragraph
      // or heading is open by one level, as in read_plain_text.
      const std::size_t open = blocks.size() == 1 && (type == "paragraph" || type == "heading") ? 1 : 0;
      return Slice{model::Fragment(std::move(blocks)), open, open};
    }
  }

  auto text = clipboard.read_text();
  // The text is the last source, so here a failed read is returned to the caller.
  if (!text) return std::unexpected(ClipboardReadError(std::move(text.error())));
  if (!base::utf8::is_valid(*text)) text = base::utf8::decode_lossy(*text);
  if (text->empty()) return std::nullopt;
  // The hooks see the text before read_plain_text turns down a lone address, which gives an
  // extension the chance to paste it as a link.
  if (std::optional<Slice> hooked = ask_paste_hooks(by_priority, extensions::PasteContent::Kind::Text, *text)) {
    return hooked;
  }
  return read_plain_text(*text, schema);
}

Slice sanitize_paste_slice(const Slice& slice, const model::Schema& schema) {
  auto sanitized = sanitize_slice(slice, schema);
  // When sanitizing fails the given slice is returned unchanged.
  return sanitized ? std::move(*sanitized) : slice;
}

}  // namespace editor_core::clipboard
