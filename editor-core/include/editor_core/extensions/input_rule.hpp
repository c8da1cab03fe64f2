// A rule that turns typed markdown-like text into formatting: what it makes of a match
// and the pattern it matches against the text block that received the typing.
#pragma once

#include <editor_core/model/node_type.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::extensions {

// One group of a match as a byte range of the subject; offsets become positions only
// after counting the scalars before them.
struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The leftmost match: group 0 is the whole match; a group that took no part is empty.
struct RuleMatch {
  std::vector<std::optional<ByteSpan>> groups;

  const std::optional<ByteSpan>& group(std::size_t index) const { return groups[index]; }
};

// A regular expression in the Perl-like syntax with Unicode classes (\s, \w and \W
// follow Unicode properties), matched against UTF-8. Each distinct source is compiled
// once per process and shared by every copy of every rule built from it; copies may be
// used from several threads.
class RulePattern {
 public:
  // A source that does not compile is a programming error: it aborts.
  static RulePattern compile(std::string_view source);

  const std::string& source() const;
  // The number of capturing groups.
  std::size_t capture_count() const;
  // Whether the pattern matches anywhere in `subject`; records no groups.
  bool matches(std::string_view subject) const;
  // The leftmost match with its groups.
  std::optional<RuleMatch> search(std::string_view subject) const;

  struct Compiled;

 private:
  explicit RulePattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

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
  RulePattern pattern;

  static InputRule mark(std::string mark_name, std::string_view pattern) {
    return {Kind::Mark, std::move(mark_name), {}, RulePattern::compile(pattern)};
  }
  static InputRule link(std::string_view pattern) { return {Kind::Link, {}, {}, RulePattern::compile(pattern)}; }
  static InputRule block(std::string type_name, std::string_view pattern, model::Attrs attrs = {}) {
    return {Kind::Block, std::move(type_name), std::move(attrs), RulePattern::compile(pattern)};
  }
  static InputRule node(std::string type_name, std::string_view pattern) {
    return {Kind::Node, std::move(type_name), {}, RulePattern::compile(pattern)};
  }
};

}  // namespace editor_core::extensions
