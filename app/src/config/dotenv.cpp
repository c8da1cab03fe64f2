/*
 * Looks for a dotenv file by walking up the folders, reads it whole, parses it and sets the
 * variables that have no value yet. The parser is one forward scan that knows only '\n' as a line
 * break, which is why the text goes through normalize_line_breaks first. Position and line counter
 * belong together: code that steps over a line break must also count it, or the reported malformed
 * line would be off. A pair that does not read stops the scan, yet the pairs before it are still
 * applied.
 */
#include "config/dotenv.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/line_breaks.hpp"
#include "base/utf8.hpp"

namespace app::dotenv {

namespace {

bool is_inline_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

bool is_quote(char c) { return c == '\'' || c == '"' || c == '`'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_inline_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_inline_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string unescape_double_quoted(std::string_view inner) {
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // Other backslash pairs keep both characters: the six characters a\nb\t become a, a line
    // break, b, a backslash and t.
    if (inner[i] == '\\' && i + 1 < inner.size() && (inner[i + 1] == 'n' || inner[i + 1] == 'r')) {
      out.push_back(inner[i + 1] == 'n' ? '\n' : '\r');
      ++i;
    } else {
      out.push_back(inner[i]);
    }
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string text) : text_(std::move(text)) {}

  Parsed read() {
    Parsed parsed;
    for (;;) {
      skip_spaces();
      if (at_end()) break;
      // Comments and pairs stop in front of the line break that ends them, so it is stepped over
      // and counted here.
      if (peek() == '\n') {
        ++pos_;
        ++line_;
        continue;
      }
      if (peek() == '#') {
        skip_to_line_end();
        continue;
      }
      // Taken before the pair is read, because a quoted value that spans lines moves line_. The
      // line reported is the one where the pair starts.
      const std::size_t first_line = line_;
      auto pair = read_pair();
      if (!pair) {
        parsed.malformed_line = first_line;
        break;
      }
      parsed.pairs.push_back(std::move(*pair));
    }
    return parsed;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Past the end this gives '\0', which matches none of the characters looked for, so looking
  // ahead needs no bounds check at the call.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  void skip_spaces() {
    while (!at_end() && is_inline_space(peek())) ++pos_;
  }
  void skip_to_line_end() {
    while (!at_end() && peek() != '\n') ++pos_;
  }

  void skip_export_prefix() {
    constexpr std::string_view prefix = "export";
    // The word counts as a prefix only with a blank behind it: "export A=1" names A, while
    // "exported=1" keeps its whole key.
    if (std::string_view{text_}.substr(pos_, prefix.size()) != prefix || !is_inline_space(peek(prefix.size()))) {
      return;
    }
    std::size_t after = pos_ + prefix.size();
    while (after < text_.size() && is_inline_space(text_[after])) ++after;
    // "export = 1" names the key "export".
    if (after < text_.size() && is_key_char(text_[after])) pos_ = after;
  }

  std::optional<std::pair<std::string, std::string>> read_pair() {
    skip_export_prefix();
    const std::size_t key_start = pos_;
    while (!at_end() && is_key_char(peek())) ++pos_;
    std::string key = text_.substr(key_start, pos_ - key_start);
    if (key.empty()) return std::nullopt;
    skip_spaces();
    if (peek() == '=') {
      ++pos_;
    } else if (peek() == ':' && is_inline_space(peek(1))) {
      ++pos_;
    } else {
      return std::nullopt;
    }
    // Blanks do not include the line break, so "A=" at the end of a line gives an empty value
    // instead of taking the next line.
    skip_spaces();

    std::string value;
    if (is_quote(peek())) {
      const char quote = peek();
      std::size_t close = pos_ + 1;
      while (close < text_.size() && text_[close] != quote) {
        // A backslash before the same quote makes the scan step over both, so that quote does not
        // close the value. The backslash stays in the result: 'it\'s' reads as it\'s.
        close += (text_[close] == '\\' && close + 1 < text_.size() && text_[close + 1] == quote) ? 2 : 1;
      }
      if (close >= text_.size()) return std::nullopt;  // never closed
      std::string_view inner = std::string_view{text_}.substr(pos_ + 1, close - pos_ - 1);
      // The main loop does not see the line breaks inside a quoted value, so they are counted
      // here.
      for (char c : inner) line_ += c == '\n' ? 1 : 0;
      value = quote == '"' ? unescape_double_quoted(inner) : std::string{inner};
      pos_ = close + 1;
      skip_spaces();
      if (peek() == '#') skip_to_line_end();
      if (!at_end() && peek() != '\n') return std::nullopt;  // text after the closing quote
    } else {
      // The first '#' ends the value even without a blank before it: a#b gives a.
      const std::size_t start = pos_;
      while (!at_end() && peek() != '\n' && peek() != '#') ++pos_;
      value = std::string{trim(std::string_view{text_}.substr(start, pos_ - start))};
      skip_to_line_end();
    }
    // The key needs no such check, since is_key_char admits ASCII only.
    if (!base::utf8::is_valid(value)) return std::nullopt;
    return std::pair{std::move(key), std::move(value)};
  }

  std::string text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

Parsed parse(std::string_view text) { return Reader{base::normalize_line_breaks(text)}.read(); }

std::optional<std::filesystem::path> find_upwards(const std::filesystem::path& start, std::string_view name) {
  // From /a/b this looks in /a/b, /a and /. The root is its own parent, so the loop cannot run out
  // of folders and has to be left from inside.
  for (std::filesystem::path folder = start;; folder = folder.parent_path()) {
    const std::filesystem::path candidate = folder / name;
    std::error_code error;
    const auto status = std::filesystem::status(candidate, error);
    if (error && error != std::errc::no_such_file_or_directory) return std::nullopt;
    if (!error && std::filesystem::is_regular_file(status)) return candidate;
    if (!folder.has_relative_path()) return std::nullopt;  // the root was the last to look in
  }
}

bool load(const std::filesystem::path& start, std::string_view name) {
  auto path = find_upwards(start, name);
  if (!path) return false;
  std::ifstream file(*path, std::ios::binary);
  if (!file) return false;
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return false;
  Parsed parsed = parse(text);
  for (const auto& [key, value] : parsed.pairs) ::setenv(key.c_str(), value.c_str(), /*overwrite=*/0);
  return !parsed.malformed_line;
}

}  // namespace app::dotenv
