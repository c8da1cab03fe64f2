#include "base/segmentation.hpp"

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/utext.h>

#include <cstdlib>
#include <memory>

namespace base::segmentation {

namespace {

enum class Kind { Character, Word };

// ICU's root word rules follow the locale data, which takes the colon (and its two wide forms) out of MidLetter;
// UAX #29 itself keeps them there ("a:b" is one word). Words here follow UAX #29.
std::unique_ptr<icu::BreakIterator> uax29_words(std::unique_ptr<icu::BreakIterator> stock) {
  auto* rule_based = dynamic_cast<icu::RuleBasedBreakIterator*>(stock.get());
  if (rule_based == nullptr) return stock;
  icu::UnicodeString rules = rule_based->getRules();
  const icu::UnicodeString tailored{u"$MidLetter=[\\p{Word_Break=MidLetter}-[\\:\\uFE55\\uFF1A]];"};
  if (rules.indexOf(tailored) < 0) return stock;
  rules.findAndReplace(tailored, icu::UnicodeString{u"$MidLetter=[\\p{Word_Break=MidLetter}];"});
  UParseError error;
  UErrorCode status = U_ZERO_ERROR;
  auto plain = std::make_unique<icu::RuleBasedBreakIterator>(rules, error, status);
  if (U_FAILURE(status)) return stock;
  return plain;
}

// A break iterator is not to be shared between threads and is costly to create: each thread keeps one of each kind.
icu::BreakIterator& iterator(Kind kind) {
  auto make = [](Kind k) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(k == Kind::Character
                                               ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                                               : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // The root locale's rules are built into ICU's data: failing here means a broken installation.
    if (U_FAILURE(status) || !it) std::abort();
    return k == Kind::Word ? uax29_words(std::move(it)) : std::move(it);
  };
  thread_local const std::unique_ptr<icu::BreakIterator> characters = make(Kind::Character);
  thread_local const std::unique_ptr<icu::BreakIterator> words = make(Kind::Word);
  return kind == Kind::Character ? *characters : *words;
}

std::vector<std::size_t> boundaries(std::string_view text, Kind kind) {
  std::vector<std::size_t> out{0};
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  // Over the UTF-8 bytes themselves: the iterator's indexes are then byte offsets.
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) std::abort();
  icu::BreakIterator& it = iterator(kind);
  it.setText(utext, status);
  if (U_FAILURE(status)) std::abort();
  for (int32_t at = it.next(); at != icu::BreakIterator::DONE; at = it.next()) out.push_back(static_cast<std::size_t>(at));
  // The iterator keeps a pointer to the text: drop it before the text goes.
  it.setText(icu::UnicodeString{});
  utext_close(utext);
  return out;
}

}  // namespace

std::vector<std::size_t> grapheme_boundaries(std::string_view text) { return boundaries(text, Kind::Character); }

std::vector<std::string> graphemes(std::string_view text) {
  auto bounds = grapheme_boundaries(text);
  std::vector<std::string> out;
  out.reserve(bounds.size() - 1);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) out.emplace_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
  return out;
}

std::vector<std::size_t> word_boundaries(std::string_view text) { return boundaries(text, Kind::Word); }

}  // namespace base::segmentation
