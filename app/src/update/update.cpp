/*
 * Replaces the program's executable with a release from the bucket and starts the program again.
 * run_update_and_relaunch takes the executable's path and hands it to perform_update_at, which
 * reads the configuration, lists the bucket, fetches signature and archive, verifies, installs and
 * then touches the property list, stopping at the first error. The archive stays in memory until
 * verify_release accepts it, so an error up to that point leaves the executable as it was. Both
 * outcomes of the update lead to a relaunch from the same path.
 */
#include "update/update.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "base/utf8.hpp"
#include "config/app_config.hpp"
#include "platform/process.hpp"
#include "runtime/time.hpp"
#include "update/release_archive.hpp"
#include "update/release_signature.hpp"
#include "update/release_source.hpp"

namespace app::update {
namespace {

constexpr const char* kSkipUpdate = "--skip-update";
constexpr const char* kPublicKeyVariable = "UPDATE_PUBLIC_KEY";
constexpr const char* kEndpointVariable = "UPDATE_ENDPOINT";

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  // Set but empty counts as unset: an empty endpoint falls back to the region's host, and an empty
  // public key stops the update. The copy below stays valid if the environment changes later.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// "1.50 MiB" and the like, in binary units.
std::string human_bytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // 1572864 is divided twice, to 1536 and then 1.5, and gives "1.50 MiB". The second condition
  // stops at TiB, so larger amounts keep that unit.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, kUnits[unit]);
}

// The download's progress on the terminal: "[{elapsed_precise}] [{bar:40}] {bytes}/{total_bytes} ({eta}) {msg}"
// drawn with "=>-", on standard error and only when that is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(std::string message)
      : message_(std::move(message)), is_shown_(::isatty(STDERR_FILENO) == 1), started_(Clock::now()) {}
  // Each drawing returns to the start of the same terminal line, so the line is closed here;
  // otherwise the next message would be written over the bar.
  ~ProgressBar() {
    if (has_drawn_) std::fputc('\n', stderr);
  }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::uint64_t received, std::optional<std::uint64_t> total) {
    if (!is_shown_) return;
    const auto now = Clock::now();
    const bool is_done = total && received >= *total;
    // Limits drawing to about ten times a second. The first call and the one that reaches the
    // total pass regardless, so the bar appears at once and ends full.
    if (has_drawn_ && !is_done && now - drawn_at_ < std::chrono::milliseconds(100)) return;
    drawn_at_ = now;
    has_drawn_ = true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
    constexpr std::size_t kWidth = 40;
    std::string bar(kWidth, '-');
    std::string eta = "0s";
    if (total && *total > 0) {
      // 50 of 200 bytes give 0.25 * 40 = 10: ten "=", then ">" at index 10, then 29 "-". The min
      // keeps the result at 40 when more arrives than was announced, since fill_n would otherwise
      // write past the string.
      const auto filled = static_cast<std::size_t>(static_cast<double>(std::min(received, *total)) / *total * kWidth);
      std::fill_n(bar.begin(), filled, '=');
      if (filled < kWidth) bar[filled] = '>';
      // Both bounds matter below: zero received would divide by zero, and more than the total
      // would wrap the unsigned subtraction.
      if (received > 0 && received < *total) {
        // Assumes the average speed so far: 10 seconds for 50 of 200 bytes leave 10 * 150 / 50 =
        // 30 seconds.
        const double seconds = std::chrono::duration<double>(now - started_).count() * (*total - received) / received;
        eta = fmt::format("{}s", static_cast<std::uint64_t>(seconds));
      }
    }
    // 3725 seconds are shown as 01:02:05. With an unknown total the received amount stands on both
    // sides of the slash and the bar stays empty.
    std::fprintf(stderr, "\r[%02lld:%02lld:%02lld] [%s] %s/%s (%s) %s", static_cast<long long>(elapsed / 3600),
                 static_cast<long long>(elapsed / 60 % 60), static_cast<long long>(elapsed % 60), bar.c_str(),
                 human_bytes(received).c_str(), human_bytes(total.value_or(received)).c_str(), eta.c_str(),
                 message_.c_str());
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::string message_;
  bool is_shown_;
  bool has_drawn_ = false;
  Clock::time_point started_;
  Clock::time_point drawn_at_{};
};

// Rewrites the bundle's version keys; every failure leaves the file as it was and is not reported.
void rewrite_bundle_version(const std::filesystem::path& executable, std::string_view version) {
  // In a bundle, "App.app/Contents/MacOS/app" leads to "App.app/Contents". Elsewhere there is
  // usually no "Info.plist" at that place, and the function ends without doing anything.
  const auto contents = executable.parent_path().parent_path();
  if (contents.empty()) return;
  const auto plist = contents / "Info.plist";
  std::error_code error;
  if (!std::filesystem::is_regular_file(plist, error)) return;
  std::ifstream input(plist, std::ios::binary);
  if (!input) return;
  std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
  if (input.bad() || !base::utf8::is_valid(text)) return;
  input.close();
  auto rewritten = replace_plist_version(text, "CFBundleVersion", version);
  rewritten = replace_plist_version(rewritten, "CFBundleShortVersionString", version);
  // Opening for writing truncates the file, so it is opened only when a value really changes.
  if (rewritten == text) return;
  std::ofstream output(plist, std::ios::binary | std::ios::trunc);
  output << rewritten;
}

std::expected<void, std::string> relaunch(const std::filesystem::path& executable) {
  // The flag is the only argument passed on; the arguments of the update run, "--update" among
  // them, are not repeated.
  return platform::process::start_detached(executable, {kSkipUpdate});
}

}  // namespace

// The text becomes part of the release key, so it must match the name under which the release was
// uploaded. An unlisted platform stops the build instead of failing at run time.
std::string_view target_triple() {
#if defined(__x86_64__) && defined(__linux__)
  return "x86_64-unknown-linux-gnu";
#elif defined(__aarch64__) && defined(__linux__)
  return "aarch64-unknown-linux-gnu";
#elif defined(__aarch64__) && defined(__APPLE__)
  return "aarch64-apple-darwin";
#else
#error "no release target for this platform"
#endif
}

std::string replace_plist_version(std::string_view text, std::string_view key, std::string_view value) {
  const std::string key_element = fmt::format("<key>{}</key>", key);
  const auto key_at = text.find(key_element);
  if (key_at == std::string_view::npos) return std::string(text);
  constexpr std::string_view kOpen = "<string>";
  constexpr std::string_view kClose = "</string>";
  // The search starts behind the key element, so a string that belongs to an earlier key is not
  // touched.
  const auto open_at = text.find(kOpen, key_at + key_element.size());
  if (open_at == std::string_view::npos) return std::string(text);
  const auto value_at = open_at + kOpen.size();
  const auto close_at = text.find(kClose, value_at);
  if (close_at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() - (close_at - value_at) + value.size());
  // Only the value is exchanged: "<string>1.0</string>" with "2.0" becomes "<string>2.0</string>",
  // and all text around it is kept byte for byte.
  out.append(text.substr(0, value_at));
  out.append(value);
  out.append(text.substr(close_at));
  return out;
}

std::expected<std::string, UpdateError> binary_name(const std::filesystem::path& executable) {
  const std::string name = executable.filename().string();
  if (name.empty() || name == "." || name == ".." || !base::utf8::is_valid(name)) {
    return std::unexpected(UpdateError{"Invalid binary name"});
  }
  const auto dot = name.rfind('.');
  // Only the last extension goes: "app.tar.gz" gives "app.tar", while ".app" stays whole because
  // cutting it would leave nothing.
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

runtime::Task<std::expected<void, UpdateError>> perform_update_at(std::filesystem::path executable,
                                                                  std::string bucket_name, std::string version) {
  // The installed file's own name selects the release, so a renamed executable looks for a release
  // under its new name.
  auto binary = binary_name(executable);
  if (!binary) co_return std::unexpected(binary.error());
  // The configuration first: it may bring the dotenv file's values into the environment.
  const AppConfig config = AppConfig::from_env();
  // Must stay after from_env, which can still add this variable; the same holds for the public key
  // below.
  const auto endpoint = environment_value(kEndpointVariable);
  auto source = ReleaseSource::for_bucket(bucket_name, config.update_region,
                                          endpoint ? std::optional<std::string_view>(*endpoint) : std::nullopt);
  if (!source) co_return std::unexpected(source.error());

  const std::string key = release_key(*binary, version, target_triple());
  const std::string signature_key = key + ".sig";
  // The archive's key is also a prefix of the signature's key, so one listing answers for both.
  // The exact comparisons that follow are needed because a prefix can match longer keys too.
  auto keys = co_await source->list(key);
  if (!keys) co_return std::unexpected(keys.error());
  if (std::ranges::find(*keys, key) == keys->end()) {
    co_return std::unexpected(UpdateError{fmt::format("No release {} for {} in the bucket", version, target_triple())});
  }
  if (std::ranges::find(*keys, signature_key) == keys->end()) {
    co_return std::unexpected(UpdateError{fmt::format("The release {} is not signed", key)});
  }
  // Without a key nothing can be checked: fail before downloading anything large.
  const auto public_key = environment_value(kPublicKeyVariable);
  if (!public_key) {
    co_return std::unexpected(UpdateError{"No public key to check the release with (UPDATE_PUBLIC_KEY)"});
  }

  auto signature = co_await source->download(signature_key);
  if (!signature) co_return std::unexpected(signature.error());
  std::string archive;
  {
    // The block ends the bar, and with it the terminal line, before verification and installation.
    // The callback refers to the bar, which outlives the awaited download.
    ProgressBar bar("Downloading " + key);
    DownloadProgress progress = [&bar](std::uint64_t received, std::optional<std::uint64_t> total) {
      bar.update(received, total);
    };
    auto downloaded = co_await source->download(key, std::move(progress));
    if (!downloaded) co_return std::unexpected(downloaded.error());
    archive = std::move(*downloaded);
  }
  // Must stay before the installation: these are the same bytes that are unpacked next, with no
  // second read in between.
  if (auto verified = verify_release(archive, *signature, *public_key); !verified) {
    co_return std::unexpected(verified.error());
  }
  if (auto installed = install_from_archive(archive, *binary, executable); !installed) {
    co_return std::unexpected(installed.error());
  }
  rewrite_bundle_version(executable, version);
  co_return std::expected<void, UpdateError>{};
}

runtime::Task<int> run_update_and_relaunch(std::vector<std::string> arguments) {
  // Gives the instance that asked for the update time to end.
  co_await runtime::sleep(std::chrono::milliseconds(500));
  // Taken once, before the file is replaced: the relaunch starts whatever is at this path then.
  auto executable = platform::process::current_executable();
  // Without a path there is nothing to install over and nothing to start, so this is the one
  // failure that ends without trying a relaunch.
  if (!executable) {
    std::fprintf(stderr, "Update failed: %s\n", executable.error().c_str());
    std::fprintf(stderr, "Starting application with current version...\n");
    std::fprintf(stderr, "Failed to start application: %s\n", executable.error().c_str());
    co_return 1;
  }
  // The command line is program, "--update", version, bucket. at() throws on a shorter list, so
  // the caller must pass all four.
  std::string bucket_name = arguments.at(3);
  std::string version = arguments.at(2);
  const auto updated = co_await perform_update_at(*executable, std::move(bucket_name), std::move(version));
  if (updated) {
    if (auto started = relaunch(*executable); !started) {
      std::fprintf(stderr, "Failed to restart application: %s\n", started.error().c_str());
      co_return 1;
    }
    co_return 0;
  }
  std::fprintf(stderr, "Update failed: %s\n", updated.error().text.c_str());
  std::fprintf(stderr, "Starting application with current version...\n");
  // A failed update still brings the program back; the exit status tells only whether that start
  // worked.
  if (auto started = relaunch(*executable); !started) {
    std::fprintf(stderr, "Failed to start application: %s\n", started.error().c_str());
    co_return 1;
  }
  co_return 0;
}

}  // namespace app::update
