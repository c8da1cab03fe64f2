#include "html_fragment.hpp"

#include <base/utf8.hpp>

#include <cassert>
#include <cstdlib>
#include <vector>

namespace editor_core::clipboard::html_tree {

// gumbo's blocks, carved out of chunks and released together with the fragment: gumbo
// frees little before the end (about a seventh of what it asks for), and chunks spare
// half a million small allocations on a megabyte of HTML. Chunks stay below malloc's
// mapping threshold, so that one paste after another reuses the same memory.
struct Fragment::Allocations {
  static constexpr std::size_t kChunkSize = 64 * 1024;
  static constexpr std::size_t kAlignment = 16;

  std::vector<void*> chunks;
  char* next = nullptr;
  std::size_t left = 0;

  Allocations() = default;
  Allocations(const Allocations&) = delete;
  Allocations& operator=(const Allocations&) = delete;
  ~Allocations() {
    for (void* chunk : chunks) std::free(chunk);
  }

  void* new_chunk(std::size_t size) {
    void* chunk = std::malloc(size);
    // gumbo is C and cannot unwind, and it does not check for failed allocations.
    if (chunk == nullptr) std::abort();
    chunks.push_back(chunk);
    return chunk;
  }

  static void* allocate(void* self, std::size_t size) {
    auto* allocations = static_cast<Allocations*>(self);
    size = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (size > kChunkSize / 4) return allocations->new_chunk(size);
    if (size > allocations->left) {
      allocations->next = static_cast<char*>(allocations->new_chunk(kChunkSize));
      allocations->left = kChunkSize;
    }
    void* block = allocations->next;
    allocations->next += size;
    allocations->left -= size;
    return block;
  }

  static void deallocate(void*, void*) {}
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
