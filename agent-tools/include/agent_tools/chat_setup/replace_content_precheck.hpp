// The check the application's tool dispatch makes before a "replace_content" call reaches
// the tool set: text in a table cell or in an image cannot be replaced as text, so such a
// call is refused with a message that steers the model to the right tool.
//
// Pure; safe to call from any thread.
#pragma once

#include <editor_core/model/node.hpp>

#include <optional>
#include <string_view>

namespace agent_tools::chat_setup {

inline constexpr std::string_view kImageRefusal = "Images cannot be edited via replace_content.";
inline constexpr std::string_view kTableCellRefusal =
    "The matched content is inside a table cell. Use update_table_cell(row_anchor=..., search=<current cell value>, "
    "new_value=...) instead. Do NOT use replace_content for table edits.";

// The refusal for replacing `search` in `document`, or nothing when the call may go on.
// The first top-level block whose text contains `search` (without regard to case) and is
// a table or an image with alternative text decides.
std::optional<std::string_view> replace_content_precheck(std::string_view search,
                                                         const editor_core::model::Node& document);

}  // namespace agent_tools::chat_setup
