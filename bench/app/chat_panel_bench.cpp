// The assistant's chat panel over a conversation of 500 items (about 300 KB of text, most of it the assistant's
// answers in the markdown subset) built, reconciled with the kept tree, laid out and drawn into a 320 × 875 image
// every frame, against the same characters as one plain rich text in a scrolling column of the same width in the
// same run: the steady frame after any state change (a streamed chunk, a keystroke in the input box). The view alone
// (the spans of every item built) is measured beside it. Text is shaped and drawn for real.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "llm_chat/chat_state.hpp"
#include "state/chat_panel.hpp"
#include "toolkit/widgets.hpp"
#include "ui/chat_panel/chat_panel.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
using llm_chat::ChatItem;
using llm_chat::ChatItemKind;

constexpr Size window{320, 875};
constexpr int item_count = 500;

std::string user_text(int i) {
  return fmt::format("Could you look at the **release plan** for week {} and tell me which `tasks` are still open? "
                     "Also check the [notes](https://example.com/notes/{}) from the last review.",
                     i, i);
}

std::string assistant_text(int i) {
  std::string text = fmt::format("## Release plan, week {}\n", i);
  text += "Here is what I found in the *roadmap* and in the review notes. Three items are **still open**, one of "
          "them *blocked by **the sync work***:\n";
  for (int k = 1; k <= 4; ++k) {
    text += fmt::format("{}. Update `docs/release-{}.md` with the [new steps](https://example.com/{}/{}) and the "
                        "**owner** of each task\n",
                        k, k, i, k);
  }
  text += "- Check the migration script against the staging copy before Friday\n"
          "- Ask the design team about the *empty states*\n\n"
          "### Next steps\n"
          "I can draft the update for you; say the word and I will write it into the document. ";
  text += "The remaining work is small, but the open review comments should be answered first, since the last two "
          "releases slipped on exactly those.";
  return text;
}

llm_chat::ChatState conversation() {
  llm_chat::ChatState chat;
  auto& items = chat.conversations["c-1"];
  for (int i = 0; items.size() < item_count; ++i) {
    items.push_back({user_text(i), {ChatItemKind::User{}}});
    items.push_back({"Calling search_documents...", {ChatItemKind::ToolRunning{"search_documents"}}});
    items.push_back({"search_documents completed", {ChatItemKind::ToolDone{"search_documents"}}});
    items.push_back({"", {ChatItemKind::RestorePoint{"c-1", static_cast<std::uint64_t>(i), {}}}});
    items.push_back({assistant_text(i), {ChatItemKind::Assistant{}}});
  }
  return chat;
}

struct Scene {
  llm_chat::ChatState chat = conversation();
  app::state::ChatPanelState panel;
  // Every item's text joined by line feeds: the baseline's one rich text.
  std::string all_text;
  Scene() {
    panel.conversation_id = "c-1";
    panel.input = text_editing::Content("Summarise the open items");
    for (const auto& item : chat.conversations["c-1"]) {
      if (!all_text.empty()) all_text += '\n';
      all_text += item.text;
    }
  }
};

const Scene& scene() {
  static const Scene built = [] {
    bench_app::register_app_fonts();
    return Scene{};
  }();
  return built;
}

Element chat_panel() { return app::ui::chat_panel::view(scene().chat, scene().panel); }

Element one_rich_text() {
  std::vector<Span> spans{Span{.text = scene().all_text}};
  return Element{scrollable(Element{column(Element{rich_text(std::move(spans)).size(13).wrapping(Wrapping::Word)})
                                        .padding(14)
                                        .width(Fill)})
                     .width(Fill)
                     .height(Fill)};
}

void steady_frame(benchmark::State& state, Element (*view)()) {
  bench_app::steady_frame(state, view, window);
  state.counters["items"] = static_cast<double>(scene().chat.conversations.at("c-1").size());
  state.counters["text_bytes"] = static_cast<double>(scene().all_text.size());
}

void BM_SteadyFrame_Baseline_OneRichText(benchmark::State& state) { steady_frame(state, one_rich_text); }
void BM_SteadyFrame_ChatPanel(benchmark::State& state) { steady_frame(state, chat_panel); }
void BM_ViewOnly_Baseline_OneRichText(benchmark::State& state) { bench_app::view_only(state, one_rich_text); }
void BM_ViewOnly_ChatPanel(benchmark::State& state) { bench_app::view_only(state, chat_panel); }

BENCHMARK(BM_SteadyFrame_Baseline_OneRichText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyFrame_ChatPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOnly_Baseline_OneRichText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOnly_ChatPanel)->Unit(benchmark::kMillisecond);

}  // namespace
