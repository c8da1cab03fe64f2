// Unicode text segmentation (UAX #29, through ICU): extended grapheme clusters and word boundaries of UTF-8 text.
// Offsets are UTF-8 byte offsets. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base::segmentation {

// The byte offsets where extended grapheme clusters start, and the text's size last: {0} for empty text.
// Invalid UTF-8 is segmented as ICU reads it (each invalid byte on its own); callers hand in valid text.
std::vector<std::size_t> grapheme_boundaries(std::string_view text);

// The extended grapheme clusters of the text, in order.
std::vector<std::string> graphemes(std::string_view text);

// The byte offsets of the word boundaries, 0 and the text's size included: {0} for empty text.
std::vector<std::size_t> word_boundaries(std::string_view text);

}  // namespace base::segmentation
