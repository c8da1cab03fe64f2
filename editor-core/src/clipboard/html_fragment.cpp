#include "html_fragment.hpp"

#include <base/utf8.hpp>

#include <cassert>
#include <cstdlib>

namespace editor_core::clipboard::html_tree {

// Every block gumbo asks for, in one doubly linked list of headers placed before the
// blocks; what gumbo frees is unlinked, and the rest goes when the fragment goes.
struct Fragment::Allocations {
  struct alignas(16) Header {
    Header* previous;
    Header* next;
  };
  Header list{&list, &list};

  ~Allocations() {
    Header* header = list.next;
    while (header != &list) {
      Header* next = header->next;
      std::free(header);
      header = next;
    }
  }

  static void* allocate(void* self, std::size_t size) {
    auto* allocations = static_cast<Allocations*>(self);
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    // gumbo is C and cannot unwind, and it does not check for failed allocations.
    if (header == nullptr) std::abort();
    header->previous = &allocations->list;
    header->next = allocations->list.next;
    allocations->list.next->previous = header;
    allocations->list.next = header;
    return header + 1;
  }

  static void deallocate(void*, void* block) {
    if (block == nullptr) return;
    Header* header = static_cast<Header*>(block) - 1;
    header->previous->next = header->next;
    header->next->previous = header->previous;
    std::free(header);
  }
};

Fragment::Fragment(std::unique_ptr<std::string> source, std::unique_ptr<Allocations> allocations,
                   GumboOutput* output)
    : source_(std::move(source)), allocations_(std::move(allocations)), output_(output) {}
Fragment::Fragment(Fragment&&) noexcept = default;
Fragment& Fragment::operator=(Fragment&&) noexcept = default;
Fragment::~Fragment() = default;

Fragment Fragment::parse(std::string_view html) {
  // Names of unknown elements point into the source, so the fragment keeps its own copy.
  auto source = std::make_unique<std::string>(base::utf8::is_valid(html) ? std::string(html)
                                                                         : base::utf8::decode_lossy(html));
  auto allocations = std::make_unique<Allocations>();
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Allocations::allocate;
  options.deallocator = &Allocations::deallocate;
  options.userdata = allocations.get();
  // gumbo keeps a copy of the open elements with every parse error, which makes deep
  // markup quadratic in memory; the import has no use for the errors.
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  GumboOutput* output = gumbo_parse_with_options(&options, source->data(), source->size());
  assert(output != nullptr && output->root != nullptr);
  return Fragment(std::move(source), std::move(allocations), output);
}

std::string_view element_name(const GumboElement& element, std::string& scratch) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece original = element.original_tag;
  if (original.length == 0) return {};
  gumbo_tag_from_original_text(&original);
  scratch.assign(original.data, original.length);
  for (char& c : scratch) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scratch;
}

const char* attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
  return found == nullptr ? nullptr : found->value;
}

}  // namespace editor_core::clipboard::html_tree
