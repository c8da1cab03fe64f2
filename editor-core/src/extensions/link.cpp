/*
 * Puts link marks on text by command, typed markdown or pasted address. link::toggle_link serves
 * both the Mod-k key and the toggleLink command, and link::handle_paste builds a marked text slice
 * from an address. check_href and the paste hook share one prefix test, is_web_address, so what
 * counts as an address is the same for opening and pasting.
 */
#include <editor_core/extensions/marks.hpp>

#include "builtin.hpp"

namespace editor_core::extensions {

using model::EditorState;
using model::Transaction;

namespace {

bool is_web_address(std::string_view text) {
  // The comparison is case-sensitive and looks at the start only, so handle_paste trims its text
  // beforehand.
  return text.starts_with("www.") || text.starts_with("http://") || text.starts_with("https://");
}

}  // namespace

namespace link {

bool toggle_link(const EditorState& state, Transaction* tr) {
  auto [from, to] = state.selection().range();
  if (from == to) return false;
  // A range that already has the mark loses it; otherwise the mark is set with an empty href,
  // which check_href does not accept until it is filled in.
  if (state.doc().range_has_mark(from, to, "link", 0)) return marks::unset_mark("link", state, tr);
  return marks::set_mark("link", state, tr, model::MarkAttrs{{"href", ""}});
}

bool check_href(const model::MarkAttrs& attrs) {
  auto href = attrs.find("href");
  // A mark without an href key is refused before its value is read.
  return href != attrs.end() && is_web_address(href->second);
}

std::optional<model::Slice> handle_paste(const PasteContent& content) {
  if (content.kind != PasteContent::Kind::Text) return std::nullopt;
  std::string_view address = model::trim_white_space(content.text);
  if (!is_web_address(address)) return std::nullopt;
  // The hook has no schema: the text and its mark are built from stand-alone types of
  // the names the schema uses.
  static const model::NodeTypePtr text_type =
      model::NodeType::make({.name = "text", .group = "inline", .is_text = true, .is_inline = true});
  static const model::MarkTypePtr link_type = std::make_shared<const model::MarkType>(
      model::MarkType{{}, "link", [] { return std::string("a"); }, true});
  // The address serves as both the visible text and the href.
  Node text = Node::text(text_type, std::string(address), {model::Mark{link_type, {{"href", std::string(address)}}}});
  return model::Slice{model::Fragment({std::move(text)}), 0, 0};
}

}  // namespace link


namespace {

class LinkExtension : public Extension {
 public:
  std::string_view name() const override { return "link"; }
  std::vector<model::MarkTypePtr> mark_types() const override { return {type_}; }
  std::map<std::string, CommandPtr, std::less<>> keymap() const override {
    return {{"Mod-k", shared_command(link::toggle_link)}};
  }
  std::map<std::string, CommandPtr, std::less<>> commands() const override {
    return {{"toggleLink", shared_command(link::toggle_link)}};
  }
  std::optional<model::Slice> handle_paste(const PasteContent& content) const override {
    return link::handle_paste(content);
  }
  std::optional<ToolbarItem> toolbar_item() const override { return ToolbarItem{"link", "link.svg"}; }
  bool is_openable_link(const model::Mark& mark) const override {
    return mark.name() == "link" && link::check_href(mark.attrs);
  }
  bool is_clickable_mark(const model::Mark&) const override { return true; }
  // Group 1 is the link text and group 2 the address, neither of them empty: [docs](a.html)
  // captures docs and a.html.
  std::vector<InputRule> input_rules() const override { return {InputRule::link(R"(\[([^\]]+)\]\(([^)]+)\))")}; }

 private:
  model::MarkTypePtr type_ = std::make_shared<const model::MarkType>(
      model::MarkType{{"a"}, "link", [] { return std::string("a"); }, false});
};

}  // namespace

ExtensionPtr make_link_extension() { return std::make_shared<const LinkExtension>(); }

}  // namespace editor_core::extensions
