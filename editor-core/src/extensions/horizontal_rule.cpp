#include "builtin.hpp"

#include <editor_core/model/horizontal_rule.hpp>

namespace editor_core::extensions {

ExtensionPtr make_horizontal_rule_extension() {
  return std::make_shared<const ContributingExtension>(
      "horizontal_rule", Contribution{.node_types = model::horizontal_rule::node_types(),
                   .input_rules = {InputRule::node("horizontal_rule", "^---$")}});
}

}  // namespace editor_core::extensions
