#include <agent_tools/tools/slugify.hpp>

namespace agent_tools::tools {

std::string slugify(std::string_view name, bool allow_slash) {
  std::string slug;
  slug.reserve(name.size());
  // Bytes of multi-byte characters are all >= 0x80 and fall through to being dropped.
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
    } else if (c == ' ' || c == '-') {
      slug += '-';
    } else if (c == '/' && allow_slash) {
      slug += '/';
    }
  }
  return slug;
}

}  // namespace agent_tools::tools
