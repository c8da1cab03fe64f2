// The seam through which the platform layer above the toolkit reaches the program's top-level window: `run` puts
// the toolkit's own window inside a QMainWindow, which can carry a menu bar and take window-wide actions (full
// screen). Main thread only.
#pragma once

class QMainWindow;

namespace toolkit {

// The main window while `run` runs; null before and after it, and under the test harness.
QMainWindow* main_window();

}  // namespace toolkit
