// The gallery's fixture views: each a named scene of the application's views or widgets, built from fixed data,
// whose interactions say what they are as a line of text. A new view adds its fixture to the table in
// fixtures.cpp. Main thread only, like every view.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "toolkit/widget.hpp"

namespace view_gallery {

// Every message of a fixture: the line the gallery prints for it.
struct Said {
  std::string line;
};

// What the fixtures may keep between frames, since views keep nothing themselves: switches by name, flipped by a
// message whose line is "toggle <name>".
struct GalleryState {
  std::map<std::string, bool, std::less<>> switches;
  std::map<std::string, std::string, std::less<>> texts;  // "input <name> <text>" sets them

  bool is_on(std::string_view name) const;
  std::string_view text(std::string_view name) const;
  // Applies what a line asks of the state, if anything.
  void apply(std::string_view line);
};

struct Fixture {
  std::string_view name;
  std::string_view description;
  std::function<toolkit::Element(const GalleryState&)> view;
};

std::span<const Fixture> fixtures();
const Fixture* find_fixture(std::string_view name);

}  // namespace view_gallery
