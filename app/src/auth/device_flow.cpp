#include "auth/device_flow.hpp"

#include <array>

namespace app::auth::device_flow {

namespace {

constexpr std::string_view kUnexpectedStatus = "Unexpected device status response";

// The last member named `key` of an object, as a reader that overwrites repeated keys sees it.
std::optional<base::json::Value> member(base::json::Value object, std::string_view key) {
  std::optional<base::json::Value> found;
  for (const auto entry : object.members()) {
    if (entry.key == key) found = entry.value;
  }
  return found;
}

// A count of seconds: a whole number that is not negative (one beyond 64 bits is read as
// a Float, so it is refused as one).
std::expected<std::uint64_t, base::json::Error> read_seconds(base::json::Value value) {
  if (value.kind() != base::json::Kind::Number || value.number_kind() == base::json::NumberKind::Float) {
    return std::unexpected(base::json::invalid_type(value, "u64"));
  }
  if (value.number_kind() == base::json::NumberKind::Signed) {
    if (value.signed_integer() < 0) return std::unexpected(base::json::invalid_value(value, "u64"));
    return static_cast<std::uint64_t>(value.signed_integer());
  }
  return value.unsigned_integer();
}

}  // namespace

std::expected<DeviceCodeResponse, std::string> DeviceCodeResponse::from_json(std::string_view body) {
  auto document = base::json::Document::parse(body);
  if (!document) return std::unexpected(std::move(document).error().message);
  using base::json::Field;
  static constexpr std::array<Field, 6> kFields = {
      Field{"device_code"},      Field{"user_code"},  Field{"verification_uri"},
      Field{"verification_uri_complete"}, Field{"expires_in"}, Field{"interval"},
  };
  const auto values = base::json::read_record(document->root(), "struct DeviceCodeResponse", kFields);
  if (!values) return std::unexpected(values.error().message);
  DeviceCodeResponse response;
  std::string* const texts[] = {&response.device_code, &response.user_code, &response.verification_uri,
                                &response.verification_uri_complete};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const auto text = base::json::read_string(*(*values)[i]);
    if (!text) return std::unexpected(text.error().message);
    *texts[i] = *text;
  }
  std::uint64_t* const numbers[] = {&response.expires_in, &response.interval};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    const auto number = read_seconds(*(*values)[std::size(texts) + i]);
    if (!number) return std::unexpected(number.error().message);
    *numbers[i] = *number;
  }
  return response;
}

std::optional<TokenResponse> TokenResponse::from_json(base::json::Value answer) {
  if (answer.kind() != base::json::Kind::Object) return std::nullopt;
  const auto id_token = member(answer, "id_token");
  if (!id_token || id_token->kind() != base::json::Kind::String || id_token->string().empty()) return std::nullopt;
  TokenResponse tokens;
  tokens.access_token = id_token->string();
  if (const auto refresh = member(answer, "refresh_token"); refresh && refresh->kind() == base::json::Kind::String) {
    tokens.refresh_token = std::string(refresh->string());
  }
  if (const auto lifetime = member(answer, "expires_in");
      lifetime && lifetime->kind() == base::json::Kind::Number &&
      lifetime->number_kind() == base::json::NumberKind::Unsigned) {
    tokens.expires_in = lifetime->unsigned_integer();
  }
  return tokens;
}

std::expected<DevicePollOutcome, std::string> read_poll_answer(std::string_view body) {
  auto document = base::json::Document::parse(body);
  if (!document) return std::unexpected(std::move(document).error().message);
  const auto root = document->root();
  if (root.kind() != base::json::Kind::Object) return std::unexpected(std::string(kUnexpectedStatus));
  const auto status = member(root, "status");
  if (!status || status->kind() != base::json::Kind::String) return std::unexpected(std::string(kUnexpectedStatus));
  if (status->string() == "pending") return Pending{};
  if (status->string() == "authorized") {
    if (auto tokens = TokenResponse::from_json(root)) return Authorized{std::move(*tokens)};
  }
  return std::unexpected(std::string(kUnexpectedStatus));
}

}  // namespace app::auth::device_flow
