/*
 * Turns picture addresses and markdown image text into image nodes. Pasted text goes through
 * image::handle_paste, which builds a ready slice, while typed and loaded markdown go through the
 * input rule and the block parser that ImageExtension contributes. The extension's own type_
 * carries the full attribute defaults and the markdown writer; the paste path uses a separate type
 * that shares only the name and group.
 */
#include <editor_core/extensions/marks.hpp>
#include <editor_core/markdown/blocks.hpp>

#include <base/unicode.hpp>

#include "builtin.hpp"

#include <algorithm>
#include <array>

namespace editor_core::extensions {

namespace image {

std::optional<model::Slice> handle_paste(const PasteContent& content) {
  if (content.kind != PasteContent::Kind::Text) return std::nullopt;
  std::string_view address = model::trim_white_space(content.text);
  if (!address.starts_with("http://") && !address.starts_with("https://")) return std::nullopt;
  // The query and the fragment are cut off before the suffix test: pic.PNG?w=2#top gives pic.PNG,
  // which matches .png once lowered. If the character is absent, find returns npos and substr
  // keeps the whole text.
  std::string_view path = address.substr(0, address.find('?'));
  path = path.substr(0, path.find('#'));
  std::string lowered = base::unicode::to_lower(path);
  static constexpr std::array<std::string_view, 11> kExtensions{".png",  ".jpg", ".jpeg", ".gif", ".webp", ".svg",
                                                                ".bmp",  ".ico", ".tiff", ".tif", ".avif"};
  if (std::ranges::none_of(kExtensions, [&](std::string_view extension) { return lowered.ends_with(extension); })) {
    return std::nullopt;
  }
  // Built once, on first use, and shared by later pastes.
  static const model::NodeTypePtr image_type = model::NodeType::make({.name = "image", .group = "block"});
  // src keeps the whole trimmed address, query included, since path served only for the suffix
  // test.
  Node node = Node::make(image_type, {{"src", std::string(address)}, {"alt", ""}}, model::Fragment());
  return model::Slice{model::Fragment({std::move(node)}), 0, 0};
}

}  // namespace image

namespace {

class ImageExtension : public Extension {
 public:
  std::string_view name() const override { return "image"; }
  std::vector<model::NodeTypePtr> node_types() const override { return {type_}; }
  std::optional<model::Slice> handle_paste(const PasteContent& content) const override {
    return image::handle_paste(content);
  }
  // Asked before the link's hook: a picture address becomes an image, not a link.
  std::int32_t priority() const override { return 40; }
  bool is_node_selectable(const Node&) const override { return true; }
  std::vector<InputRule> input_rules() const override {
    // Group 1 is the alt text, which may be empty, and group 2 the address, which may not:
    // ![cat](a.png) captures cat and a.png.
    return {InputRule::node("image", R"(!\[([^\]]*)\]\(([^)]+)\)$)")};
  }
  std::vector<MarkdownParserPtr> markdown_parsers() const override {
    return {MarkdownBlockParser::make(markdown::image::parse)};
  }

 private:
  model::NodeTypePtr type_ = model::NodeType::make({.name = "image",
                                                    .group = "block",
                                                    .default_attrs = {{"src", ""},
                                                                      {"alt", ""},
                                                                      {"width", nullptr},
                                                                      {"height", nullptr},
                                                                      {"title", nullptr},
                                                                      {"temp-src", nullptr}},
                                                    .markdown_writer = markdown::image::to_markdown});
};

}  // namespace

ExtensionPtr make_image_extension() { return std::make_shared<const ImageExtension>(); }

}  // namespace editor_core::extensions
