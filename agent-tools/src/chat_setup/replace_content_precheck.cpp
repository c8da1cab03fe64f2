#include "agent_tools/chat_setup/replace_content_precheck.hpp"

#include <string>

#include "agent_tools/tools/edit.hpp"
#include "base/unicode.hpp"

namespace agent_tools::chat_setup {
namespace {

// A table's text form has a row on each line, every row starting with "|".
bool reads_as_table(std::string_view text) { return text.starts_with('|') || text.contains("\n|"); }

// An image without alternative text reads "[image]" and has nothing to match against.
bool reads_as_described_image(std::string_view text) { return text.starts_with("[image:"); }

}  // namespace

std::optional<std::string_view> replace_content_precheck(std::string_view search,
                                                         const editor_core::model::Node& document) {
  const auto blocks = tools::edit::collect_block_texts(document.content().nodes());
  if (blocks.empty()) return std::nullopt;
  const std::string lowered_search = base::unicode::to_lower(search);
  for (const auto& block : blocks) {
    if (block.text.empty()) continue;
    if (!base::unicode::to_lower(block.text).contains(lowered_search)) continue;
    if (reads_as_table(block.text)) return kTableCellRefusal;
    if (reads_as_described_image(block.text)) return kImageRefusal;
  }
  return std::nullopt;
}

}  // namespace agent_tools::chat_setup
