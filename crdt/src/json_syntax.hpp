// Whether text is one JSON value, as the peers' parsers and nlohmann-json
// read it: no comments, no trailing commas, surrogate escapes in pairs.
// Checked for every format value and embed of every received update, so it
// builds nothing and nests without recursion.
#pragma once

#include <string_view>

namespace crdt {

bool is_json_text(std::string_view text);

}  // namespace crdt
