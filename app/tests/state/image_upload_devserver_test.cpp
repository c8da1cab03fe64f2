// Pictures uploaded through the desktop upload provider to the devserver: the three calls of the note state's upload
// publish exactly the prepared bytes at the public address; an address used at its expiry fails with "Upload
// expired. Please try again."; the server refuses a viewer, an unknown document, a size over the limit, another
// type, and a changed address or content type.
#include <gtest/gtest.h>

// A test compiled before this one in the same batch may have included Qt, whose "emit" keyword macro would rewrite
// the log facade's function of that name; the tests use no signals.
#undef emit

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "editor_widgets/providers/upload.hpp"
#include "http/client.hpp"
#include "runtime/runtime.hpp"
#include "runtime/rw_lock.hpp"
#include "state/image_preparation.hpp"
#include "state/note_images.hpp"
#include "sync_lib/op_log.hpp"
#include "eventually.hpp"
#include "seeded_server.hpp"
#include "workspace_fixture.hpp"

// Qt last: its "emit" keyword macro would clash with the log facade's function of that name.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace app::state::image_upload_devserver_testing {
namespace {

using namespace std::chrono_literals;
namespace upload = editor_widgets::providers::upload;
using Bytes = std::vector<std::uint8_t>;
using Kind = upload::UploadError::Kind;

constexpr char kAlice[] = "a2000000-0000-4000-8000-000000000001";
constexpr char kVera[] = "d2000000-0000-4000-8000-000000000004";
constexpr char kOrg[] = "0a200000-0000-4000-8000-0000000000aa";
constexpr char kPlaceholder[] = "local://upload-00000000-0000-4000-8000-000000000000";

// Alice owns the workspace; Vera views it.
const std::string kSeed = fmt::format(R"({{
  "users": [{{"id": "{0}", "name": "Alice", "email": "alice@example.com"}},
            {{"id": "{1}", "name": "Vera", "email": "vera@example.com"}}],
  "organizations": [{{"id": "{2}", "name": "Acme", "slug": "acme", "default_role": "viewer"}}],
  "memberships": [{{"org_id": "{2}", "user_id": "{0}", "role": "owner"}},
                  {{"org_id": "{2}", "user_id": "{1}", "role": "viewer"}}]
}})",
                                      kAlice, kVera, kOrg);

Bytes png_of_size(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(QColor(20, 120, 220));
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(out.begin(), out.end());
}

// Advances the server's clock after the first call, between asking for the address and using it.
class DelayedUploads final : public upload::UploadProvider {
 public:
  DelayedUploads(std::shared_ptr<upload::UploadProvider> inner, base::ManualClock& clock,
                 std::chrono::seconds delay)
      : inner_(std::move(inner)), clock_(clock), delay_(delay) {}

  runtime::Task<upload::UploadResult<upload::ServerUploadUrlResponse>> request_upload_url(
      std::string_view document_id, std::string_view file_name, std::string_view content_type,
      std::int64_t file_size) override {
    auto answer = co_await inner_->request_upload_url(document_id, file_name, content_type, file_size);
    clock_.advance(delay_);
    co_return answer;
  }
  runtime::Task<upload::UploadResult<void>> upload_bytes(std::string_view upload_url, std::span<const std::uint8_t> data,
                                                         std::string_view content_type) override {
    co_return co_await inner_->upload_bytes(upload_url, data, content_type);
  }
  runtime::Task<upload::UploadResult<void>> confirm_upload(std::string_view asset_id) override {
    co_return co_await inner_->confirm_upload(asset_id);
  }

 private:
  std::shared_ptr<upload::UploadProvider> inner_;
  base::ManualClock& clock_;
  std::chrono::seconds delay_;
};

class ImageUploadDevserverTest : public ::testing::Test {
 protected:
  ImageUploadDevserverTest() {
    alice_sync = testing::signed_in_manager(rt, server.token_for(kAlice), server.sync_url(), true);
    const auto space = alice_sync->client()->create_space(kOrg, "Team", "team").value();
    const auto collection = alice_sync->client()->create_collection(kOrg, space, "Docs", "docs").value();
    document_id = alice_sync->client()->create_document(collection, "Pictures").value();
    EXPECT_TRUE(varlo_test::eventually([&] {
      const auto unsynced = sync_lib::op_log_reader::read_unsynced_entries(*alice_sync->local_store());
      return unsynced && unsynced->empty();
    }));
  }
  ~ImageUploadDevserverTest() override {
    rt.block_on(alice_sync->stop());
    server.stop();
  }

  std::shared_ptr<upload::ServerUploadProvider> provider_for(const char* user) {
    auto token = std::make_shared<runtime::RwLock<std::optional<std::string>>>(server.token_for(user));
    return std::make_shared<upload::ServerUploadProvider>(server.http_url(), std::move(token));
  }

  http::Response get(const std::string& url) {
    auto response = rt.block_on(http::Client().send(http::Request{.method = "GET", .url = url}));
    EXPECT_TRUE(response.has_value());
    return response ? *response : http::Response{};
  }

  static std::string header_of(const http::Response& response, std::string_view name) {
    const auto same = [](std::string_view a, std::string_view b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                        [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    };
    for (const auto& header : response.headers) {
      if (same(header.name, name)) return header.value;
    }
    return {};
  }

  base::ManualClock clock;
  devserver::testing::SeededServer server{kSeed, devserver::ServerOptions{.clock = &clock}};
  runtime::Runtime rt{{.worker_threads = 2}};
  SharedSyncManager alice_sync;
  std::string document_id;
};

// The note state's upload of a prepared picture: the address is used before it expires and the bytes published
// are the prepared ones; used at its expiry, it fails with the text the user's log shows.
TEST_F(ImageUploadDevserverTest, APreparedPictureIsPublishedUnlessItsAddressExpired) {
  auto prepared = image_preparation::prepare_image(png_of_size(2400, 1000), "image/png");
  ASSERT_TRUE(prepared.has_value());
  ASSERT_EQ(prepared->width, 1920u);
  struct Case {
    std::chrono::seconds delay;
    bool is_expired;
  };
  for (const auto& c : {Case{899s, false}, Case{900s, true}}) {
    SCOPED_TRACE(c.delay.count());
    auto provider = std::make_shared<DelayedUploads>(provider_for(kAlice), clock, c.delay);
    base::LogCapture logs;
    const NoteMessage result = rt.block_on(note_state_simple::upload_image(
        provider, document_id, kPlaceholder, "wide.png", "image/png", prepared->bytes));
    if (c.is_expired) {
      EXPECT_EQ(result, NoteMessage{NoteMessage::UploadFailed{kPlaceholder}});
      EXPECT_TRUE(logs.contains(
          "ERROR app::state::note_state_simple: Image upload failed: Upload expired. Please try again."))
          << fmt::format("{}", fmt::join(logs.lines(), "\n"));
      continue;
    }
    const auto* done = std::get_if<NoteMessage::UploadDone>(&result.value);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->placeholder, kPlaceholder);
    EXPECT_TRUE(done->url.starts_with(server.http_url() + "/cdn/")) << done->url;
    // Anyone reads it, without a token.
    const http::Response published = get(done->url);
    EXPECT_EQ(published.status, 200);
    EXPECT_EQ(header_of(published, "content-type"), "image/png");
    EXPECT_EQ(header_of(published, "x-content-type-options"), "nosniff");
    EXPECT_EQ(Bytes(published.body.begin(), published.body.end()), prepared->bytes);
  }
}

// What the server refuses, each as the provider's error, and an address that is only published when confirmed.
TEST_F(ImageUploadDevserverTest, TheServerChecksTheCallerSizeTypeAndAddress) {
  auto alice = provider_for(kAlice);
  struct Request {
    const char* name;
    std::shared_ptr<upload::ServerUploadProvider> provider;
    std::string document;
    std::string content_type;
    std::int64_t size;
    std::optional<Kind> refusal;
  };
  const std::vector<Request> requests = {
      {"at the limit", alice, document_id, "image/webp", 10'485'760, std::nullopt},
      {"one byte over", alice, document_id, "image/png", 10'485'761, Kind::FileTooLarge},
      {"another type", alice, document_id, "image/bmp", 10, Kind::UnsupportedFormat},
      {"a viewer", provider_for(kVera), document_id, "image/png", 10, Kind::PermissionDenied},
      {"no such document", alice, "0d000000-0000-4000-8000-000000000099", "image/png", 10, Kind::PermissionDenied},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.name);
    const auto answer = rt.block_on(r.provider->request_upload_url(r.document, "p.png", r.content_type, r.size));
    if (r.refusal) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().kind, *r.refusal);
    } else {
      EXPECT_TRUE(answer.has_value()) << answer.error().to_string();
    }
  }

  const Bytes bytes = png_of_size(3, 2);
  const auto address =
      rt.block_on(alice->request_upload_url(document_id, "p.png", "image/png", static_cast<std::int64_t>(bytes.size())));
  ASSERT_TRUE(address.has_value()) << address.error().to_string();
  std::string tampered = address->upload_url;
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  struct Put {
    const char* name;
    std::string url;
    std::string content_type;
  };
  for (const auto& put : {Put{"a changed signature", tampered, "image/png"},
                          Put{"another content type", address->upload_url, "image/gif"}}) {
    SCOPED_TRACE(put.name);
    const auto answer = rt.block_on(alice->upload_bytes(put.url, bytes, put.content_type));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, Kind::UploadExpired);
  }
  ASSERT_TRUE(rt.block_on(alice->upload_bytes(address->upload_url, bytes, "image/png")).has_value());
  EXPECT_EQ(get(address->cdn_url).status, 404) << "not published before it is confirmed";
  const auto by_vera = rt.block_on(provider_for(kVera)->confirm_upload(address->asset_id));
  ASSERT_FALSE(by_vera.has_value());
  EXPECT_EQ(by_vera.error().kind, Kind::ServerError);
  ASSERT_TRUE(rt.block_on(alice->confirm_upload(address->asset_id)).has_value());
  const http::Response published = get(address->cdn_url);
  EXPECT_EQ(published.status, 200);
  EXPECT_EQ(Bytes(published.body.begin(), published.body.end()), bytes);
}

}  // namespace
}  // namespace app::state::image_upload_devserver_testing
