/*
 * Feeds literal bodies to the two readers of the device sign-in, with no server or network. The
 * start answer is read strictly: a missing, repeated or wrongly typed field refuses it with a
 * message naming the problem. The poll answer is read leniently where a session can do without the
 * value: an unusable refresh token or lifetime gets a fallback, while a missing access token or
 * unknown status is an error. Keep that difference in mind when changing either reader.
 */
#include "auth/device_flow.hpp"

#include <gtest/gtest.h>

#include <string>

namespace app::auth::device_flow {
namespace {

// A complete valid answer. The refused rows are made from it by one replacement each, so each row
// differs from a good answer in a single respect.
constexpr std::string_view kStart =
    R"({"device_code":"dc-1","user_code":"ABCD-EFGH","verification_uri":"http://127.0.0.1:8080/device",)"
    R"("verification_uri_complete":"http://127.0.0.1:8080/device?user_code=ABCD-EFGH","expires_in":600,"interval":5})";

// The start answer with `from` replaced by `to`.
std::string start_with(std::string_view from, std::string_view to) {
  // Replaces the first match only. The check catches a `from` that no longer occurs in the
  // template, which would otherwise surface as an out-of-range exception from `replace`.
  std::string body(kStart);
  const auto at = body.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return body.replace(at, from.size(), to);
}

TEST(DeviceFlowTest, StartAnswerIsReadStrictly) {
  const auto read = DeviceCodeResponse::from_json(kStart);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, (DeviceCodeResponse{"dc-1", "ABCD-EFGH", "http://127.0.0.1:8080/device",
                                       "http://127.0.0.1:8080/device?user_code=ABCD-EFGH", 600, 5}));
  // Unknown fields are ignored, whatever their type, and an interval of 0 is accepted as a valid
  // number.
  EXPECT_TRUE(DeviceCodeResponse::from_json(start_with(R"("interval":5)", R"("interval":0,"extra":[1])")));

  // The rows that drop a field take a neighbouring comma with it, so the body stays valid JSON and
  // the field is what gets refused. A whole number written as 5.0 still counts as floating point,
  // and the message prints it as `5`.
  const std::pair<std::string, std::string> refused[] = {
      {start_with(R"(,"interval":5)", ""), "missing field `interval`"},
      {start_with(R"("user_code":"ABCD-EFGH",)", ""), "missing field `user_code`"},
      {start_with(R"("interval":5)", R"("interval":5,"interval":6)"), "duplicate field `interval`"},
      {start_with(R"("interval":5)", R"("interval":2.5)"), "invalid type: floating point `2.5`, expected u64"},
      {start_with(R"("interval":5)", R"("interval":5.0)"), "invalid type: floating point `5`, expected u64"},
      {start_with(R"("expires_in":600)", R"("expires_in":-1)"), "invalid value: integer `-1`, expected u64"},
      {start_with(R"("interval":5)", R"("interval":"5")"), "invalid type: string \"5\", expected u64"},
      {start_with(R"("device_code":"dc-1")", R"("device_code":7)"), "invalid type: integer `7`, expected a string"},
  };
  // The message is looked for inside the error, so the reader may add text around it, such as a
  // position.
  for (const auto& [body, message] : refused) {
    const auto read = DeviceCodeResponse::from_json(body);
    ASSERT_FALSE(read.has_value()) << body;
    EXPECT_NE(read.error().find(message), std::string::npos) << read.error();
  }
  // Text that is not JSON and JSON that is not an object are both refused; their wording is left
  // open.
  EXPECT_FALSE(DeviceCodeResponse::from_json("<html>502</html>"));
  EXPECT_FALSE(DeviceCodeResponse::from_json("[]"));
}

TEST(DeviceFlowTest, StatusAnswers) {
  const TokenResponse full{"jwt", "Bearer", "r1", 900};
  // The fallbacks: no refresh token and a lifetime of 3600 seconds. Absent values lead here, and
  // so do unusable ones such as null, 3, -5 or 900.5. An empty refresh token and a lifetime of 0
  // are usable and are kept as sent.
  const TokenResponse bare{"jwt", "Bearer", std::nullopt, 3600};
  // Status names match by exact letter case, so "Pending" is as unknown as "denied". The status
  // must also sit in an object: a bare "pending" string or an array holding it is refused.
  const std::pair<std::string, std::expected<DevicePollOutcome, std::string>> cases[] = {
      {R"({"status":"pending"})", Pending{}},
      {R"({"status":"authorized","id_token":"jwt","refresh_token":"r1","expires_in":900})", Authorized{full}},
      {R"({"status":"authorized","id_token":"jwt"})", Authorized{bare}},
      {R"({"status":"authorized","id_token":"jwt","refresh_token":null,"expires_in":-5})", Authorized{bare}},
      {R"({"status":"authorized","id_token":"jwt","refresh_token":3,"expires_in":900.5})", Authorized{bare}},
      {R"({"status":"authorized","id_token":"jwt","refresh_token":"","expires_in":0})",
       Authorized{{"jwt", "Bearer", "", 0}}},
      // No session without an access token.
      {R"({"status":"authorized"})", std::unexpected("Unexpected device status response")},
      {R"({"status":"authorized","id_token":""})", std::unexpected("Unexpected device status response")},
      {R"({"status":"authorized","id_token":42})", std::unexpected("Unexpected device status response")},
      {R"({"status":"denied"})", std::unexpected("Unexpected device status response")},
      {R"({"status":"Pending"})", std::unexpected("Unexpected device status response")},
      {R"({"status":1})", std::unexpected("Unexpected device status response")},
      {R"({})", std::unexpected("Unexpected device status response")},
      {R"(["pending"])", std::unexpected("Unexpected device status response")},
      {R"("pending")", std::unexpected("Unexpected device status response")},
  };
  for (const auto& [body, outcome] : cases) EXPECT_EQ(read_poll_answer(body), outcome) << body;
  // A body that is not JSON reports the reader's own description.
  const auto broken = read_poll_answer("{\"status\":");
  // Cut-off JSON must stay distinguishable from well-formed JSON with the wrong content, which
  // gets the fixed message.
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error(), "Unexpected device status response");
  EXPECT_FALSE(broken.error().empty());
}

}  // namespace
}  // namespace app::auth::device_flow
