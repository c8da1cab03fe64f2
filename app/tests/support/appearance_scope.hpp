// Sets the process-wide light or dark appearance for one scope and puts the earlier one back, so that a view test
// may draw in either without leaking its choice into the next test.
#pragma once

#include "ui_extensions/appearance.hpp"

namespace app_test {

class Appearance {
 public:
  explicit Appearance(bool dark) : before_(ui_extensions::is_dark_mode()) { ui_extensions::set_dark_mode(dark); }
  ~Appearance() { ui_extensions::set_dark_mode(before_); }
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

 private:
  bool before_;
};

}  // namespace app_test
