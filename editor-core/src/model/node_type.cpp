/*
 * Compiles content expressions into terms once, when a node type is built, and answers schema
 * lookups. `Node::check_content` later matches children against those terms without parsing the
 * expression again. Lookups scan the type lists in order, so the first entry wins when names
 * repeat, and list order decides the default block type.
 */
#include <editor_core/model/node.hpp>
#include <editor_core/model/node_type.hpp>

#include <cassert>
#include <cstdlib>

namespace editor_core::model {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Splits on white space: "paragraph block*" becomes a `Name` term taken once and a `Block` term
// taken zero or more times. A suffix other than * or + stays part of the name.
std::vector<NodeType::ContentTerm> compile(std::string_view expression) {
  using Term = NodeType::ContentTerm;
  if (expression.find('|') != std::string_view::npos) {
    // No extension uses alternatives; a sequence reading of them would silently accept
    // the wrong children, so refuse the type outright.
    assert(false && "content expressions have no alternatives");
    // The assert disappears when NDEBUG is defined; the abort does not.
    std::abort();
  }
  std::vector<Term> terms;
  std::size_t i = 0;
  while (i < expression.size()) {
    while (i < expression.size() && is_space(expression[i])) ++i;
    std::size_t begin = i;
    while (i < expression.size() && !is_space(expression[i])) ++i;
    // Trailing white space leaves an empty token, and `back()` below needs at least one character.
    if (begin == i) break;
    std::string_view token = expression.substr(begin, i - begin);
    Term term{Term::Kind::Name, Term::Repeat::One, {}};
    if (token.back() == '*') {
      term.repeat = Term::Repeat::ZeroOrMore;
      token.remove_suffix(1);
    } else if (token.back() == '+') {
      term.repeat = Term::Repeat::OneOrMore;
      token.remove_suffix(1);
    }
    if (token == "inline") {
      term.kind = Term::Kind::Inline;
    } else if (token == "block") {
      term.kind = Term::Kind::Block;
    }
    term.name = std::string(token);
    terms.push_back(std::move(term));
  }
  return terms;
}

// Matches whole words, with the underscore as a word character: "inline*" counts, "inline_code"
// does not.
bool has_textblock_word(std::string_view expression) {
  std::size_t i = 0;
  while (i < expression.size()) {
    if (!is_word_char(expression[i])) {
      ++i;
      continue;
    }
    std::size_t begin = i;
    while (i < expression.size() && is_word_char(expression[i])) ++i;
    std::string_view word = expression.substr(begin, i - begin);
    if (word == "inline" || word == "text") return true;
  }
  return false;
}

}  // namespace

bool marks_equal(std::span<const Mark> a, std::span<const Mark> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MarkType& x = *a[i].type;
    const MarkType& y = *b[i].type;
    // Marks with separate type objects are still equal when these four fields and the attributes
    // agree. The order of the marks counts.
    if (a[i].type != b[i].type &&
        (x.inclusive != y.inclusive || x.name != y.name || x.parse_tags != y.parse_tags || x.html_tag != y.html_tag)) {
      return false;
    }
    if (a[i].attrs != b[i].attrs) return false;
  }
  return true;
}

NodeType::NodeType(NodeTypeSpec spec) : NodeTypeSpec(std::move(spec)) {
  if (content) {
    terms_ = compile(*content);
    is_textblock_ = !is_text && has_textblock_word(*content);
  }
  // The group must be exactly "block"; a value such as "block list" does not count.
  is_block_ = group && *group == "block";
}

NodeTypePtr NodeType::make(NodeTypeSpec spec) { return std::make_shared<const NodeType>(std::move(spec)); }

// Given attributes win over defaults with the same key. The children are not checked against the
// content expression here.
Node NodeType::create(const NodeTypePtr& type, const Attrs& attrs, std::vector<Node> children) {
  Attrs merged = type->default_attrs;
  for (const auto& [key, value] : attrs) merged.insert_or_assign(key, value);
  return Node::make(type, std::move(merged), Fragment(std::move(children)));
}

// Even an empty schema owns a `Lists`, so the lookups dereference `lists_` without a null test.
Schema::Schema() : lists_(std::make_shared<const Lists>()) {}

Schema::Schema(std::vector<NodeTypePtr> node_types, std::vector<MarkTypePtr> mark_types)
    : lists_(std::make_shared<const Lists>(Lists{std::move(node_types), std::move(mark_types)})) {}

NodeTypePtr Schema::find_node_type(std::string_view name) const {
  for (const auto& type : lists_->node_types) {
    if (type->name == name) return type;
  }
  return nullptr;
}

// Takes the first block type that is not `defining`; the fallback is null when no type is named
// "paragraph".
NodeTypePtr Schema::default_block_type() const {
  for (const auto& type : lists_->node_types) {
    if (type->is_block() && !type->defining) return type;
  }
  return find_node_type("paragraph");
}

NodeTypePtr Schema::text_type() const {
  for (const auto& type : lists_->node_types) {
    if (type->is_text) return type;
  }
  return find_node_type("text");
}

MarkTypePtr Schema::find_mark_type(std::string_view name) const {
  for (const auto& type : lists_->mark_types) {
    if (type->name == name) return type;
  }
  return nullptr;
}

}  // namespace editor_core::model
