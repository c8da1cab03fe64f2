// Watches a window's pixels on the X server for the program's end-to-end X check, to time how soon the window
// answers an input. Commands, one a line on standard input; answers, one a line on standard output:
//   watch  -> takes the window's pixels as they are, answers "armed", then reads them again and again (every
//             millisecond) until they differ and answers "changed T", T the wall-clock time of the first read
//             that differed in milliseconds since the epoch; "unchanged" when nothing changed within 10 s.
//   quit   -> ends.
// The pixels come through the shared-memory extension, so a read of a whole window costs about a millisecond.
//
//   app_frame_probe WINDOW_ID   (DISPLAY set)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

long long wall_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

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

  // Reads the window's pixels into `out`; false when the window is gone or changed its size.
  bool read(std::vector<char>& out) {
    if (XShmGetImage(display_, window_, image_, 0, 0, AllPlanes) == 0) return false;
    out.assign(image_->data, image_->data + size_);
    return true;
  }
  bool same_as(const std::vector<char>& before) {
    if (XShmGetImage(display_, window_, image_, 0, 0, AllPlanes) == 0) return false;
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
};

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
    for (std::string line; std::getline(std::cin, line);) {
      if (line == "quit") break;
      if (line != "watch") {
        std::printf("unknown command\n");
      } else if (!pixels.read(before)) {
        std::printf("gone\n");
      } else {
        std::printf("armed\n");
        std::fflush(stdout);
        const long long limit = wall_clock_ms() + 10'000;
        long long changed = 0;
        while (changed == 0 && wall_clock_ms() < limit) {
          if (!pixels.same_as(before)) {
            changed = wall_clock_ms();
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        if (changed != 0) {
          std::printf("changed %lld\n", changed);
        } else {
          std::printf("unchanged\n");
        }
      }
      std::fflush(stdout);
    }
  }
  XCloseDisplay(display);
  return 0;
}
