/*
 * Recognises GIF data and turns an animated GIF into full-canvas images with display times.
 * decode_frames has giflib read the whole data from memory through read_bytes, then paints the
 * frames one after another on a single running canvas and makes an image of it after each. Data
 * that cannot be read to its end, and a GIF with fewer than two frames, give nullopt.
 */
#include "ui_extensions/animated_image.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ui_extensions::animated_image {

namespace {

// giflib reads through a callback; this is where it reads from.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

// Returns how many bytes it copied. With 10 bytes left and 255 wanted it copies 10, and giflib
// takes the short count as a failed read. offset never passes the size, so `left` cannot wrap.
int read_bytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto& reader = *static_cast<Reader*>(gif->UserData);
  const std::size_t left = reader.bytes.size() - reader.offset;
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(wanted, 0)), left);
  if (count > 0) std::memcpy(out, reader.bytes.data() + reader.offset, count);
  reader.offset += count;
  return static_cast<int>(count);
}

// Lets unique_ptr close the file on every way out of decode_frames; it is not called for a null
// pointer.
struct CloseGif {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// GIF delays are in hundredths of a second. The floor of 20 ms also covers a missing delay: 0 and
// 1 give 20 ms, 5 gives 50 ms.
std::chrono::nanoseconds frame_delay(int centiseconds) {
  return std::chrono::milliseconds(std::max(centiseconds * 10, 20));
}

}  // namespace

bool is_gif(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6) return false;
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), 6);
  return head == "GIF89a" || head == "GIF87a";
}

std::optional<AnimatedFrames> decode_frames(std::span<const std::uint8_t> bytes, const base::Clock& clock) {
  // Declared before `gif` so that it is destroyed after it: giflib keeps its address as UserData.
  Reader reader{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&reader, read_bytes, &error));
  // DGifSlurp reads every frame or fails: data that breaks off gives nothing, not the frames before the break.
  if (!gif || DGifSlurp(gif.get()) != GIF_OK) return std::nullopt;
  if (gif->ImageCount < 2 || gif->SWidth <= 0 || gif->SHeight <= 0) return std::nullopt;

  // Frames are drawn over what the previous ones left, as the GIF's disposal methods say, so each frame is the
  // whole canvas as a viewer shows it.
  const int width = gif->SWidth, height = gif->SHeight;
  // Widened before multiplying, so that large sides do not overflow an int. Four bytes a pixel,
  // and zero bytes mean a fully transparent canvas.
  const std::size_t canvas_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  std::vector<std::uint8_t> canvas(canvas_bytes, 0);
  AnimatedFrames out;
  out.frames.reserve(static_cast<std::size_t>(gif->ImageCount));
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& frame = gif->SavedImages[i];
    // What a frame without a graphics control extension gets: no disposal, no delay and no
    // transparent colour.
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif.get(), i, &control);
    const ColorMapObject* colours = frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (colours == nullptr || frame.RasterBits == nullptr) return std::nullopt;
    // Saved before the frame is painted, and only for the disposal mode that needs it back.
    const std::vector<std::uint8_t> before =
        control.DisposalMode == DISPOSE_PREVIOUS ? canvas : std::vector<std::uint8_t>{};
    const int left = frame.ImageDesc.Left, top = frame.ImageDesc.Top;
    const int frame_width = frame.ImageDesc.Width, frame_height = frame.ImageDesc.Height;
    // Visits only the part of the frame that lies on the canvas: with a left of -3 the x loop
    // starts at 3, which is canvas column 0.
    for (int y = std::max(0, -top); y < frame_height && top + y < height; ++y) {
      for (int x = std::max(0, -left); x < frame_width && left + x < width; ++x) {
        const int index = frame.RasterBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame_width) +
                                           static_cast<std::size_t>(x)];
        // A skipped pixel keeps what the canvas held before. The second test keeps the lookup
        // below inside the colour table.
        if (index == control.TransparentColor || index >= colours->ColorCount) continue;
        const GifColorType& colour = colours->Colors[index];
        auto* pixel = canvas.data() + (static_cast<std::size_t>(top + y) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(left + x)) * 4;
        pixel[0] = colour.Red;
        pixel[1] = colour.Green;
        pixel[2] = colour.Blue;
        pixel[3] = 255;
      }
    }
    // Taken before the disposal, which only prepares the canvas for the next frame.
    out.frames.push_back(AnimatedFrame{toolkit::ImageHandle::from_rgba(width, height, canvas),
                                       frame_delay(control.DelayTime)});
    // Clears the frame's own rectangle, cut to the canvas, to transparent and not to the GIF's
    // background colour.
    if (control.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, top); y < std::min(height, top + frame_height); ++y) {
        const int from = std::max(0, left), to = std::min(width, left + frame_width);
        if (from >= to) break;
        std::memset(canvas.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(from)) * 4,
                    0, static_cast<std::size_t>(to - from) * 4);
      }
    } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    }
  }
  out.started = clock.steady_now();
  out.current = 0;
  return out;
}

}  // namespace ui_extensions::animated_image
