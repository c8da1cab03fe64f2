// Slugs of collection, tag and space names. Pure; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace agent_tools::tools {

// ASCII letters lower-cased, digits kept, blanks and "-" as "-", "/" kept only when
// `allow_slash`; everything else (punctuation, "_", non-ASCII) dropped. Runs of "-" stay
// as they are and nothing is trimmed, so that a slug made here matches one the server made
// from the same name.
std::string slugify(std::string_view name, bool allow_slash);

}  // namespace agent_tools::tools
