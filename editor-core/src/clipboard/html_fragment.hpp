// HTML parsed as browsers parse a fragment pasted into a page body, on gumbo. gumbo frees
// its trees recursively, which a deep enough paste turns into a stack overflow, so the
// tree lives in memory of the fragment's own and is released all at once instead. Not
// copyable; any thread.
#pragma once

#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>

namespace editor_core::clipboard::html_tree {

class Fragment {
 public:
  // Never fails: text that is not UTF-8 has its bad bytes replaced by U+FFFD.
  static Fragment parse(std::string_view html);

  Fragment(Fragment&&) noexcept;
  Fragment& operator=(Fragment&&) noexcept;
  ~Fragment();

  // The element that holds the fragment's nodes.
  const GumboNode& root() const { return *output_->root; }

 private:
  struct Allocations;
  Fragment(std::unique_ptr<std::string> source, std::unique_ptr<Allocations> allocations, GumboOutput* output);

  std::unique_ptr<std::string> source_;
  std::unique_ptr<Allocations> allocations_;
  GumboOutput* output_ = nullptr;
};

inline bool is_element(const GumboNode& node) {
  return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE;
}
inline bool is_text(const GumboNode& node) {
  return node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE || node.type == GUMBO_NODE_CDATA;
}

// The element's lower-case name. Known tags give gumbo's static names; others are written
// into `scratch`.
std::string_view element_name(const GumboElement& element, std::string& scratch);

// The value of the element's attribute `name`, or none.
const char* attribute(const GumboElement& element, const char* name);

inline const GumboNode& child(const GumboElement& element, unsigned index) {
  return *static_cast<const GumboNode*>(element.children.data[index]);
}

}  // namespace editor_core::clipboard::html_tree
