// The window the editor's demonstrations open: the bundled fonts, a program whose state holds an `editor`, the
// editor's subscription beside the demonstration's own key listener, run on one worker thread. Returns the
// process's exit code.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <app_resources/fonts.hpp>

#include "editor_widgets/editor_message.hpp"
#include "toolkit/program.hpp"

namespace editor_widgets::examples {

template <class State, class Message>
int run_editor_demo(std::string title, toolkit::Size size, State (*boot_state)(),
                    toolkit::Task (*update)(State&, Message), toolkit::Element (*page)(const State&),
                    std::optional<Message> (*on_key)(const toolkit::Event&, toolkit::Status, toolkit::window::Id)) {
  using namespace toolkit;
  Settings settings;
  settings.title = std::move(title);
  settings.size = size;
  settings.default_font = Font{"Nunito"};
  for (const auto& face : app::resources::font_faces()) settings.fonts.emplace_back(face.data.begin(), face.data.end());

  Program<State, Message> program;
  program.boot = [boot_state] { return std::pair{boot_state(), Task::none()}; };
  program.update = update;
  program.view = page;
  program.subscription = [on_key](const State& demo) {
    std::vector<Subscription> all;
    all.push_back(demo.editor.subscription().map([](EditorMessage message) { return Message{std::move(message)}; }));
    all.push_back(Subscription::listen_with(on_key));
    return Subscription::batch(std::move(all));
  };

  ThreadPoolExecutor executor{1};
  if (auto ran = run(settings, program, executor); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
    return 1;
  }
  return 0;
}

}  // namespace editor_widgets::examples
