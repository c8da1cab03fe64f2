/*
 * Collects invite addresses for the form and makes slugs for new workspaces, drawing randomness
 * from the caller's generator.
 */
#include "state/workspace_creation_form.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "slug_validator.hpp"

namespace app::state {

bool WorkspaceCreationForm::add_invite(std::string_view text) {
  const std::string address{base::unicode::trim_white_space(text.empty() ? std::string_view{email_input} : text)};
  if (address.empty() || address.find('@') == std::string::npos) return false;
  // The comparison is exact, so addresses that differ only in letter case are both kept.
  if (std::ranges::find(invites, address) != invites.end()) return false;
  invites.push_back(address);
  email_input.clear();
  error.reset();
  return true;
}

std::string workspace_slug(std::string_view name, std::mt19937_64& random) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Both ends are inclusive: 36 characters give indices 0 to 35.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix;
  for (int i = 0; i < 3; ++i) suffix.push_back(kAlphabet[pick(random)]);
  std::string slug = slug_validator::slugify(name);
  if (slug.empty()) return suffix;
  return slug + "-" + suffix;
}

}  // namespace app::state
