/*
 * Changes marks over the selection and supplies the extension shared by simple marks such as
 * italic and underline. set_mark and unset_mark hand change_mark a function that builds their
 * step, and change_mark does the checks and the commit. MarkExtension turns a MarkExtensionSpec
 * into a mark type, a key, three commands and an input rule, using the marks functions for the key
 * and the commands.
 */
#include <editor_core/extensions/marks.hpp>

#include <editor_core/model/base_commands.hpp>

#include "builtin.hpp"
#include "model/command_support.hpp"

namespace editor_core::extensions {

namespace {

using model::EditorState;
using model::Transaction;

template <class MakeStep>
bool change_mark(std::string_view mark_name, const EditorState& state, Transaction* tr, MakeStep make_step) {
  // An unknown mark or an empty selection is refused before a step is built.
  if (!state.schema().find_mark_type(mark_name)) return false;
  auto [from, to] = state.selection().range();
  if (from == to) return false;
  // The callback returns false for a step that could not be applied to the scratch transaction.
  return model::command_support::commit(
      state, tr, [&](Transaction& scratch) { return scratch.step(make_step(from, to)).has_value(); });
}

}  // namespace

namespace marks {

bool set_mark(std::string_view mark_name, const EditorState& state, Transaction* tr,
              std::optional<model::MarkAttrs> attrs) {
  return change_mark(mark_name, state, tr, [&](std::size_t from, std::size_t to) {
    return model::AddMarkStep{std::string(mark_name), from, to, attrs};
  });
}

bool unset_mark(std::string_view mark_name, const EditorState& state, Transaction* tr) {
  return change_mark(mark_name, state, tr, [&](std::size_t from, std::size_t to) {
    return model::RemoveMarkStep{std::string(mark_name), from, to};
  });
}

Command toggle_mark_key(std::string name) {
  return [name = std::move(name)](const EditorState& state, Transaction* tr) {
    // A dry run answers true at once; only a call with a transaction asks toggle_mark_command.
    return tr == nullptr || model::base_commands::toggle_mark_command(name, state, tr);
  };
}

std::map<std::string, CommandPtr, std::less<>> mark_commands(std::string_view mark_name, std::string_view title) {
  // Copied because the returned commands may outlive the text behind the view.
  std::string name(mark_name);
  std::map<std::string, CommandPtr, std::less<>> commands;
  // The title is appended as it stands: Italic gives setItalic, toggleItalic and unsetItalic.
  commands.emplace("set" + std::string(title),
                   shared_command([name](const EditorState& state, Transaction* tr) { return set_mark(name, state, tr); }));
  commands.emplace("toggle" + std::string(title), shared_command([name](const EditorState& state, Transaction* tr) {
                     return model::base_commands::toggle_mark_command(name, state, tr);
                   }));
  commands.emplace("unset" + std::string(title),
                   shared_command([name](const EditorState& state, Transaction* tr) { return unset_mark(name, state, tr); }));
  return commands;
}

}  // namespace marks


}  // namespace editor_core::extensions

namespace editor_core::extensions {

namespace {

class MarkExtension : public Extension {
 public:
  // type_ reads spec_, not the moved-from argument. This relies on spec_ being declared before
  // type_, since members are initialized in declaration order.
  explicit MarkExtension(MarkExtensionSpec spec)
      : spec_(std::move(spec)),
        type_(std::make_shared<const model::MarkType>(
            model::MarkType{spec_.parse_tags, std::string(spec_.name), spec_.html_tag, true})) {}

  std::string_view name() const override { return spec_.name; }
  std::vector<model::MarkTypePtr> mark_types() const override { return {type_}; }
  std::map<std::string, CommandPtr, std::less<>> keymap() const override {
    return {{std::string(spec_.chord), shared_command(marks::toggle_mark_key(std::string(spec_.name)))}};
  }
  std::map<std::string, CommandPtr, std::less<>> commands() const override {
    return marks::mark_commands(spec_.name, spec_.title);
  }
  std::optional<ToolbarItem> toolbar_item() const override { return spec_.toolbar_item; }
  std::vector<InputRule> input_rules() const override {
    return {InputRule::mark(std::string(spec_.name), spec_.input_pattern)};
  }

 private:
  MarkExtensionSpec spec_;
  model::MarkTypePtr type_;
};

}  // namespace

ExtensionPtr make_mark_extension(MarkExtensionSpec spec) { return std::make_shared<const MarkExtension>(std::move(spec)); }

}  // namespace editor_core::extensions
