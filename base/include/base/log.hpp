// Structured logging: each event has a level, a target named after the module that
// emits it (e.g. "sync_lib::collab_pool"), a message and named fields. Events go to
// standard output, one line each, filtered by per-target directives.
//
// Thread-safety: every function and Logger method is safe to call from any thread.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

enum class LogLevel : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(LogLevel level);

struct LogField {
  template <class T>
  LogField(std::string_view field_name, const T& field_value)
      : name(field_name), value(fmt::to_string(field_value)) {}
  LogField(std::string_view field_name, std::string field_value)
      : name(field_name), value(std::move(field_value)) {}
  LogField(std::string_view field_name, std::string_view field_value)
      : name(field_name), value(field_value) {}
  LogField(std::string_view field_name, const char* field_value)
      : name(field_name), value(field_value) {}

  std::string name;
  std::string value;
};

// Per-target level filter built from comma-separated directives such as
// "info,sync_lib::collab_pool=debug". A directive names a level, or a target and a
// level; a target covers its submodules ("a::b" covers "a::b::c"); the most specific
// target wins; a later directive replaces an earlier one for the same target.
class LogFilter {
 public:
  // Everything at `default_level`, no target directives.
  explicit LogFilter(LogLevel default_level = LogLevel::Info);

  // Parses `directives`; the ones that do not parse are skipped and described in
  // `rejected` (when given).
  static LogFilter parse(std::string_view directives, std::vector<std::string>* rejected = nullptr);

  // The process's filter: the directives of the environment variable's value, then
  // info for every target (so a plain level in the variable gives way to info while
  // per-target directives stay), then errors only for the font-discovery target.
  static LogFilter from_environment_value(std::string_view value, std::vector<std::string>* rejected = nullptr);

  // Adds one directive after the existing ones.
  void add(std::optional<std::string> target, LogLevel level);

  LogLevel level_for(std::string_view target) const;
  // The most verbose level that any target has.
  LogLevel max_level() const;
  bool is_enabled(LogLevel level, std::string_view target) const { return level <= level_for(target); }

 private:
  LogLevel default_level_;
  std::vector<std::pair<std::string, LogLevel>> targets_;
};

namespace log {

// The environment variable that holds the filter directives.
inline constexpr std::string_view kFilterVariable = "VARLO_LOG";
// The text shaper's system-font discovery is noisy; it logs errors only.
inline constexpr std::string_view kFontDiscoveryTarget = "toolkit::font_discovery";

// Installs the process's logging from the environment (VARLO_LOG, NO_COLOR). Called
// once at start-up; logging before it uses the environment's filter as well.
void install();

// Replaces the process's filter (tests and tools).
void set_filter(LogFilter filter);

bool is_enabled(LogLevel level, std::string_view target);

void emit(LogLevel level, std::string_view target, std::string_view message,
          std::initializer_list<LogField> fields = {});
void emit(LogLevel level, std::string_view target, std::string_view message, const std::vector<LogField>& fields);

// "message name=value other=\"with space\"": the part of a line after the target.
std::string render_body(std::string_view message, const std::vector<LogField>& fields);

}  // namespace log

// A logger bound to one target. Cheap to construct; usually a namespace-level constant:
//   constexpr base::Logger kLog{"sync_lib::collab_pool"};
class Logger {
 public:
  constexpr explicit Logger(std::string_view target) : target_(target) {}

  std::string_view target() const { return target_; }
  bool is_enabled(LogLevel level) const { return log::is_enabled(level, target_); }

  template <class... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::Error, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::Warn, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::Info, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::Debug, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void trace(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::Trace, format, std::forward<Args>(args)...);
  }

  // An event with named fields.
  void event(LogLevel level, std::string_view message, std::initializer_list<LogField> fields = {}) const {
    if (is_enabled(level)) log::emit(level, target_, message, fields);
  }

 private:
  template <class... Args>
  void write(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const {
    if (!is_enabled(level)) return;
    log::emit(level, target_, fmt::format(format, std::forward<Args>(args)...));
  }

  std::string_view target_;
};

struct CapturedLogEvent {
  LogLevel level;
  std::string target;
  std::string message;
  std::vector<LogField> fields;

  // "LEVEL target: message name=value".
  std::string line() const;
};

// While alive, every event that passes `directives` goes to this capture instead of
// standard output, from any thread. One capture at a time.
class LogCapture {
 public:
  explicit LogCapture(std::string_view directives = "trace");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedLogEvent> events() const;
  std::vector<std::string> lines() const;
  bool contains(std::string_view line) const;
  void clear();
};

}  // namespace base
