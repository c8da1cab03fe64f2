// Watches a window's pixels on the X server for the program's end-to-end X check, to time how soon the window
// answers an input. Commands, one a line on standard input; answers, one a line on standard output:
//   watch [X0,Y0,X1,Y1 …]
//          -> waits until the window's pixels have stayed the same for 400 ms (at most 10 s) and answers "armed", or
//             "busy" when they kept changing. The pixels in the rectangles given (corners, the second one
//             excluded) are left out from here on: time texts that tick or a caret that blinks, say.
//   go     -> takes the pixels as they are now, then reads them again and again (every millisecond) until they
//             differ and answers "changed MS", the milliseconds since the command came; "unchanged" when nothing
//             changed within 10 s. The check sends it just before it sends the input.
//   quit   -> ends.
// The pixels come through the shared-memory extension, so a read of a whole window costs about a millisecond.
//
//   app_frame_probe WINDOW_ID   (DISPLAY set)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class WindowPixels {
 public:
  WindowPixels(Display* display, Window window) : display_(display), window_(window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) fail("no such window");
    image_ = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                             &segment_, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height));
    if (image_ == nullptr) fail("no shared image");
    size_ = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height);
    segment_.shmid = shmget(IPC_PRIVATE, size_, IPC_CREAT | 0600);
    if (segment_.shmid < 0) fail("no shared memory");
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    if (XShmAttach(display, &segment_) == 0) fail("the X server does not share memory");
    XSync(display, False);
    // Removed now, gone once both sides have detached.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
  }
  ~WindowPixels() {
    XShmDetach(display_, &segment_);
    XDestroyImage(image_);
    shmdt(segment_.shmaddr);
  }

  // Reads the window's pixels into `out`, the rectangles left out cleared; false when the window is gone.
  bool read(std::vector<char>& out, const std::vector<Rect>& left_out) {
    if (XShmGetImage(display_, window_, image_, 0, 0, AllPlanes) == 0) return false;
    clear(left_out);
    out.assign(image_->data, image_->data + size_);
    return true;
  }
  // Whether the pixels, the rectangles left out, are still `before`; false also when the window is gone.
  bool same_as(const std::vector<char>& before, const std::vector<Rect>& left_out) {
    if (XShmGetImage(display_, window_, image_, 0, 0, AllPlanes) == 0) return false;
    clear(left_out);
    return std::memcmp(image_->data, before.data(), size_) == 0;
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "app_frame_probe: %s\n", what);
    std::exit(1);
  }

  Display* display_;
  Window window_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  std::size_t size_ = 0;

  void clear(const std::vector<Rect>& rects) {
    const int pixel_bytes = image_->bits_per_pixel / 8;
    for (const auto& rect : rects) {
      const int x0 = std::clamp(rect.x0, 0, image_->width), x1 = std::clamp(rect.x1, 0, image_->width);
      const int y0 = std::clamp(rect.y0, 0, image_->height), y1 = std::clamp(rect.y1, 0, image_->height);
      for (int y = y0; y < y1 && x0 < x1; ++y) {
        std::memset(image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line + x0 * pixel_bytes, 0,
                    static_cast<std::size_t>((x1 - x0) * pixel_bytes));
      }
    }
  }
};

// The "X0,Y0,X1,Y1" words after the command; a word that does not read is skipped.
std::vector<Rect> rects_of(std::istringstream& words) {
  std::vector<Rect> rects;
  for (std::string word; words >> word;) {
    Rect rect;
    char c1 = 0, c2 = 0, c3 = 0;
    std::istringstream fields(word);
    if (fields >> rect.x0 >> c1 >> rect.y0 >> c2 >> rect.x1 >> c3 >> rect.y1 && c1 == ',' && c2 == ',' && c3 == ',') {
      rects.push_back(rect);
    }
  }
  return rects;
}

// Waits until the pixels have stayed the same for `calm`; false when they kept changing for `limit`.
bool wait_quiet(WindowPixels& pixels, const std::vector<Rect>& left_out, std::chrono::milliseconds calm,
                std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + limit;
  std::vector<char> last;
  if (!pixels.read(last, left_out)) return false;
  auto calm_since = Clock::now();
  while (Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!pixels.same_as(last, left_out)) {
      if (!pixels.read(last, left_out)) return false;
      calm_since = Clock::now();
    } else if (Clock::now() - calm_since >= calm) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: app_frame_probe WINDOW_ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "app_frame_probe: no X display\n");
    return 1;
  }
  const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  {
    WindowPixels pixels(display, window);
    std::vector<char> before;
    std::vector<Rect> left_out;
    for (std::string line; std::getline(std::cin, line);) {
      std::istringstream words(line);
      std::string command;
      words >> command;
      if (command == "quit") break;
      if (command == "watch") {
        left_out = rects_of(words);
        const bool quiet = wait_quiet(pixels, left_out, std::chrono::milliseconds(400), std::chrono::seconds(10));
        std::printf(quiet ? "armed\n" : "busy\n");
      } else if (command == "go") {
        using Clock = std::chrono::steady_clock;
        const auto asked = Clock::now();
        long long changed = -1;
        if (pixels.read(before, left_out)) {
          while (Clock::now() - asked < std::chrono::seconds(10)) {
            if (!pixels.same_as(before, left_out)) {
              changed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        if (changed >= 0) {
          std::printf("changed %lld\n", changed);
        } else {
          std::printf("unchanged\n");
        }
      } else {
        std::printf("unknown command\n");
      }
      std::fflush(stdout);
    }
  }
  XCloseDisplay(display);
  return 0;
}
