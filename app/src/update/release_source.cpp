/*
 * Turns a bucket name, a region and an optional endpoint into a base address, then asks that
 * address over HTTP for the keys under a prefix or for the bytes of one object. for_bucket is the
 * way in: it refuses a bad bucket name before the name enters a URL, and list and download build
 * on the address it stored. A listing comes in pages, and parse_listing takes the keys and the
 * continuation token from each until no token is left. Transport errors, statuses outside 200 to
 * 299 and unusable bodies all come back as UpdateError texts.
 */
#include "update/release_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "base/url.hpp"
#include "base/utf8.hpp"

namespace app::update {
namespace {

// The text between the first "<tag>" and its "</tag>" at or after `from`; `from` moves past it.
std::optional<std::string_view> element_text(std::string_view xml, std::string_view tag, std::size_t& from) {
  // The whole tag with both brackets is searched for, so "Key" does not match "<KeyCount>"; an
  // element with attributes is not found either.
  const std::string open = fmt::format("<{}>", tag);
  const std::string close = fmt::format("</{}>", tag);
  const auto start = xml.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const auto begin = start + open.size();
  const auto end = xml.find(close, begin);
  if (end == std::string_view::npos) return std::nullopt;
  // Moved only on success, so a caller can loop until nothing is returned and each round starts
  // after the last element.
  from = end + close.size();
  return xml.substr(begin, end - begin);
}

// The five predefined entities and numeric references, as the store escapes keys.
std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    const auto end = text.find(';', i);
    // Without a further ";" no later reference can be complete either, so the rest is copied as it
    // stands.
    if (end == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    const auto name = text.substr(i + 1, end - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    const auto* named = std::ranges::find(kNamed, name, &std::pair<std::string_view, char>::first);
    if (named != std::end(kNamed)) {
      out.push_back(named->second);
    } else if (name.starts_with('#')) {
      // "#x41" is read as "41" in base 16 and "#65" as "65" in base 10; both give the code 65,
      // "A".
      const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      const auto digits = name.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // The digits must be used up to the last one, and an empty run fails in from_chars.
      // Surrogates and codes above 0x10FFFF have no UTF-8 form, so such a reference stays in the
      // text unchanged.
      if (ec != std::errc{} || ptr != digits.data() + digits.size() || code > 0x10FFFF ||
          (code >= 0xD800 && code <= 0xDFFF)) {
        out.append(text.substr(i, end - i + 1));
      } else {
        base::utf8::append(out, static_cast<char32_t>(code));
      }
    } else {
      out.append(text.substr(i, end - i + 1));
    }
    // Continues after the ";". Decoded output is not read again, so "&amp;lt;" becomes "&lt;" and
    // not "<".
    i = end;
  }
  return out;
}

std::string status_error(const std::string& what, int status) {
  return fmt::format("{}: the release bucket answered {}", what, http::status_with_reason(status));
}

std::optional<std::uint64_t> content_length(const std::vector<http::Header>& headers) {
  for (const auto& header : headers) {
    if (header.name.size() != 14) continue;
    // Setting bit 0x20 lowers an ASCII capital and leaves "-" (0x2D) as it is, so "Content-Length"
    // matches too. The size test above keeps other header names from getting here.
    if (!std::ranges::equal(header.name, std::string_view{"content-length"},
                            [](char a, char b) { return (a | 0x20) == b; })) {
      continue;
    }
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(header.value.data(), header.value.data() + header.value.size(), value);
    // A value without leading digits or too large for 64 bits is passed over, and the search goes
    // on with the next header.
    if (ec == std::errc{}) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string release_key(std::string_view binary, std::string_view version, std::string_view target) {
  return fmt::format("{}-{}-{}.tar.gz", binary, version, target);
}

bool is_valid_bucket_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 63) return false;
  const auto is_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // The length test has to come first: front() and back() need a name that is not empty.
  if (!is_alnum(name.front()) || !is_alnum(name.back())) return false;
  return std::ranges::all_of(name, [&](char c) { return is_alnum(c) || c == '.' || c == '-'; });
}

std::expected<ReleaseSource, UpdateError> ReleaseSource::for_bucket(std::string_view bucket, std::string_view region,
                                                                    std::optional<std::string_view> endpoint) {
  if (!is_valid_bucket_name(bucket)) {
    return std::unexpected(UpdateError{fmt::format("Invalid bucket name: {}", bucket)});
  }
  if (endpoint) {
    // Trailing slashes are dropped so that exactly one stands before the bucket. The region plays
    // no part on this branch and is not checked.
    std::string base{*endpoint};
    while (base.ends_with('/')) base.pop_back();
    return ReleaseSource{fmt::format("{}/{}", base, bucket)};
  }
  // A region goes into the host name as well: the same alphabet as a bucket's, without dots.
  const bool region_is_plain = !region.empty() && std::ranges::all_of(region, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!region_is_plain) return std::unexpected(UpdateError{fmt::format("Invalid region: {}", region)});
  return ReleaseSource{fmt::format("https://{}.s3.{}.amazonaws.com", bucket, region)};
}

std::optional<ListingPage> parse_listing(std::string_view xml) {
  // Searched without the closing ">", because the root element may carry a namespace attribute.
  // This tells an empty listing, which is a valid page without keys, from an error document.
  if (xml.find("<ListBucketResult") == std::string_view::npos) return std::nullopt;
  ListingPage page;
  std::size_t from = 0;
  while (auto key = element_text(xml, "Key", from)) page.keys.push_back(decode_entities(*key));
  std::size_t at = 0;
  const auto truncated = element_text(xml, "IsTruncated", at);
  // Back to the start, since the token element may stand before "IsTruncated" as well as after it.
  at = 0;
  if (truncated && *truncated == "true") {
    if (auto token = element_text(xml, "NextContinuationToken", at)) page.continuation = decode_entities(*token);
  }
  return page;
}

runtime::Task<std::expected<std::vector<std::string>, UpdateError>> ReleaseSource::list(std::string prefix) const {
  std::vector<std::string> keys;
  std::optional<std::string> continuation;
  // A store that keeps answering with a token would otherwise hold the update forever.
  for (int page_number = 0; page_number < 1000; ++page_number) {
    std::string url = fmt::format("{}?list-type=2&prefix={}", address_, base::percent_encode(prefix));
    // The token is opaque text and may hold characters such as "+" or "=", which would change
    // their meaning in a query unencoded.
    if (continuation) url += "&continuation-token=" + base::percent_encode(*continuation);
    // A named request: g++ 12 mishandles an aggregate temporary in a co_await's arguments.
    http::Request request{.url = std::move(url)};
    auto response = co_await client_.send(std::move(request));
    if (!response) {
      co_return std::unexpected(UpdateError{fmt::format("Cannot list the releases: {}", response.error().message)});
    }
    if (response->status < 200 || response->status > 299) {
      co_return std::unexpected(UpdateError{status_error("Cannot list the releases", response->status)});
    }
    auto page = parse_listing(response->body);
    if (!page) co_return std::unexpected(UpdateError{"Cannot list the releases: the answer is not a bucket listing"});
    keys.insert(keys.end(), std::make_move_iterator(page->keys.begin()), std::make_move_iterator(page->keys.end()));
    // A page without a token is the last one, whether or not it held keys.
    if (!page->continuation) co_return keys;
    continuation = std::move(page->continuation);
  }
  co_return std::unexpected(UpdateError{"Cannot list the releases: the listing does not end"});
}

runtime::Task<std::expected<std::string, UpdateError>> ReleaseSource::download(std::string key,
                                                                               DownloadProgress progress) const {
  const std::string url = fmt::format("{}/{}", address_, base::percent_encode(key));
  http::Request request{.url = url};
  auto response = co_await client_.send_streamed(std::move(request));
  if (!response) {
    co_return std::unexpected(UpdateError{fmt::format("Cannot download {}: {}", key, response.error().message)});
  }
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected(UpdateError{status_error(fmt::format("Cannot download {}", key), response->status)});
  }
  const auto total = content_length(response->headers);
  std::string body;
  // A length the store claims is only a hint: reserve no more than a release can sensibly be.
  if (total && *total <= (std::uint64_t{1} << 31)) body.reserve(*total);
  if (progress) progress(0, total);
  // An empty optional ends the body, while a chunk that holds an error ends the download and drops
  // what had arrived.
  while (auto chunk = co_await response->body.next()) {
    if (!*chunk) {
      co_return std::unexpected(UpdateError{fmt::format("Cannot download {}: {}", key, chunk->error().message)});
    }
    body += **chunk;
    if (progress) progress(body.size(), total);
  }
  // Catches a body that ended early, or ran over, without the stream reporting an error.
  if (total && body.size() != *total) {
    co_return std::unexpected(
        UpdateError{fmt::format("Cannot download {}: {} of {} bytes arrived", key, body.size(), *total)});
  }
  co_return body;
}

}  // namespace app::update
