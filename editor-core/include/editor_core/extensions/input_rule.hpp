// A rule that turns typed markdown-like text into formatting: what it makes of a match
// and the pattern it matches against the text block that received the typing.
#pragma once

#include <editor_core/model/node_type.hpp>

#include <string>

namespace editor_core::extensions {

struct InputRule {
  enum class Kind {
    // The match's text receives the mark named by `target`.
    Mark,
    // The match becomes link text with an href.
    Link,
    // The text block the match begins becomes, or is wrapped in, a `target` node with `attrs`.
    Block,
    // The match is replaced by a `target` node.
    Node,
  };
  Kind kind = Kind::Mark;
  std::string target;
  model::Attrs attrs;
  std::string pattern;
};

}  // namespace editor_core::extensions
