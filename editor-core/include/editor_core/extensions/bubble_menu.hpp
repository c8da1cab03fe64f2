// The pop-up menus shown over the selection. A registry lists them in order; the editor
// widget asks each whether it is to be shown for the current state. Plugins are immutable
// and may be shared; a registry is used from one thread at a time.
#pragma once

#include <editor_core/model/editor_state.hpp>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace editor_core::extensions {

class BubbleMenuPlugin {
 public:
  virtual ~BubbleMenuPlugin() = default;
  virtual std::string_view key() const = 0;
  virtual std::int32_t priority() const = 0;
  virtual bool should_show(const model::EditorState& state) const = 0;
};
using BubbleMenuPluginPtr = std::shared_ptr<const BubbleMenuPlugin>;

class BubbleMenuRegistry {
 public:
  const std::vector<BubbleMenuPluginPtr>& plugins() const { return plugins_; }
  // Appends the plugin; one with the same key is removed first (logged as a warning), the
  // others keep their order.
  void add(BubbleMenuPluginPtr plugin);

  // Registers the built-in menus: the link menu.
  static void from_extensions(BubbleMenuRegistry& registry);

 private:
  std::vector<BubbleMenuPluginPtr> plugins_;
};

// "link": shown while the selection touches linked text, or a cursor stands next to it.
class LinkBubbleMenu final : public BubbleMenuPlugin {
 public:
  std::string_view key() const override { return "link"; }
  std::int32_t priority() const override { return 0; }
  bool should_show(const model::EditorState& state) const override;
};

}  // namespace editor_core::extensions
