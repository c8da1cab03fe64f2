/*
 * Gathers what the extensions contribute to HTML copy and paste: writers keyed by extension name
 * and parse rules keyed by element name. Where two extensions claim the same key, the later one in
 * the list wins.
 */
#include <editor_core/clipboard/html_context.hpp>

#include <base/unicode.hpp>

namespace editor_core::clipboard {

HtmlContext HtmlContext::from_extensions(std::span<const extensions::ExtensionPtr> extensions) {
  HtmlContext context;
  for (const auto& extension : extensions) {
    if (auto writer = extension->html_writer()) context.writers_.insert_or_assign(std::string(extension->name()), std::move(writer));
    std::optional<extensions::HtmlParseRule> rule = extension->html_parse_rule();
    if (!rule || !rule->build) continue;
    std::string_view names = rule->tags;
    while (true) {
      std::size_t comma = names.find(',');
      std::string_view name = base::unicode::trim_white_space(names.substr(0, comma));
      if (!name.empty()) context.parse_rules_.insert_or_assign(std::string(name), rule->build);
      // Must come before the prefix is removed: npos + 1 wraps to 0, so the last name would be
      // read again without end. A list such as "h1, h2" gives two entries.
      if (comma == std::string_view::npos) break;
      names.remove_prefix(comma + 1);
    }
  }
  return context;
}

const extensions::HtmlWriter* HtmlContext::writer(std::string_view name) const {
  auto it = writers_.find(name);
  return it == writers_.end() ? nullptr : it->second.get();
}

const extensions::HtmlNodeBuilder* HtmlContext::parse_rule(std::string_view element_name) const {
  auto it = parse_rules_.find(element_name);
  return it == parse_rules_.end() ? nullptr : it->second.get();
}

}  // namespace editor_core::clipboard
