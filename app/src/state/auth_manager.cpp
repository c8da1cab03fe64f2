#include "state/auth_manager.hpp"

#include <base/base64.hpp>
#include <base/json_reader.hpp>
#include <base/url.hpp>
#include <base/utf8.hpp>

#include <array>
#include <chrono>

namespace app::state::auth_manager {

namespace {

// Under this many seconds left, the access token is renewed.
constexpr std::uint64_t kRenewWithinSecs = 300;
// Longer error texts are cut for the sign-in screen.
constexpr std::size_t kLongestShownError = 200;
constexpr std::size_t kShownPrefixOfLongError = 100;

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (const auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

std::string with_query_separator(std::string_view url) {
  std::string out(url);
  out += url.find('?') == std::string_view::npos ? '?' : '&';
  return out;
}

}  // namespace

std::optional<std::uint64_t> token_expiry(std::string_view access_token) {
  // header.payload.signature: the payload lies between the first two dots, and a third
  // part must exist; anything past the second dot (further dots too) is the signature.
  const auto first_dot = access_token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const auto second_dot = access_token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  const auto payload = base::base64url::decode(access_token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!payload) return std::nullopt;
  const auto document = base::json::Document::parse(*payload);
  if (!document || document->root().kind() != base::json::Kind::Object) return std::nullopt;
  std::optional<std::uint64_t> expiry;
  // A claim written twice counts as written last, as a JSON object reader that overwrites
  // repeated keys would see it.
  for (const auto member : document->root().members()) {
    if (member.key != "exp") continue;
    const bool is_whole = member.value.kind() == base::json::Kind::Number &&
                          member.value.number_kind() == base::json::NumberKind::Unsigned;
    expiry = is_whole ? std::optional(member.value.unsigned_integer()) : std::nullopt;
  }
  return expiry;
}

std::uint64_t now_unix_secs(const base::Clock& clock) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch());
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

bool is_expired(std::optional<std::uint64_t> expiry, const base::Clock& clock) {
  return expiry.has_value() && now_unix_secs(clock) >= *expiry;
}

bool expires_soon(std::optional<std::uint64_t> expiry, const base::Clock& clock) {
  if (!expiry) return false;
  const auto now = now_unix_secs(clock);
  const auto remaining = *expiry > now ? *expiry - now : 0;
  return remaining < kRenewWithinSecs;
}

std::string user_facing_error(std::string_view error) {
  if (contains_any(error, {"<html", "<!DOCTYPE", "502", "Bad Gateway"})) {
    return "Server is temporarily unavailable. Please try again in a moment.";
  }
  if (contains_any(error, {"connection", "timeout", "timed out"})) {
    return "Unable to reach the server. Please check your internet connection.";
  }
  if (error.size() <= kLongestShownError) return std::string(error);
  // A cut inside a character moves back to its first byte, so the text stays valid UTF-8.
  std::string shown(base::utf8::prefix_at_boundary(error, kShownPrefixOfLongError));
  shown += "...";
  return shown;
}

std::string email_verification_url(std::string_view verification_url, std::string_view email) {
  auto url = with_query_separator(verification_url);
  url += "provider=email&email=";
  url += base::percent_encode(email);
  return url;
}

std::string provider_verification_url(std::string_view verification_url, std::string_view provider) {
  auto url = with_query_separator(verification_url);
  url += "provider=";
  url += base::percent_encode(provider);
  return url;
}

std::expected<void, std::string> store_tokens(platform::SecretStore& store, std::string_view access_token,
                                              std::string_view refresh_token) {
  return store.write(platform::SessionTokens{std::string(access_token), std::string(refresh_token)});
}

std::expected<void, std::string> clear_tokens(platform::SecretStore& store) { return store.erase(); }

std::expected<platform::SessionTokens, std::string> restore_tokens(const platform::SecretStore& store) {
  auto stored = store.read();
  if (!stored) return std::unexpected(std::move(stored).error());
  if (!*stored) return std::unexpected(std::string("No access token found"));
  return std::move(**stored);
}

runtime::Task<std::expected<auth::device_flow::TokenResponse, std::string>> refresh_task(
    auth::device_flow::SharedDeviceFlowClient client, std::string refresh_token) {
  co_return co_await auth::device_flow::refresh_token(std::move(client), std::move(refresh_token));
}

runtime::Task<void> refresh_check_task() { co_return; }

}  // namespace app::state::auth_manager
