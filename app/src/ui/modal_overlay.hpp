// How every workspace and sharing dialog is shown over the main window: the window's content dimmed by a
// half-transparent black backdrop whose press closes the dialog, and the dialog centred above it, whose presses
// never reach the backdrop. The overlay keeps nothing between frames. Main thread only, like every view.
#pragma once

#include <any>
#include <functional>
#include <utility>

#include "toolkit/style.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::main_view {

// A stack of two layers filling the room it is given: the backdrop (black at alpha 0.5), which publishes
// `dismiss` on a press, and above it the dialog's `content` centred both ways, which publishes `content_message`
// on a press that no control inside took. The dialog keeps its own size: a dialog wider or taller than the room
// is laid out into the room by the toolkit, never clipped or scrolled here.
toolkit::Element modal_overlay(toolkit::Element content, std::any dismiss, std::any content_message);

template <class M>
toolkit::Element modal_overlay(toolkit::Element content, M dismiss, M content_message) {
  return modal_overlay(std::move(content), std::any{std::move(dismiss)}, std::any{std::move(content_message)});
}

// The style of the main window's outer container, below any dialog: #f9f9f9 in the light appearance and #1e1e20
// in the dark one, by the dark flag when the style is asked for.
toolkit::BoxStyle window_background(const toolkit::Theme& theme);

}  // namespace app::ui::main_view
