// Writing JSON text by hand where the exact bytes matter (request bodies, stored records):
// the compact form, as python's json.dumps(separators=(',', ':'), ensure_ascii=False)
// and nlohmann-json's dump() write it. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace base::json {

// Appends `text` as a JSON string: UTF-8 kept as it is, the two-character escapes for
// `"`, `\`, backspace, form feed, newline, carriage return and tab, other control
// characters as \u00xx (lower-case hex). Text that is not valid UTF-8 has no JSON form:
// nothing is appended and the answer is false.
bool append_string(std::string& out, std::string_view text);

}  // namespace base::json
