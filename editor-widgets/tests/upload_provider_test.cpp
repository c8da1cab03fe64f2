// The upload provider against a python3 HTTP server on 127.0.0.1: the exact requests, what goes without a token,
// and how each answer is classified.
#include "editor_widgets/providers/upload.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <scripted_http.hpp>

#include <runtime/runtime.hpp>

#include <string>
#include <vector>

namespace editor_widgets::providers::upload {
namespace {

using Kind = UploadError::Kind;

// The provider is built from the server's address and the token cell, so both are declared ahead
// of it, and the runtime comes first so that it outlives them all. The token cell is shared with
// the provider: a test that writes through token_ changes what the provider reads on its next
// call.
class UploadProviderTest : public ::testing::Test {
 protected:
  UploadProviderTest()
      : token_(std::make_shared<runtime::RwLock<std::optional<std::string>>>(std::optional<std::string>("tok"))),
        provider_(server_.base_url(), token_) {}

  // Blocks the test thread until the coroutine has finished. The four arguments are fixed because
  // the first test compares the JSON made from them character by character.
  UploadResult<ServerUploadUrlResponse> request_url() {
    return rt_.block_on(provider_.request_upload_url("doc-1", "cat.png", "image/png", 2048));
  }
  // Sends to the scripted server itself and not to the upload_url of a reply, so a PUT can be
  // tested without asking for an address first. The query string stands for a signature that has
  // to arrive unchanged.
  UploadResult<void> put(const std::vector<std::uint8_t>& bytes, std::string content_type = "image/png") {
    return rt_.block_on(provider_.upload_bytes(server_.base_url() + "/bucket/k?X-Sig=abc", bytes, content_type));
  }
  UploadResult<void> confirm(std::string asset_id = "asset-1") {
    return rt_.block_on(provider_.confirm_upload(asset_id));
  }

  runtime::Runtime rt_{{.worker_threads = 1}};
  test_peers::ScriptedHttp server_;
  SharedAccessToken token_;
  ServerUploadProvider provider_;
};

// The unknown key "extra" is there on purpose: the reply must still be accepted and yield just the
// three known fields.
const nlohmann::json kUrlReply = {
    {"status", 200},
    {"body", R"({"asset_id":"asset-1","upload_url":"http://127.0.0.1:1/put","cdn_url":"https://cdn/x.png","extra":1})"}};

TEST_F(UploadProviderTest, RequestsAreExactlyTheOnesTheServerExpects) {
  // One answer for each of the three calls below, in call order. The 204 shows that a confirmation
  // also succeeds with a status other than 200.
  server_.script({kUrlReply, {{"status", 200}}, {{"status", 204}}});
  const auto reply = request_url();
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(*reply, (ServerUploadUrlResponse{"asset-1", "http://127.0.0.1:1/put", "https://cdn/x.png"}));
  // Holds a NUL, a byte that is not valid UTF-8 and a CR LF pair, so cutting at the NUL,
  // converting to text or translating line ends would each change the hex compared below.
  const std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 0, 0xff, '\r', '\n'};
  EXPECT_TRUE(put(bytes));
  EXPECT_TRUE(confirm());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/api/assets/upload-url");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
  // Compared as text and not as parsed JSON, so the order of the keys, the missing spaces and the
  // unquoted number are all part of the expectation.
  EXPECT_EQ(requests[0]["body"], R"({"content_type":"image/png","document_id":"doc-1","file_name":"cat.png","file_size":2048})");

  EXPECT_EQ(requests[1]["method"], "PUT");
  EXPECT_EQ(requests[1]["path"], "/bucket/k?X-Sig=abc");
  EXPECT_EQ(requests[1]["headers"]["content-type"], "image/png");
  EXPECT_FALSE(requests[1]["headers"].contains("authorization")) << "the presigned address carries its own";
  EXPECT_EQ(requests[1]["body_hex"], "89504e4700ff0d0a");

  EXPECT_EQ(requests[2]["method"], "POST");
  EXPECT_EQ(requests[2]["path"], "/api/assets/asset-1/confirm");
  EXPECT_EQ(requests[2]["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(requests[2]["body"], "");
}

TEST_F(UploadProviderTest, NothingGoesOutWithoutAToken) {
  // The lambda is a temporary that the coroutine refers to for its captures. It lives to the end
  // of this statement, and block_on returns only when the task is done, so the captures stay valid
  // throughout.
  rt_.block_on([&]() -> runtime::Task<void> { *co_await token_->write() = std::nullopt; }());
  EXPECT_EQ(request_url(), std::unexpected(UploadError{Kind::PermissionDenied}));
  EXPECT_EQ(confirm(), std::unexpected(UploadError{Kind::PermissionDenied}));
  // The script comes only after the two refused calls. With the single recorded request at the
  // end, this shows that neither of them reached the server.
  server_.script({{{"status", 200}}});
  EXPECT_TRUE(put({1, 2, 3})) << "the PUT needs no token";
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(UploadProviderTest, AnAssetIdFromTheServerStaysOneSegment) {
  server_.script({{{"status", 200}}});
  // The slash becomes %2F and the question mark %3F, while the dots stay. Unescaped, the id would
  // climb out of the assets path and turn "/confirm" into part of a query.
  EXPECT_TRUE(confirm("../x?y"));
  EXPECT_EQ(server_.requests()[0]["path"], "/api/assets/..%2Fx%3Fy/confirm");
}

TEST_F(UploadProviderTest, AnswersAreClassified) {
  struct Case {
    const char* label;
    int operation;  // 0 upload address, 1 PUT, 2 confirmation
    nlohmann::json answer;
    UploadError expected;
  };
  // The same 403 has three meanings here: PermissionDenied for the address, UploadExpired for the
  // PUT and ServerError for the confirmation. The size phrases are tested before the format one,
  // and a 400 whose body breaks off gives an empty message even though the part that arrived
  // contains a size phrase.
  const Case cases[] = {
      {"400 too large", 0, {{"status", 400}, {"body", "file too large"}}, {Kind::FileTooLarge}},
      {"400 maximum size", 0, {{"status", 400}, {"body", "Maximum size is 10 MB"}}, {Kind::FileTooLarge}},
      {"400 unsupported", 0, {{"status", 400}, {"body", "Unsupported type"}}, {Kind::UnsupportedFormat}},
      {"400 both: size wins", 0, {{"status", 400}, {"body", "Unsupported and too large"}}, {Kind::FileTooLarge}},
      {"400 case matters", 0, {{"status", 400}, {"body", "unsupported, maximum size"}},
       {Kind::ServerError, "unsupported, maximum size"}},
      {"400 other", 0, {{"status", 400}, {"body", "bad request body"}}, {Kind::ServerError, "bad request body"}},
      {"400 cut off", 0, {{"status", 400}, {"chunks", {"Maximum size"}}, {"end", "fail"}}, {Kind::ServerError, ""}},
      {"403 address", 0, {{"status", 403}, {"body", "no"}}, {Kind::PermissionDenied}},
      {"500", 0, {{"status", 500}, {"body", "boom"}}, {Kind::ServerError, "HTTP 500 Internal Server Error: boom"}},
      {"599 without a phrase", 0, {{"status", 599}, {"reason", ""}, {"body", "x"}}, {Kind::ServerError, "HTTP 599: x"}},
      {"200 without cdn_url", 0, {{"status", 200}, {"body", R"({"asset_id":"a","upload_url":"u"})"}},
       {Kind::ServerError, "missing field `cdn_url`"}},
      {"200 with a key twice", 0,
       {{"status", 200}, {"body", R"({"asset_id":"a","upload_url":"u","cdn_url":"c","cdn_url":"d"})"}},
       {Kind::ServerError, "duplicate field `cdn_url`"}},
      {"201 is a success", 1, {{"status", 201}}, {}},
      {"403 PUT", 1, {{"status", 403}, {"body", "expired"}}, {Kind::UploadExpired}},
      {"500 PUT", 1, {{"status", 500}, {"body", "<Error/>"}}, {Kind::ServerError, "S3 upload failed: <Error/>"}},
      {"403 confirmation", 2, {{"status", 403}, {"body", "not yours"}}, {Kind::ServerError, "Confirm failed: not yours"}},
      {"404 confirmation", 2, {{"status", 404}, {"body", ""}}, {Kind::ServerError, "Confirm failed: "}},
  };
  for (const auto& c : cases) {
    server_.script({c.answer});
    std::optional<UploadError> error;
    if (c.operation == 0) {
      if (auto r = request_url(); !r) error = r.error();
    } else if (c.operation == 1) {
      if (auto r = put({1}); !r) error = r.error();
    } else {
      if (auto r = confirm(); !r) error = r.error();
    }
    // A row expecting `{}` means success, which relies on NetworkError being the kind of a default
    // UploadError. A row in this table therefore cannot expect a real network error.
    if (c.expected.kind == Kind::NetworkError) {
      EXPECT_FALSE(error.has_value()) << c.label;
    } else {
      ASSERT_TRUE(error.has_value()) << c.label;
      EXPECT_EQ(error->kind, c.expected.kind) << c.label;
      // For malformed 200 replies only the phrase naming the field is pinned, and the parser's
      // text around it may vary. Other messages must match exactly.
      if (c.expected.kind == Kind::ServerError && std::string_view(c.label).starts_with("200")) {
        EXPECT_THAT(error->message, ::testing::HasSubstr(c.expected.message)) << c.label;
      } else {
        EXPECT_EQ(error->message, c.expected.message) << c.label;
      }
    }
    server_.requests();
  }
}

TEST_F(UploadProviderTest, FailedSendsAreNetworkErrorsAndTheTextualForm) {
  // Shares the token cell, so the call passes the token check and fails only when it tries to
  // connect.
  ServerUploadProvider unreachable(test_peers::ScriptedHttp::closed_base_url(), token_);
  const auto reply = rt_.block_on(unreachable.request_upload_url("d", "f", "image/png", 1));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Kind::NetworkError);
  // A content type that cannot stand in a header stops the PUT before anything is sent.
  const auto bad_type = put({1}, "image/png\r\nx-evil: 1");
  ASSERT_FALSE(bad_type);
  EXPECT_EQ(bad_type.error().kind, Kind::NetworkError);
  EXPECT_EQ(server_.requests().size(), 0u);

  // The message is quoted and its inner quotes are escaped. A kind without a message, as in the
  // last check, prints as its bare name.
  EXPECT_EQ((UploadError{Kind::NetworkError, "refused \"x\""}).to_string(), R"(NetworkError("refused \"x\""))");
  EXPECT_EQ((UploadError{Kind::ServerError, "HTTP 500 Internal Server Error: "}).to_string(),
            R"(ServerError("HTTP 500 Internal Server Error: "))");
  EXPECT_EQ((UploadError{Kind::UploadExpired}).to_string(), "UploadExpired");
}

}  // namespace
}  // namespace editor_widgets::providers::upload
