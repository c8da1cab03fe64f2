/*
 * Makes slugs from names in two ways and checks finished slugs. slugify tidies its result, while
 * name_to_slug maps byte by byte and leaves stray hyphens in. Neither calls validate, so a result
 * can still be refused, for example an empty one.
 */
#include "slug_validator.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace app::slug_validator {

namespace {

constexpr std::size_t kMaxSlugLength = 64;

bool is_ascii_alphanumeric(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void drop_trailing_hyphens(std::string& slug) {
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
}

}  // namespace

std::string_view to_string(SlugError error) {
  switch (error) {
    case SlugError::TooShort:
      return "Name must be at least 2 characters";
    case SlugError::TooLong:
      return "Name must be at most 64 characters";
    case SlugError::EdgeHyphen:
      return "Name cannot start or end with a hyphen";
    case SlugError::BadCharacter:
      return "Name can only contain lowercase letters, numbers, and hyphens";
  }
  return {};
}

// "  My  Team -- 42! " becomes "my-team-42".
std::string slugify(std::string_view name) {
  const std::string lowered = base::unicode::to_lower(base::unicode::trim_white_space(name));
  std::string slug;
  bool last_was_separator = false;
  for (const char32_t c : base::utf8::to_code_points(lowered)) {
    if (is_ascii_alphanumeric(c)) {
      slug.push_back(static_cast<char>(c));
      last_was_separator = false;
    } else if (c == U'-' || base::unicode::is_white_space(c)) {
      // A run of separators gives one hyphen, and none at the start. Dropped characters do not end
      // a run: "a-!-b" gives "a-b".
      if (!last_was_separator && !slug.empty()) {
        slug.push_back('-');
        last_was_separator = true;
      }
    }
  }
  drop_trailing_hyphens(slug);
  if (slug.size() > kMaxSlugLength) {
    // The slug is ASCII, so the cut splits no character, but it may end on a hyphen: 63 letters, a
    // hyphen and more come out as the 63 letters.
    slug.resize(kMaxSlugLength);
    drop_trailing_hyphens(slug);
  }
  return slug;
}

// Hyphens are neither merged nor trimmed: "A  B-" gives "a--b-".
std::string name_to_slug(std::string_view name) {
  std::string slug;
  // Bytes of characters outside ASCII are all 0x80 or above and are dropped with their character.
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      slug.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(c);
    } else if (c == ' ' || c == '-') {
      slug.push_back('-');
    }
  }
  return slug;
}

// Reports the first rule broken, so "-" is TooShort, not EdgeHyphen. The length check also keeps
// front() and back() off an empty slug. Inner double hyphens pass.
std::expected<void, SlugError> validate(std::string_view slug) {
  if (slug.size() < 2) return std::unexpected(SlugError::TooShort);
  if (slug.size() > kMaxSlugLength) return std::unexpected(SlugError::TooLong);
  if (slug.front() == '-' || slug.back() == '-') return std::unexpected(SlugError::EdgeHyphen);
  for (const char c : slug) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::unexpected(SlugError::BadCharacter);
  }
  return {};
}

}  // namespace app::slug_validator
