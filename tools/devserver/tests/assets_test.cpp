// Picture uploads: what the presigned address's signature covers and when it expires, and
// what an upload request may ask for.
#include "assets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devserver::assets {
namespace {

// Runs two pure functions over tables of cases, with no server or file involved. One signature is
// made for a fixed key, asset, type and expiry, then checked against rows that change at most one
// input, so a failing row points at the value that was not covered. The second table feeds raw
// JSON bodies to the request parser and compares either the parsed fields or the refusal.
const std::vector<std::uint8_t> kKey = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr char kAsset[] = "5c0d1e2f-0000-4000-8000-000000000001";

TEST(UploadAddress, TheSignatureCoversTheAssetTypeAndExpiry) {
  const std::string signature = upload_signature(kKey, kAsset, "image/png", 1000);
  // The length is fixed at 64 characters, so the row that keeps 63 of them drops exactly the last
  // one.
  EXPECT_EQ(signature.size(), 64u);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> key;
    std::string asset;
    std::string type;
    std::int64_t expires;
    std::string signature;
    std::int64_t now;
    UploadCheck expected;
  };
  // The expiry is exclusive: with expires at 1000, a check at 999 is Valid and one at 1000 is
  // already Expired.
  const std::vector<Case> cases = {
      {"as signed", kKey, kAsset, "image/png", 1000, signature, 999, UploadCheck::Valid},
      {"at the expiry", kKey, kAsset, "image/png", 1000, signature, 1000, UploadCheck::Expired},
      {"another key", {9, 9}, kAsset, "image/png", 1000, signature, 999, UploadCheck::BadSignature},
      {"another asset", kKey, "5c0d1e2f-0000-4000-8000-000000000002", "image/png", 1000, signature, 999,
       UploadCheck::BadSignature},
      {"another type", kKey, kAsset, "image/gif", 1000, signature, 999, UploadCheck::BadSignature},
      {"a later expiry", kKey, kAsset, "image/png", 5000, signature, 999, UploadCheck::BadSignature},
      {"a cut signature", kKey, kAsset, "image/png", 1000, signature.substr(0, 63), 999, UploadCheck::BadSignature},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_upload(c.key, c.asset, c.type, c.expires, c.signature, c.now), c.expected) << c.name;
  }
}

TEST(UploadRequest, SizeTypeAndShapeAreChecked) {
  struct Case {
    const char* body;
    int status;  // 0: accepted
    // nullptr leaves the wording of the refusal open and checks its status alone.
    const char* text;
  };
  // The limit is inclusive: 10 * 1024 * 1024 = 10485760 bytes pass, and one byte more is refused.
  const std::vector<Case> cases = {
      {R"({"content_type":"image/svg+xml","document_id":"d","file_name":"a.svg","file_size":10485760})", 0, ""},
      {R"({"content_type":"image/png","document_id":"d","file_name":"a.png","file_size":10485761})", 400,
       "File too large. Maximum size is 10 MB."},
      {R"({"content_type":"image/bmp","document_id":"d","file_name":"a.bmp","file_size":10})", 400,
       "Unsupported content type: image/bmp"},
      {R"({"content_type":"image/png","document_id":"d","file_name":"a.png","file_size":1.5})", 400, nullptr},
      {R"({"content_type":"image/png","document_id":"d","file_size":10})", 400, nullptr},
      {R"(not json)", 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto request = read_upload_request(c.body);
    // The expected fields are those of the single accepted row; another accepted row would need
    // its own values in the table.
    if (c.status == 0) {
      ASSERT_TRUE(request.has_value());
      EXPECT_EQ(request->file_size, 10'485'760);
      EXPECT_EQ(request->content_type, "image/svg+xml");
      continue;
    }
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().status, c.status);
    if (c.text != nullptr) {
      EXPECT_EQ(request.error().body, c.text);
    }
  }
}

}  // namespace
}  // namespace devserver::assets
