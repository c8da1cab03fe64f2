/*
 * Defines the heading block and the commands that set or toggle it. The extension binds chords,
 * named commands, input rules and HTML tags to a level, and the key and command entries lead to
 * the functions in the heading namespace. Toggling rebuilds the block around the selection's head,
 * while setting a level goes through the base block-type command. The type and level list belong
 * to the extension object and don't change after construction.
 */
#include <editor_core/extensions/heading.hpp>

#include <editor_core/html/blocks.hpp>
#include <editor_core/markdown/blocks.hpp>
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/repair.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include "builtin.hpp"
#include "model/command_support.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace editor_core::extensions {

namespace heading {

namespace {

// A substring test: any group text containing "block" counts.
bool is_block_group(const model::NodeType& type) {
  return type.group && type.group->find("block") != std::string::npos;
}

}  // namespace

// Swaps the block around the selection's head between two types. Just the type name is compared,
// so toggling level 2 inside a level 1 heading gives the alternative, not a level 2 heading.
bool toggle_block_type(std::string_view target, std::string_view alternative, const model::Attrs& attrs,
                       const model::EditorState& state, model::Transaction* tr) {
  std::size_t head = state.selection().head();
  model::ResolvedPos resolved = state.doc().resolve(head);
  for (const Node& node : resolved.path) {
    // A list or item anywhere on the path refuses the toggle, however deeply the cursor sits
    // within it.
    if (model::is_list_type_name(node.type_name()) || model::is_item_type_name(node.type_name())) return false;
  }
  std::size_t depth = resolved.path.size();
  // Climbs from the innermost node to the nearest one in a block group. Index 0, the root, is
  // never tested: with a path of doc and paragraph, the loop starts at 1 and stops there if
  // paragraph is a block.
  while (--depth > 0 && !is_block_group(resolved.path[depth].type())) {
  }
  if (depth == 0) return false;
  const Node& block = resolved.path[depth];
  std::size_t start = resolved.starts[depth];
  bool is_target = block.type_name() == target;
  model::NodeTypePtr type = state.schema().find_node_type(is_target ? alternative : target);
  if (!type) return false;
  std::vector<Node> children(block.content().begin(), block.content().end());
  // A type that takes blocks can't hold the old children directly, so they go into one wrapper
  // node; with no wrapper type the toggle is refused.
  if (requires_block_content(*type)) {
    model::NodeTypePtr wrapper = find_wrapper_type(state.schema().node_types(), *type);
    if (!wrapper) return false;
    children = {model::NodeType::create(wrapper, {}, std::move(children))};
  }
  // The given attributes belong to the target, so switching back to the alternative passes none.
  Node replacement = model::NodeType::create(type, is_target ? model::Attrs{} : attrs, std::move(children));
  return model::command_support::commit(state, tr, [&](model::Transaction& scratch) {
    // The replacement is moved out here, so this callback is good for a single run.
    if (!model::command_support::replace(scratch, start, start + block.node_size(), {std::move(replacement)})) {
      return false;
    }
    // Keeps the cursor inside the new block: with start and head both 5, it lands at 6.
    scratch.set_selection(model::Selection::cursor(std::max(head, start + 1)));
    return true;
  });
}

// A dry run answers true without looking at the state. In a ChainedCommand this therefore ends the
// search, even if the toggle itself then fails.
bool toggle_level(int level, const model::EditorState& state, model::Transaction* tr) {
  return tr == nullptr || toggle_block_type("heading", "paragraph", {{"level", level}}, state, tr);
}

bool set_level(int level, const model::EditorState& state, model::Transaction* tr) {
  return model::base_commands::set_block_type(model::base_commands::named_block_type("heading", {{"level", level}}),
                                              state, tr);
}

// True for "list_item+", false for "inline*", "text*" or a type without content.
bool requires_block_content(const model::NodeType& type) {
  if (!type.content) return false;
  const std::string& expression = *type.content;
  return expression.find('+') != std::string::npos && expression.find("inline") == std::string::npos &&
         expression.find("text") == std::string::npos;
}

// Takes the first type whose name occurs within the content expression, so the order of the types
// decides between several matches. For "list_item+" a type named list_item matches.
model::NodeTypePtr find_wrapper_type(std::span<const model::NodeTypePtr> node_types, const model::NodeType& type) {
  if (!type.content) return nullptr;
  for (const auto& candidate : node_types) {
    if (type.content->find(candidate->name) != std::string::npos) return candidate;
  }
  return nullptr;
}

TextStyle text_style(const Node& node) {
  const model::JsonValue* level = node.attr("level");
  if (level == nullptr || !level->is_number_integer()) return {"", 2.0};
  // Larger unsigned values don't fit the signed read below and get the same style as a missing
  // level.
  if (level->is_number_unsigned() && level->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return {"", 2.0};
  }
  // The cast keeps the low eight bits, so 257 is styled like 1, while 0, 6 and 7 take the default.
  switch (static_cast<std::uint8_t>(level->get<std::int64_t>())) {
    case 1:
      return {"", 2.0};
    case 2:
      return {"", 1.5};
    case 3:
      return {"", 1.25};
    case 4:
      return {"", 1.125};
    case 5:
      return {"", 1.0};
    default:
      return {"", 0.875};
  }
}

}  // namespace heading

namespace {

class HeadingExtension : public Extension {
 public:
  std::string_view name() const override { return "heading"; }
  std::vector<model::NodeTypePtr> node_types() const override { return {type_}; }
  std::map<std::string, CommandPtr, std::less<>> keymap() const override {
    std::map<std::string, CommandPtr, std::less<>> keys;
    // The chords name the six levels whatever the levels list holds.
    for (int level = 1; level <= 6; ++level) {
      // The level is captured by value because the command outlives the loop.
      keys.emplace(fmt::format("Mod-Alt-{}", level),
                   shared_command([level](const model::EditorState& state, model::Transaction* tr) {
                     return heading::toggle_level(level, state, tr);
                   }));
    }
    return keys;
  }
  std::map<std::string, CommandPtr, std::less<>> commands() const override {
    std::map<std::string, CommandPtr, std::less<>> named;
    for (std::uint8_t level : levels_) {
      int n = level;
      named.emplace(fmt::format("setHeading{}", n),
                    shared_command([n](const model::EditorState& state, model::Transaction* tr) {
                      return heading::set_level(n, state, tr);
                    }));
      named.emplace(fmt::format("toggleHeading{}", n),
                    shared_command([n](const model::EditorState& state, model::Transaction* tr) {
                      // Calls the toggle directly, so unlike the chord's command a dry run really
                      // tests whether the block can be changed.
                      return heading::toggle_block_type("heading", "paragraph", {{"level", n}}, state, tr);
                    }));
    }
    return named;
  }
  std::shared_ptr<const TextStyleFn> text_style() const override {
    return std::make_shared<const TextStyleFn>(heading::text_style);
  }
  std::shared_ptr<const HtmlWriter> html_writer() const override { return shared_html_writer(html::heading::write); }
  std::optional<ToolbarItem> toolbar_item() const override { return ToolbarItem{"heading", "heading.svg"}; }
  std::optional<HtmlParseRule> html_parse_rule() const override {
    auto build = [](std::string_view tag, const std::map<std::string, std::string, std::less<>>&,
                    const model::Schema& schema) -> std::optional<Node> {
      model::NodeTypePtr type = schema.find_node_type("heading");
      // Accepts exactly h and one digit from 1 to 6, which makes the subtraction below give the
      // level: '3' - '0' is 3.
      if (!type || tag.size() != 2 || tag[0] != 'h' || tag[1] < '1' || tag[1] > '6') return std::nullopt;
      return model::NodeType::create(type, {{"level", static_cast<std::uint64_t>(tag[1] - '0')}});
    };
    return HtmlParseRule{"h1,h2,h3,h4,h5,h6", std::make_shared<const HtmlNodeBuilder>(std::move(build))};
  }
  std::vector<MarkdownParserPtr> markdown_parsers() const override {
    return {MarkdownBlockParser::make(markdown::heading::read)};
  }
  std::vector<InputRule> input_rules() const override {
    std::vector<InputRule> rules;
    for (std::uint8_t level : levels_) {
      int n = level;
      // The outer doubled braces become literal ones, so level 2 yields ^\s*#{2}\s, which matches
      // "## ".
      rules.push_back(InputRule::block("heading", fmt::format(R"(^\s*#{{{}}}\s)", n), {{"level", n}}));
    }
    return rules;
  }

 private:
  std::vector<std::uint8_t> levels_{1, 2, 3, 4, 5, 6};
  // Built once per extension object, so repeated node_types calls hand out the same type.
  model::NodeTypePtr type_ = model::NodeType::make(
      {.name = "heading",
       .content = "inline*",
       .group = "block",
       .default_attrs = {{"level", 1}},
       .markdown_writer = markdown::heading::write,
       .defining = true});
};

}  // namespace

ExtensionPtr make_heading_extension() { return std::make_shared<const HeadingExtension>(); }

}  // namespace editor_core::extensions
