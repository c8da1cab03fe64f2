/*
 * Turns downloaded profile pictures into round avatars and keeps track of which users still need
 * one. UserManager::update starts the downloads when a user list arrives and takes each answer as
 * AvatarLoaded or AvatarFailed. Loaded bytes pass through avatar::from_bytes, which decodes them
 * with Qt into packed RGBA, and make_circular, which crops the centre square, shrinks it when it
 * is too large and fades the corners. The avatars, avatar_done and avatar_requested members
 * together decide whether another download may start.
 */
#include "state/user_manager.hpp"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QImageIOHandler>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/log.hpp"
#include "state/reduced_decode.hpp"

namespace app::state {

namespace {

constexpr base::Logger kProfilesLog{"app::state::user_manager"};

// One output sample's source taps: the first source index and the normalised weights.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// Triangle (bilinear) weights for shrinking `from` samples to `to`: the filter's support
// widens with the scale, so every source sample contributes, as in area-aware resamplers.
std::vector<Taps> triangle_taps(int from, int to) {
  const double scale = static_cast<double>(from) / to;
  // The support stays at one source sample or more, so the division below is never by zero and
  // each output has a neighbour to draw on.
  const double support = std::max(1.0, scale);
  std::vector<Taps> taps(static_cast<std::size_t>(to));
  for (int out = 0; out < to; ++out) {
    // Positions are pixel centres. Shrinking 4 samples to 2 gives scale 2 and support 2; output 0
    // has its centre at 1.0 and covers samples 0 to 3 with raw weights 0.75, 0.75, 0.25 and 0.
    const double centre = (out + 0.5) * scale;
    const int first = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int last = std::min(from - 1, static_cast<int>(std::ceil(centre + support)));
    auto& tap = taps[static_cast<std::size_t>(out)];
    tap.first = first;
    double total = 0;
    for (int in = first; in <= last; ++in) {
      const double distance = std::abs((in + 0.5 - centre) / support);
      const double weight = std::max(0.0, 1.0 - distance);
      tap.weights.push_back(static_cast<float>(weight));
      total += weight;
    }
    // Dividing by the total makes the weights add up to 1, so an even colour keeps its value at
    // the borders too, where part of the triangle is cut off. In the example the total is 1.75 and
    // the first weight becomes about 0.43.
    if (total > 0) {
      for (auto& weight : tap.weights) weight = static_cast<float>(weight / total);
    }
  }
  return taps;
}

std::uint8_t to_byte(float value) {
  // Clamping comes before the cast, which would otherwise wrap: a rounded 256 would turn into 0.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Shrinks the square of `side` pixels at (left, top) of `image` to `to` × `to`: rows first
// (only the square's rows and columns are read), then columns.
std::vector<std::uint8_t> shrink_square(const toolkit::RgbaImage& image, int left, int top, int side, int to) {
  // Source and target are both square, so one set of taps serves both directions.
  const auto taps = triangle_taps(side, to);
  const auto stride = static_cast<std::size_t>(image.width) * 4;
  // The first pass keeps floats, so rounding happens once, at the end of the second pass.
  std::vector<float> rows(static_cast<std::size_t>(side) * static_cast<std::size_t>(to) * 4);
  for (int y = 0; y < side; ++y) {
    const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(top + y) * stride +
                                 static_cast<std::size_t>(left) * 4;
    float* target = rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(to) * 4;
    for (int x = 0; x < to; ++x) {
      const auto& tap = taps[static_cast<std::size_t>(x)];
      float sum[4] = {0, 0, 0, 0};
      // Taps count from the left edge of the square, which source already points to.
      const std::uint8_t* pixel = source + static_cast<std::size_t>(tap.first) * 4;
      for (const float weight : tap.weights) {
        sum[0] += weight * static_cast<float>(pixel[0]);
        sum[1] += weight * static_cast<float>(pixel[1]);
        sum[2] += weight * static_cast<float>(pixel[2]);
        sum[3] += weight * static_cast<float>(pixel[3]);
        pixel += 4;
      }
      std::copy(sum, sum + 4, target + static_cast<std::size_t>(x) * 4);
    }
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(to) * static_cast<std::size_t>(to) * 4);
  const auto row_floats = static_cast<std::size_t>(to) * 4;
  for (int y = 0; y < to; ++y) {
    const auto& tap = taps[static_cast<std::size_t>(y)];
    std::vector<float> sum(row_floats, 0.0f);
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
      const float weight = tap.weights[k];
      // The tap picks rows of the intermediate buffer; it ends at side - 1 at the latest, so the
      // read stays inside.
      const float* row = rows.data() + (static_cast<std::size_t>(tap.first) + k) * row_floats;
      for (std::size_t i = 0; i < row_floats; ++i) sum[i] += weight * row[i];
    }
    std::transform(sum.begin(), sum.end(), out.begin() + static_cast<std::ptrdiff_t>(y * row_floats), to_byte);
  }
  return out;
}

// Used for squares that already fit, which keep their size: small pictures are not enlarged.
std::vector<std::uint8_t> copy_square(const toolkit::RgbaImage& image, int left, int top, int side) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
  const auto stride = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < side; ++y) {
    const auto* row = image.pixels.data() + static_cast<std::size_t>(top + y) * stride + static_cast<std::size_t>(left) * 4;
    out.insert(out.end(), row, row + static_cast<std::size_t>(side) * 4);
  }
  return out;
}

void fade_outside_circle(std::vector<std::uint8_t>& pixels, int side) {
  const double radius = side / 2.0;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      // Measured from the pixel's centre to the circle's centre. With side 4 the radius is 2: the
      // corner pixel lies 2.12 away and gets coverage 0, while its neighbour at 1.58 gets 0.42,
      // and its alpha goes from 255 to 106.
      const double distance = std::hypot(row + 0.5 - radius, column + 0.5 - radius);
      const double coverage = std::clamp(radius - distance, 0.0, 1.0);
      auto& alpha = pixels[(static_cast<std::size_t>(row) * static_cast<std::size_t>(side) +
                            static_cast<std::size_t>(column)) * 4 + 3];
      // The existing alpha is scaled, not replaced, so transparent parts of the picture stay
      // transparent.
      alpha = static_cast<std::uint8_t>(std::min(255.0, alpha * coverage));
    }
  }
}

}  // namespace

namespace avatar {

std::optional<toolkit::RgbaImage> make_circular(const toolkit::RgbaImage& image) {
  // The buffer must hold exactly four bytes per pixel, since the code below indexes it by width
  // and height without further checks.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return std::nullopt;
  }
  const int side = std::min(image.width, image.height);
  // A picture of 301 by 200 gives side 200, left 50 and top 0; the odd column is dropped on the
  // right.
  const int left = (image.width - side) / 2;
  const int top = (image.height - side) / 2;
  toolkit::RgbaImage out;
  if (side > kSide) {
    out = {kSide, kSide, shrink_square(image, left, top, side, kSide)};
  } else {
    out = {side, side, copy_square(image, left, top, side)};
  }
  fade_outside_circle(out.pixels, out.width);
  return out;
}

// The shorter side decides because the crop keeps only that much; a quarter turn from an
// orientation tag does not change it.
int decode_reduction(int width, int height) { return reduced_decode::reduction(std::min(width, height), 2 * kSide); }

std::optional<toolkit::RgbaImage> from_bytes(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  // fromRawData does not copy, so bytes has to outlive the buffer and the reader, as it does until
  // the function returns.
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Orientation tags of photographs are applied, as every viewer does.
  reader.setAutoTransform(true);
  // A photograph is decoded at a fraction of its size: never below twice the avatar's side on the short side, so
  // the triangle filter still has every source pixel's share to average.
  if (const QSize stored = reader.size(); stored.isValid()) {
    // If the format does not tell its size in advance, this step is skipped and the picture is
    // decoded whole.
    reduced_decode::request(reader, stored, decode_reduction(stored.width(), stored.height()));
  }
  const QImage decoded = reader.read();
  if (decoded.isNull()) return std::nullopt;
  // This format has straight alpha, so the fade can change the alpha byte without touching the
  // colours.
  const QImage straight = decoded.convertToFormat(QImage::Format_RGBA8888);
  toolkit::RgbaImage image{straight.width(), straight.height(), {}};
  const auto row = static_cast<std::size_t>(image.width) * 4;
  image.pixels.resize(row * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    // Copied row by row, since QImage defines its own row stride while the target is packed.
    std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * row, straight.constScanLine(y), row);
  }
  return make_circular(image);
}

std::string_view loggable_address(std::string_view address) {
  // Keeps the query and fragment out of the log: "a.png?size=96" becomes "a.png". Without either,
  // find_first_of returns npos and the whole text remains.
  return address.substr(0, address.find_first_of("?#"));
}

}  // namespace avatar

bool UserManager::needs_avatar(std::string_view user_id) const {
  return !avatars.contains(user_id) && !avatar_done.contains(user_id) && !avatar_requested.contains(user_id);
}

bool UserManager::request_avatar(std::string_view user_id) {
  if (!needs_avatar(user_id)) return false;
  // Marked before the download is created, so a second request for the same user returns false
  // while the first is under way.
  avatar_requested.emplace(user_id);
  return true;
}

toolkit::Task UserManager::update(ProfilesMessage message, const Download& download) {
  using namespace profiles_message;
  if (auto* loaded = std::get_if<UsersLoaded>(&message.value)) {
    std::vector<toolkit::Task> downloads;
    for (const auto& user : loaded->users) {
      if (user.picture.empty()) {
        // A user without a picture is finished at once and is not looked at again by needs_avatar.
        avatar_done.insert(user.id);
        continue;
      }
      kProfilesLog.info("User {} ({}): avatar_url = {}", user.id, user.name, avatar::loggable_address(user.picture));
      // A user listed twice, or still being downloaded, starts no second download.
      if (request_avatar(user.id)) downloads.push_back(download(user.picture, user.id));
    }
    // The list is moved only after the loop, which still reads from it.
    users = std::move(loaded->users);
    return toolkit::Task::batch(std::move(downloads));
  }
  if (auto* answered = std::get_if<AvatarLoaded>(&message.value)) {
    kProfilesLog.info("Profile image loaded for user {}: {} bytes", answered->user_id, answered->bytes.size());
    avatar_requested.erase(answered->user_id);
    if (auto circle = avatar::from_bytes(std::move(answered->bytes))) {
      avatars.insert_or_assign(answered->user_id,
                               toolkit::ImageHandle::from_rgba(circle->width, circle->height, std::move(circle->pixels)));
    } else {
      // Undecodable bytes still lead to avatar_done below, so the same picture is not fetched
      // again.
      kProfilesLog.warn("Failed to decode profile image for user {}; falling back to initials", answered->user_id);
    }
    // The id is moved last, after the map and the log have used it.
    avatar_done.insert(std::move(answered->user_id));
    return toolkit::Task::none();
  }
  const auto& failed = std::get<AvatarFailed>(message.value);
  kProfilesLog.warn("Profile image failed for user {}", failed.user_id);
  // The user is not added to avatar_done, so a later user list can start the download again.
  avatar_requested.erase(failed.user_id);
  return toolkit::Task::none();
}

}  // namespace app::state
