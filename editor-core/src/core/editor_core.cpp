/*
 * Turns the extensions' contributions into one table of key bindings, and runs the command bound
 * to a chord. Commands are grouped by chord in extension order, and a chord with several gets a
 * ChainedCommand that picks among them.
 */
#include <editor_core/core/editor_core.hpp>

#include <editor_core/model/base_commands.hpp>

namespace editor_core::core {

namespace bc = model::base_commands;

// Asks each command with a null transaction whether it applies, and runs the first that agrees. If
// that one then fails, the result is false and later commands aren't tried.
bool ChainedCommand::operator()(const model::EditorState& state, model::Transaction* tr) const {
  for (const auto& command : commands_) {
    if (!(*command)(state, nullptr)) continue;
    return tr == nullptr || (*command)(state, tr);
  }
  return false;
}

EditorCore::EditorCore(std::span<const extensions::ExtensionPtr> extensions, model::EditorState state,
                       EditorContext context)
    : state_(std::move(state)),
      base_keymap_(bc::base_keymap()),
      schema_(model::Schema::from_extensions(extensions)),
      extensions_(extensions::default_extensions()),
      context_(std::move(context)) {
  std::map<std::string, std::vector<extensions::CommandPtr>, std::less<>> chains;
  for (const auto& extension : extensions) {
    // Canonical spelling puts different writings of one chord in the same chain; run_command must
    // look chords up in the same form.
    for (auto& [chord, command] : extension->keymap()) chains[model::canonical_chord(chord)].push_back(command);
    for (auto& [name, command] : extension->commands()) commands_.emplace(name, command);
    for (auto& rule : extension->input_rules()) input_rules_.push_back(std::move(rule));
  }
  // The base commands of Enter and Backspace come after every extension's.
  chains["Enter"].push_back(std::make_shared<const model::Command>(bc::split_block));
  chains["Backspace"].push_back(std::make_shared<const model::Command>(bc::backspace));
  for (auto& [chord, commands] : chains) {
    if (commands.size() == 1) {
      keymap_.emplace(chord, *commands.front());
    } else {
      keymap_.emplace(chord, ChainedCommand(std::move(commands)));
    }
  }
}

void EditorCore::run_command(std::string_view chord) {
  auto it = keymap_.find(model::canonical_chord(chord));
  if (it == keymap_.end()) return;
  model::Transaction tr = state_.tr();
  // A command that returns false may have left steps in the transaction; they are discarded with
  // it.
  if (it->second(state_, &tr)) state_.apply_in_place(tr);
}

}  // namespace editor_core::core
