// The editing engine of one open document: its state, the schema built from the editor's
// extensions, the keymap merged from theirs, the base keymap, their input rules and named
// commands, the 25 default extensions, and what the session builder hands in. Used from
// one thread at a time; only the collaboration bridge is shared, through its own handle.
#pragma once

#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/providers/clipboard.hpp>
#include <editor_core/providers/url_opener.hpp>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor_widgets::providers::image {
class ImageProvider;
}

namespace editor_core::core {

// The editor's ways out of the document (images, the system clipboard, opening links); the
// core only keeps the shared handles. The image provider's operations run on the
// asynchronous runtime, below which the core sits, so that interface is defined with the
// editor widget.
struct EditorProviders {
  std::shared_ptr<editor_widgets::providers::image::ImageProvider> image;
  std::shared_ptr<providers::ClipboardProvider> clipboard;
  std::shared_ptr<providers::UrlOpener> url_opener;
};

// The lockable collaboration plugin of the page (collaboration_bridge.hpp).
class CollaborationBridge;

// What the session builder hands in, kept unchanged.
struct EditorContext {
  std::shared_ptr<CollaborationBridge> bridge;
  EditorProviders providers;
  std::string document_id;
};

// The commands bound to one chord, tried in order by their dry runs: the first that would
// apply runs, and its answer is the chain's, also when it then fails.
class ChainedCommand {
 public:
  explicit ChainedCommand(std::vector<extensions::CommandPtr> commands) : commands_(std::move(commands)) {}
  bool operator()(const model::EditorState& state, model::Transaction* tr) const;
  const std::vector<extensions::CommandPtr>& commands() const { return commands_; }

 private:
  std::vector<extensions::CommandPtr> commands_;
};

class EditorCore {
 public:
  // The schema comes from `extensions`; the stored extension list is always the default one.
  EditorCore(std::span<const extensions::ExtensionPtr> extensions, model::EditorState state, EditorContext context);

  const model::EditorState& state() const { return state_; }
  model::EditorState& state() { return state_; }
  const model::Schema& schema() const { return schema_; }
  // Canonical chord (model::canonical_chord) to its one command or chain.
  const std::map<std::string, model::Command, std::less<>>& keymap() const { return keymap_; }
  const model::Keymap& base_keymap() const { return base_keymap_; }
  const std::vector<extensions::InputRule>& input_rules() const { return input_rules_; }
  // Every extension's named commands; a name given twice keeps the first.
  const std::map<std::string, extensions::CommandPtr, std::less<>>& commands() const { return commands_; }
  const std::vector<extensions::ExtensionPtr>& extensions() const { return extensions_; }
  const EditorContext& context() const { return context_; }

  // Runs the command the merged keymap binds to `chord` (the base keymap is not asked) and
  // takes the next state when it applies; an unbound chord or a command that does not
  // apply leaves the state as it is.
  void run_command(std::string_view chord);
  // Typed text with the input rules applied (EditorState::insert_text).
  void insert_text(std::string_view text) { state_.insert_text(text, input_rules_); }

 private:
  model::EditorState state_;
  std::vector<extensions::InputRule> input_rules_;
  std::map<std::string, model::Command, std::less<>> keymap_;
  model::Keymap base_keymap_;
  model::Schema schema_;
  std::map<std::string, extensions::CommandPtr, std::less<>> commands_;
  std::vector<extensions::ExtensionPtr> extensions_;
  EditorContext context_;
};

}  // namespace editor_core::core
