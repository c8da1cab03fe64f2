/*
 * Binds the list editing keys. Enter, Tab and Shift-Tab share one wrapper that works out which
 * kind of item, plain or task, the command accepts; Backspace goes straight to its own command.
 */
#include "builtin.hpp"

#include <editor_core/model/list_commands.hpp>

namespace editor_core::extensions {

ExtensionPtr make_list_keymap_extension() {
  namespace lc = model::list_commands;
  using ItemCommand = bool (*)(std::string_view, const model::EditorState&, model::Transaction*);
  // Tried for "list_item" first, then for "task_item".
  auto either_item = [](ItemCommand command, bool needs_cursor) {
    return shared_command([command, needs_cursor](const model::EditorState& state, model::Transaction* tr) {
      if (needs_cursor && !state.selection().is_cursor()) return false;
      for (std::string_view item : {"list_item", "task_item"}) {
        // The null transaction makes this a trial: the first item name that passes is used, and
        // only then is the command run on tr. A caller's own dry run ends with the trial.
        if (command(item, state, nullptr)) return tr == nullptr || command(item, state, tr);
      }
      return false;
    });
  };
  return std::make_shared<const ContributingExtension>(
      "list_keymap", Contribution{.keymap = [either_item] {
        return std::map<std::string, CommandPtr, std::less<>>{
            {"Enter", either_item(lc::split_list_item, true)},
            {"Backspace", shared_command(model::list_keymap::backspace)},
            {"Tab", either_item(lc::sink_list_item, false)},
            {"Shift-Tab", either_item(lc::lift_list_item, false)}};
      }});
}

}  // namespace editor_core::extensions
