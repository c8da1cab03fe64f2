/*
 * Compiles input rule patterns with PCRE2 and matches them against document text.
 * RulePattern::compile hands out shared, read-only compiled patterns from a process-wide cache,
 * and matches and search run them with match data kept per thread. Threads can therefore match at
 * the same time, while compilation takes turns under one lock.
 */
#include <editor_core/extensions/input_rule.hpp>

// Must be defined before pcre2.h is included: it selects the 8-bit functions, whose offsets count
// bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace editor_core::extensions {

struct RulePattern::Compiled {
  std::string source;
  pcre2_code* code = nullptr;
  std::size_t captures = 0;

  Compiled() = default;
  // The destructor frees code, so a copy would free it twice.
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() { pcre2_code_free(code); }
};

namespace {

// Match data sized for the widest pattern, one block per thread, so that a keystroke
// allocates nothing to match.
struct MatchData {
  pcre2_match_data* data = nullptr;
  std::size_t pairs = 0;
  ~MatchData() { pcre2_match_data_free(data); }

  pcre2_match_data* at_least(std::size_t needed) {
    // The block only grows, and a later, larger request on the thread frees the pointer an earlier
    // call returned.
    if (needed > pairs) {
      pcre2_match_data_free(data);
      data = pcre2_match_data_create(static_cast<uint32_t>(needed), nullptr);
      if (data == nullptr) std::abort();
      pairs = needed;
    }
    return data;
  }
};

pcre2_match_data* thread_match_data(std::size_t pairs) {
  thread_local MatchData match_data;
  return match_data.at_least(pairs);
}

int run(const RulePattern::Compiled& compiled, std::string_view subject, pcre2_match_data* data) {
  // The subject is always valid UTF-8 (document text), so the check is skipped.
  return pcre2_match(compiled.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                     PCRE2_NO_UTF_CHECK, data, nullptr);
}

}  // namespace

RulePattern RulePattern::compile(std::string_view source) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Compiled>, std::less<>> cache;
  // Held through the compile as well, so that two threads asking for the same new source do not
  // both compile it.
  std::lock_guard lock(mutex);
  if (auto found = cache.find(source); found != cache.end()) return RulePattern(found->second);

  auto compiled = std::make_shared<Compiled>();
  compiled->source = std::string(source);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // With PCRE2_UCP, \w and \s follow Unicode properties, so é is a word character and does not
  // satisfy \W.
  compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP,
                                 &error, &offset, nullptr);
  if (compiled->code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    std::fprintf(stderr, "input rule pattern %.*s does not compile at %zu: %s\n", static_cast<int>(source.size()),
                 source.data(), static_cast<std::size_t>(offset), reinterpret_cast<const char*>(message));
    std::abort();
  }
  // Without JIT support the interpreter runs the same pattern.
  (void)pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
  uint32_t captures = 0;
  pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  compiled->captures = captures;
  std::shared_ptr<const Compiled> shared = std::move(compiled);
  cache.emplace(shared->source, shared);
  return RulePattern(std::move(shared));
}

const std::string& RulePattern::source() const { return compiled_->source; }

std::size_t RulePattern::capture_count() const { return compiled_->captures; }

bool RulePattern::matches(std::string_view subject) const {
  // One pair is enough for a yes or no: when the groups do not fit, pcre2_match returns 0, which
  // still means a match.
  return run(*compiled_, subject, thread_match_data(1)) >= 0;
}

std::optional<RuleMatch> RulePattern::search(std::string_view subject) const {
  // Pair 0 is the whole match, hence one more pair than there are groups.
  pcre2_match_data* data = thread_match_data(compiled_->captures + 1);
  if (run(*compiled_, subject, data) < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  RuleMatch match;
  match.groups.resize(compiled_->captures + 1);
  for (std::size_t i = 0; i <= compiled_->captures; ++i) {
    // A group that took no part in the match keeps its default entry in groups.
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    match.groups[i] = ByteSpan{ovector[2 * i], ovector[2 * i + 1]};
  }
  return match;
}

}  // namespace editor_core::extensions
