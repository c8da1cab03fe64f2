// One pop-up of the table view alone on a test window: its draw calls, clicks on its texts and keys typed into it,
// with the database messages they send.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/draw_calls.hpp"
#include "toolkit/testing.hpp"
#include "ui/database_view/database_message.hpp"

namespace app_test {

struct PopupWindow {
  using M = app::ui::database_view::DatabaseMessage;
  toolkit::testing::Simulator sim;

  explicit PopupWindow(toolkit::Element element, toolkit::Size size = {400, 700})
      : sim(std::move(element), size, toolkit::test::font()) {}
  std::vector<std::string> calls() { return sim.draw_calls(); }
  // Clicks `dx` right of the first drawing of the text, on its first line.
  std::vector<M> click_text(std::string_view content, float dx = 2) {
    const auto at = text_position(calls(), content);
    EXPECT_TRUE(at) << content;
    if (!at) return {};
    sim.click({at->x + dx, at->y + 6});
    return sim.messages<M>();
  }
  void type(std::string_view character) {
    sim.key_press(toolkit::keyboard::Key{std::string{character}}, {}, std::string{character});
  }
  std::vector<M> enter() {
    sim.key_press(toolkit::keyboard::Key{toolkit::keyboard::Named::Enter});
    return sim.messages<M>();
  }
};

}  // namespace app_test
