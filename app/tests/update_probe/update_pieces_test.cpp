// The update run's pieces on their own: the property list's version keys (read back by python3's plistlib), the
// binary name, the bucket listing and the signature check (keys and signatures made by the openssl tool).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "python_oracle.hpp"
#include "shell_command.hpp"
#include "update/release_signature.hpp"
#include "update/release_source.hpp"
#include "update/update.hpp"

namespace app::update {
namespace {

// Each piece of the update run is called directly on in-memory text, with no process started for
// an update and no bucket asked. The plist tests build a document with plist_with, put it through
// replace_plist_version and compare either the raw text or what read_back gets from a real plist
// parser. The bucket tests fix which addresses may be formed and how a listing page turns into
// keys and a continuation token. The signature fixture keeps openssl's key files in a folder of
// its own, and its tests hand the resulting bytes to verify_release.
std::string plist_with(std::string_view dict_body) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n{}</dict>\n</plist>\n",
      dict_body);
}

// Both version keys rewritten as the update run does, read back by plistlib: "CFBundleVersion|Short|CFBundleName".
std::string read_back(const std::string& plist) {
  // An absent key prints as "None" and an empty string prints as nothing, so the expected values
  // can tell the two apart. The empty end keeps a newline out of the comparison.
  return test_peers::run_python(
      "import plistlib, sys\n"
      "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
      "print('|'.join(str(d.get(k)) for k in ('CFBundleVersion', 'CFBundleShortVersionString', 'CFBundleName')), "
      "end='')\n",
      plist);
}

TEST(UpdatePlist, VersionKeysAsPlistlibReadsThem) {
  struct Case {
    const char* name;
    std::string before;
    std::string expected;  // as read back after the rewrite to 1.4.0
  };
  const Case cases[] = {
      {"both keys",
       plist_with("<key>CFBundleName</key><string>Varlo</string>\n"
                  "<key>CFBundleVersion</key>\n  <string>0.19.0</string>\n"
                  "<key>CFBundleShortVersionString</key><string>0.19.0</string>\n"),
       "1.4.0|1.4.0|Varlo"},
      {"no CFBundleVersion",
       plist_with("<key>CFBundleShortVersionString</key><string>0.19.0</string>\n"
                  "<key>CFBundleName</key><string>Varlo</string>\n"),
       "None|1.4.0|Varlo"},
      {"a comment between the key and its string",
       plist_with("<key>CFBundleVersion</key>\n<!-- the build number -->\n<string>0.19.0</string>\n"
                  "<key>CFBundleShortVersionString</key><string>0.18.0</string>\n"),
       "1.4.0|1.4.0|None"},
      {"an empty value",
       plist_with("<key>CFBundleVersion</key><string></string>\n"
                  "<key>CFBundleShortVersionString</key><string/>\n"
                  "<key>CFBundleName</key><string>Varlo</string>\n"),
       // "<string/>" is no "<string>": the search runs on to CFBundleName's value.
       "1.4.0||1.4.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two rewrites are chained, the second working on the first's output. In "an empty value"
    // the first call fills CFBundleVersion, then the second passes over "<string/>" and turns
    // Varlo into 1.4.0, which gives "1.4.0||1.4.0". Without a CFBundleVersion key the first call
    // has to hand the text on unchanged.
    auto after = replace_plist_version(c.before, "CFBundleVersion", "1.4.0");
    after = replace_plist_version(after, "CFBundleShortVersionString", "1.4.0");
    EXPECT_EQ(read_back(after), c.expected);
  }
}

TEST(UpdatePlist, TextStaysWhenNothingMatches) {
  // The stored value already equals the new one, so the rewrite must give back identical text.
  const std::string same = plist_with("<key>CFBundleVersion</key><string>1.4.0</string>\n");
  EXPECT_EQ(replace_plist_version(same, "CFBundleVersion", "1.4.0"), same);
  // Three near misses come back untouched: a key with no string after it, a string that is never
  // closed, and a key that differs only in case.
  for (const std::string& text :
       {std::string("<key>CFBundleVersion</key>"), std::string("<key>CFBundleVersion</key><string>1.0"),
        std::string("<key>cfbundleversion</key><string>1.0</string>")}) {
    EXPECT_EQ(replace_plist_version(text, "CFBundleVersion", "2.0"), text);
  }
  // Whatever lies between the key and the next string element, that string is the one replaced.
  EXPECT_EQ(replace_plist_version("<key>V</key><array><integer>3</integer></array><string>0.1</string>", "V", "0.2"),
            "<key>V</key><array><integer>3</integer></array><string>0.2</string>");
  // Only the first occurrence of the key.
  EXPECT_EQ(replace_plist_version("<key>K</key><string>a</string><key>K</key><string>b</string>", "K", "c"),
            "<key>K</key><string>c</string><key>K</key><string>b</string>");
}

// Only the last extension goes, so "a.b.c" gives "a.b", and a leading dot starts no extension, so
// ".hidden" stays whole.
TEST(UpdateBinaryName, FileNameWithoutItsExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/Varlo/Contents/MacOS/app.bin", "app"},
      {"/opt/varlo", "varlo"},
      {"/x/.hidden", ".hidden"},
      {"/x/.hidden.bin", ".hidden"},
      {"/x/a.b.c", "a.b"},
      {"relative/app.", "app"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(binary_name(path), name) << path;
  // A path that ends in a slash has no file name, and the bytes ff fe are not valid UTF-8. Both
  // must come back as an error, not as an empty or garbled name.
  for (const std::string& path : {std::string("/"), std::string("/x/"), std::string("/x/\xff\xfe.bin")}) {
    EXPECT_EQ(binary_name(path), std::unexpected(UpdateError{"Invalid binary name"})) << path;
  }
}

TEST(UpdateReleaseSource, BucketAddresses) {
  // Without an endpoint the bucket becomes part of the host name.
  EXPECT_EQ(ReleaseSource::for_bucket("varlo-desktop-releases", "us-west-2", std::nullopt)->address(),
            "https://varlo-desktop-releases.s3.us-west-2.amazonaws.com");
  // With an endpoint the bucket becomes the path, and the endpoint's trailing slash is dropped so
  // that no double slash appears.
  EXPECT_EQ(ReleaseSource::for_bucket("releases", "us-west-2", "http://127.0.0.1:4569/")->address(),
            "http://127.0.0.1:4569/releases");
  // Nothing from the command line or the configuration may change which host or path is asked.
  for (const char* bucket : {"evil.com/x", "a", "Releases", "x@y.z", "-abc", "abc?d"}) {
    // A slash would end the host early, "@" would turn the text before it into user information,
    // and "?" would start a query. The others break the S3 naming rules: too short, an upper-case
    // letter, a leading hyphen.
    EXPECT_FALSE(ReleaseSource::for_bucket(bucket, "us-west-2", std::nullopt)) << bucket;
  }
  // The region is placed in the host name too, so it is held to the same kind of check as the
  // bucket.
  EXPECT_FALSE(ReleaseSource::for_bucket("releases", "us-west-2.evil.com/", std::nullopt));
  EXPECT_EQ(release_key("varlo", "0.20.0", "x86_64-unknown-linux-gnu"), "varlo-0.20.0-x86_64-unknown-linux-gnu.tar.gz");
}

TEST(UpdateReleaseSource, ListingPages) {
  const auto page = parse_listing(
      "<?xml version=\"1.0\"?><ListBucketResult><Name>r</Name><IsTruncated>true</IsTruncated>"
      "<Contents><Key>a&amp;b-1.0.0.tar.gz</Key></Contents><Contents><Key>caf&#xE9;&#233;</Key></Contents>"
      "<NextContinuationToken>t&lt;1</NextContinuationToken></ListBucketResult>");
  ASSERT_TRUE(page);
  // The named entity and both numeric forms are decoded: hexadecimal E9 and decimal 233 are the
  // same character, written in UTF-8 as C3 A9. The bucket's own Name element must not show up
  // among the keys.
  EXPECT_EQ(page->keys, (std::vector<std::string>{"a&b-1.0.0.tar.gz", "caf\xC3\xA9\xC3\xA9"}));
  // The token is decoded like a key, "t&lt;1" to "t<1".
  EXPECT_EQ(page->continuation, "t<1");
  const auto last = parse_listing("<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>");
  ASSERT_TRUE(last);
  // A listing without entries is a success with no keys, and the missing token marks it as the
  // last page.
  EXPECT_TRUE(last->keys.empty());
  EXPECT_FALSE(last->continuation);
  // An error document is well-formed XML too; it must fail to parse as a listing and not pass for
  // an empty bucket.
  EXPECT_FALSE(parse_listing("<Error><Code>AccessDenied</Code></Error>"));
}

class UpdateSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() / fmt::format("update-signature-{}", ::getpid());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A new key pair; the public key as UPDATE_PUBLIC_KEY holds it.
  std::string new_key(const std::string& name) {
    const auto pem = (folder_ / (name + ".pem")).string();
    test_peers::run_command(fmt::format("openssl genpkey -algorithm ed25519 -out {}", pem));
    // In DER form an Ed25519 public key ends with its 32 raw bytes, so tail cuts off the header
    // before them. Their base64 text is 44 characters on one line, which leaves only the final
    // newline to strip.
    std::string text =
        test_peers::run_command(fmt::format("openssl pkey -in {} -pubout -outform DER | tail -c 32 | base64", pem));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string sign(const std::string& key_name, const std::string& data) {
    const auto input = folder_ / "data";
    // The temporary stream closes at the end of this statement, so the data is fully on disk
    // before openssl reads it.
    std::ofstream(input, std::ios::binary) << data;
    return test_peers::run_command(fmt::format("openssl pkeyutl -sign -rawin -inkey {} -in {}",
                                               (folder_ / (key_name + ".pem")).string(), input.string()));
  }

  std::filesystem::path folder_;
};

TEST_F(UpdateSignature, OnlyTheReleaseKeysSignaturePasses) {
  const auto key = new_key("release");
  const auto other_key = new_key("other");
  const std::string archive = std::string(100'000, 'x') + "release bytes";
  const auto signature = sign("release", archive);
  // An Ed25519 signature is 64 bytes; any other size means that openssl did not sign, and the
  // refusals below would prove nothing.
  ASSERT_EQ(signature.size(), 64U);
  EXPECT_TRUE(verify_release(archive, signature, key));
  EXPECT_TRUE(verify_release(archive, signature, key + "\n"));  // as a dotenv file or a shell may leave it

  std::string changed = archive;
  changed[50'000] = 'y';
  std::string flipped = signature;
  // Flipping one bit always gives a different byte, whatever the random key produced here.
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  const std::string mismatch = "The release's signature does not match the public key";
  EXPECT_EQ(verify_release(changed, signature, key).error().text, mismatch);
  EXPECT_EQ(verify_release(archive, flipped, key).error().text, mismatch);
  EXPECT_EQ(verify_release(archive, signature, other_key).error().text, mismatch);
  EXPECT_EQ(verify_release(archive, sign("other", archive), key).error().text, mismatch);
  // A signature of the wrong length only has to be refused; its message is left open.
  EXPECT_FALSE(verify_release(archive, signature.substr(0, 63), key));
  EXPECT_FALSE(verify_release(archive, "", key));
  // The last of these is base64 cut to 20 characters, which decodes to 15 bytes where a key needs
  // 32.
  for (const std::string& bad_key :
       {std::string(""), std::string("   "), std::string("not base64!"), key.substr(0, 20)}) {
    EXPECT_FALSE(verify_release(archive, signature, bad_key)) << bad_key;
  }
}

}  // namespace
}  // namespace app::update
