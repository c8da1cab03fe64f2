/*
 * Filters log events by level and target and writes the accepted ones to stdout through spdlog. A
 * process-wide registry owns the active filter, one shared sink and a logger per target, and sets
 * itself up from the environment on first use if nobody did so earlier. A cheap atomic level check
 * comes first; whatever passes it is decided under a mutex, rendered as a message with name=value
 * fields and handed to the target's logger. While a capture object exists, its own filter applies
 * and accepted events are stored in memory instead of being printed.
 */
#include "base/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace base {

// Unpadded names, used for captured lines. A value outside the enum ends up as "OFF".
std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Off: return "OFF";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "OFF";
}

namespace {

// Strips spaces and tabs only. A newline stays and makes the directive invalid.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Ignores case but does not trim, so callers trim first. Empty text is no level, which is why
// "net=" is rejected.
std::optional<LogLevel> parse_level(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "off") return LogLevel::Off;
  if (lower == "error") return LogLevel::Error;
  if (lower == "warn" || lower == "warning") return LogLevel::Warn;
  if (lower == "info") return LogLevel::Info;
  if (lower == "debug") return LogLevel::Debug;
  if (lower == "trace") return LogLevel::Trace;
  return std::nullopt;
}

// The empty name is refused, so "=debug" is not a valid directive. Bytes are taken as unsigned
// char because isalnum is undefined for negative values.
bool is_target_name(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

// "a::b" covers "a::b" and "a::b::c", not "a::bc".
bool covers(std::string_view directive_target, std::string_view target) {
  if (!target.starts_with(directive_target)) return false;
  return target.size() == directive_target.size() || target.substr(directive_target.size()).starts_with("::");
}

// An empty value is quoted so that it shows as name="" and not as a bare name=. The unsigned type
// matters: as signed char, UTF-8 bytes from 0x80 up would be negative and count as control
// characters.
bool needs_quotes(std::string_view value) {
  if (value.empty()) return true;
  return std::any_of(value.begin(), value.end(),
                     [](unsigned char c) { return c == ' ' || c == '"' || c == '=' || c < 0x20; });
}

// Escaping the quote and backslash keeps the closing quote unambiguous, and escaping line breaks
// keeps the value on one line: say "hi" becomes "say \"hi\"".
void append_quoted(std::string& out, std::string_view value) {
  out.push_back('"');
  for (char c : value) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

// Prints the level as a fixed-width upper-case word, like "ERROR" or " WARN".
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view text;
    switch (msg.level) {
      case spdlog::level::err:
      case spdlog::level::critical: text = "ERROR"; break;
      case spdlog::level::warn: text = " WARN"; break;
      case spdlog::level::info: text = " INFO"; break;
      case spdlog::level::debug: text = "DEBUG"; break;
      default: text = "TRACE"; break;
    }
    dest.append(text.data(), text.data() + text.size());
  }
  // spdlog clones custom flags when it copies a formatter. This one has no state, so a new object
  // is an equal copy.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// Mapped by name and not by cast, because the two scales run in opposite directions: here a larger
// level is more verbose, in spdlog a larger one is more severe.
spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Warn: return spdlog::level::warn;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Trace: return spdlog::level::trace;
    case LogLevel::Off: return spdlog::level::off;
  }
  return spdlog::level::off;
}

// What one capture owns: the filter that stands in for the registry's, and the events it accepted,
// in order of arrival.
class LogCaptureState {
 public:
  LogFilter filter;
  std::vector<CapturedLogEvent> events;
};

// The process's logging state. Events are rare next to the checks that drop them,
// so the filter sits behind a shared mutex and the output behind a plain one.
class Registry {
 public:
  // Built on the first call, so code that logs during static initialisation also finds it ready.
  static Registry& instance() {
    static Registry registry;
    return registry;
  }

  void install() {
    std::lock_guard lock(mutex_);
    install_locked();
  }

  void set_filter(LogFilter filter) {
    std::lock_guard lock(mutex_);
    // The output is set up first: a filter set before the first event must not leave the loggers without a sink.
    install_locked();
    // Must follow install_locked(), which on its first run fills filter_ from the environment and
    // would overwrite this value. During a capture the new filter is stored but takes effect only
    // when the capture ends.
    filter_ = std::move(filter);
    update_max_level();
  }

  bool is_enabled(LogLevel level, std::string_view target) {
    // Most checks are for levels that nothing enables; they need no lock.
    if (static_cast<std::uint8_t>(level) > max_level_.load(std::memory_order_relaxed)) return false;
    // The cap is the maximum over all targets, so passing it proves little; the active filter
    // decides for this target.
    std::lock_guard lock(mutex_);
    if (!installed_) install_locked();
    if (capture_) return capture_->filter.is_enabled(level, target);
    return filter_.is_enabled(level, target);
  }

  // Checks the filter again, since callers may emit without asking is_enabled() first and the
  // filter may have changed in between.
  void emit(LogLevel level, std::string_view target, std::string_view message, std::vector<LogField> fields) {
    std::lock_guard lock(mutex_);
    if (!installed_) install_locked();
    if (capture_) {
      if (capture_->filter.is_enabled(level, target)) {
        capture_->events.push_back({level, std::string(target), std::string(message), std::move(fields)});
      }
      // Returns for rejected events too, so nothing is printed during a capture.
      return;
    }
    if (!filter_.is_enabled(level, target)) return;
    // The text is passed as an argument to "{}", so braces in a message are not read as format
    // placeholders.
    logger_for(target).log(to_spdlog(level), "{}", log::render_body(message, fields));
  }

  // Does not install anything, so a capture can start before the output exists. The cap must be
  // recomputed, or levels that only the capture enables would be dropped without reaching its
  // filter.
  void begin_capture(LogFilter filter) {
    std::lock_guard lock(mutex_);
    assert(!capture_ && "one LogCapture at a time");
    capture_ = std::make_unique<LogCaptureState>(LogCaptureState{std::move(filter), {}});
    update_max_level();
  }

  void end_capture() {
    std::lock_guard lock(mutex_);
    capture_.reset();
    update_max_level();
  }

  // Runs f under the lock, so f must not log or call the registry: the mutex is not recursive and
  // the thread would block itself. The plain auto return type copies the result out, so no
  // reference to the guarded state escapes.
  template <class F>
  auto with_capture(F&& f) {
    std::lock_guard lock(mutex_);
    assert(capture_);
    return f(*capture_);
  }

 private:
  // The caller must hold mutex_. Only the first call does any work.
  void install_locked() {
    if (installed_) return;
    // Set before update_max_level() runs below; with the flag still false and no capture, the cap
    // would stay at Trace and the quick check would drop nothing.
    installed_ = true;
    const char* value = std::getenv(std::string(log::kFilterVariable).c_str());
    std::vector<std::string> rejected;
    filter_ = LogFilter::from_environment_value(value ? value : "", &rejected);
    // Written straight to stderr because logging cannot work here: the sink does not exist yet and
    // the mutex is held.
    for (const auto& directive : rejected) {
      std::fprintf(stderr, "warning: ignoring invalid log directive '%s' in %s\n", directive.c_str(),
                   std::string(log::kFilterVariable).c_str());
    }
    const char* no_color = std::getenv("NO_COLOR");
    // Any non-empty value turns colour off, even "0"; a variable that is set but empty does not.
    const bool is_colour_on = no_color == nullptr || *no_color == '\0';
    sink_ = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(is_colour_on ? spdlog::color_mode::always
                                                                               : spdlog::color_mode::never);
    // UTC is needed to match the literal Z in the pattern; spdlog formats local time by default.
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flag must be registered before set_pattern(), which compiles the pattern and looks up
    // custom flags as it goes. The colour range covers only the level word, giving " WARN net:
    // retry" after the time.
    formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
    sink_->set_formatter(std::move(formatter));
    update_max_level();
  }

  void update_max_level() {
    // The capture's filter wins here as well, so an installation in the middle of a capture leaves
    // the capture's cap in place.
    const LogFilter& active = capture_ ? capture_->filter : filter_;
    max_level_.store(installed_ || capture_ ? static_cast<std::uint8_t>(active.max_level())
                                            : static_cast<std::uint8_t>(LogLevel::Trace),
                     std::memory_order_relaxed);
  }

  // The caller must hold mutex_ and have installed the sink, which each new logger shares. One
  // logger is kept per distinct target for the life of the registry, so targets should come from a
  // limited set.
  spdlog::logger& logger_for(std::string_view target) {
    auto found = loggers_.find(target);
    if (found == loggers_.end()) {
      auto logger = std::make_unique<spdlog::logger>(std::string(target), sink_);
      // spdlog loggers start at info. The filter has already decided, so this one must let
      // everything through.
      logger->set_level(spdlog::level::trace);
      logger->flush_on(spdlog::level::trace);
      found = loggers_.emplace(std::string(target), std::move(logger)).first;
    }
    return *found->second;
  }

  // Guards the members below. max_level_ is also written under it but read without it.
  std::mutex mutex_;
  bool installed_ = false;
  LogFilter filter_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
  // std::less<> allows lookup by string_view without building a string.
  std::map<std::string, std::unique_ptr<spdlog::logger>, std::less<>> loggers_;
  std::unique_ptr<LogCaptureState> capture_;
  // Until installation the filter is unknown, so every level takes the slow path.
  std::atomic<std::uint8_t> max_level_{static_cast<std::uint8_t>(LogLevel::Trace)};
};

}  // namespace

LogFilter::LogFilter(LogLevel default_level) : default_level_(default_level) {}

// Reads comma-separated directives: a level sets the default, a target alone means Trace, and
// target=level sets one target. So "warn,net=debug,ui" gives default Warn, net at Debug and ui at
// Trace. Without a bare level the default is Error. Invalid directives are skipped, and listed in
// rejected if it is not null.
LogFilter LogFilter::parse(std::string_view directives, std::vector<std::string>* rejected) {
  LogFilter filter(LogLevel::Error);
  while (!directives.empty()) {
    const auto comma = directives.find(',');
    const std::string_view raw = directives.substr(0, comma);
    directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    const std::string_view directive = trim(raw);
    // Doubled or trailing commas are not errors.
    if (directive.empty()) continue;

    const auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      // Levels are tried first, so a target called "debug" needs the form debug=level.
      if (auto level = parse_level(directive)) {
        filter.add(std::nullopt, *level);
      } else if (is_target_name(directive)) {
        filter.add(std::string(directive), LogLevel::Trace);
      } else if (rejected) {
        rejected->emplace_back(directive);
      }
      continue;
    }
    const std::string_view target = trim(directive.substr(0, equals));
    const auto level = parse_level(trim(directive.substr(equals + 1)));
    if (level && is_target_name(target)) {
      filter.add(std::string(target), *level);
    } else if (rejected) {
      rejected->emplace_back(directive);
    }
  }
  return filter;
}

LogFilter LogFilter::from_environment_value(std::string_view value, std::vector<std::string>* rejected) {
  LogFilter filter = parse(value, rejected);
  filter.add(std::nullopt, LogLevel::Info);
  filter.add(std::string(log::kFontDiscoveryTarget), LogLevel::Error);
  return filter;
}

// No target means the default level. A repeated target overwrites its entry, so the last directive
// wins and names in targets_ stay unique.
void LogFilter::add(std::optional<std::string> target, LogLevel level) {
  if (!target) {
    default_level_ = level;
    return;
  }
  auto same = std::find_if(targets_.begin(), targets_.end(), [&](const auto& entry) { return entry.first == *target; });
  if (same != targets_.end()) {
    same->second = level;
  } else {
    targets_.emplace_back(std::move(*target), level);
  }
}

// The longest covering directive wins, whatever the order. With a=warn and a::b=trace, "a::b::c"
// gets Trace (length 4 beats 1), "a::bc" gets Warn, and an unrelated target gets the default.
LogLevel LogFilter::level_for(std::string_view target) const {
  std::size_t best_length = 0;
  LogLevel level = default_level_;
  for (const auto& [directive_target, directive_level] : targets_) {
    if (directive_target.size() >= best_length && covers(directive_target, target)) {
      best_length = directive_target.size();
      level = directive_level;
    }
  }
  return level;
}

// Upper bound on what level_for() can return. The registry's lock-free check depends on it: a
// lower value would drop enabled events.
LogLevel LogFilter::max_level() const {
  LogLevel level = default_level_;
  for (const auto& entry : targets_) level = std::max(level, entry.second);
  return level;
}

namespace log {

void install() { Registry::instance().install(); }

void set_filter(LogFilter filter) { Registry::instance().set_filter(std::move(filter)); }

bool is_enabled(LogLevel level, std::string_view target) { return Registry::instance().is_enabled(level, target); }

// The fields are copied into a vector even if the event is then dropped, so callers with costly
// fields gain from asking is_enabled() first.
void emit(LogLevel level, std::string_view target, std::string_view message, std::initializer_list<LogField> fields) {
  Registry::instance().emit(level, target, message, std::vector<LogField>(fields));
}

void emit(LogLevel level, std::string_view target, std::string_view message, const std::vector<LogField>& fields) {
  Registry::instance().emit(level, target, message, fields);
}

// Shared by printed and captured events, so both show the same body: retry with n = 3 and why =
// timed out gives retry n=3 why="timed out".
std::string render_body(std::string_view message, const std::vector<LogField>& fields) {
  std::string out(message);
  for (const auto& field : fields) {
    out.push_back(' ');
    out.append(field.name);
    out.push_back('=');
    if (needs_quotes(field.value)) {
      append_quoted(out, field.value);
    } else {
      out.append(field.value);
    }
  }
  return out;
}

}  // namespace log

std::string CapturedLogEvent::line() const {
  return fmt::format("{} {}: {}", level_name(level), target, log::render_body(message, fields));
}

// Uses parse() directly, so the environment plays no part and invalid directives vanish without
// notice. The capture applies to the whole process, so events from other threads land in it too.
LogCapture::LogCapture(std::string_view directives) { Registry::instance().begin_capture(LogFilter::parse(directives)); }

// Discards the stored events and returns to the registry's own filter; read what is needed before
// this runs.
LogCapture::~LogCapture() { Registry::instance().end_capture(); }

// Returns a copy made under the lock, so later events do not change it.
std::vector<CapturedLogEvent> LogCapture::events() const {
  return Registry::instance().with_capture([](LogCaptureState& state) { return state.events; });
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> lines;
  for (const auto& event : events()) lines.push_back(event.line());
  return lines;
}

// Matches a whole line exactly, such as "WARN net: retry n=3", not part of one.
bool LogCapture::contains(std::string_view line) const {
  const auto all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

// Drops the events so far; the capture and its filter stay active.
void LogCapture::clear() {
  Registry::instance().with_capture([](LogCaptureState& state) {
    state.events.clear();
    return 0;
  });
}

}  // namespace base
