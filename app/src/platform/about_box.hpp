// The About box: a modal message box with the product's name and its version line. Main thread only; returns
// when the user dismisses it.
#pragma once

#include <string_view>

namespace app::platform {

void show_about_box(std::string_view title, std::string_view text);

}  // namespace app::platform
