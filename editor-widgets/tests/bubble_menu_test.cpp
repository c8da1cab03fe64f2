// The link menu's private history: which edits start an undo step, how far back it reaches, and how undo and redo
// move steps between the two stacks. Edits are driven as the editor's update drives them: record, then store the
// new value.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "editor_widgets/bubble_menu.hpp"

namespace editor_widgets {
namespace {

using namespace std::chrono_literals;
using Instant = LinkBubbleState::Instant;

const Instant t0 = Instant{} + 1000s;

LinkBubbleState fresh() { return LinkBubbleState::for_link("https://a.example", "", "a link", 5, 11); }

// One edit of one field at a given time, as the update applies it.
struct Edit {
  LinkEditKind kind;
  std::chrono::nanoseconds at;  // after t0
  std::string value;
};

void apply(LinkBubbleState& state, const Edit& edit) {
  state.record_edit(edit.kind, t0 + edit.at);
  switch (edit.kind) {
    case LinkEditKind::Href: state.href = edit.value; break;
    case LinkEditKind::Title: state.title = edit.value; break;
    case LinkEditKind::Text:
      state.text = edit.value;
      state.to = state.from + edit.value.size();
      break;
    case LinkEditKind::None: break;
  }
}

TEST(LinkBubbleState, AFreshStateHasNoHistory) {
  LinkBubbleState state = fresh();
  EXPECT_EQ(state.last_edit_kind, LinkEditKind::None);
  EXPECT_FALSE(state.last_edit_at.has_value());
  const LinkBubbleState before = state;
  EXPECT_FALSE(state.undo());
  EXPECT_FALSE(state.redo());
  EXPECT_EQ(state, before);
}

TEST(LinkBubbleState, EditsOfOneFieldInQuickSuccessionFormOneStep) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    // The fields each undo step holds, oldest first.
    std::vector<LinkEditSnapshot> steps;
  };
  const LinkEditSnapshot start{"https://a.example", "", "a link", 5, 11};
  const std::vector<Case> cases{
      {"typing abc 100 ms apart",
       {{LinkEditKind::Href, 0ms, "a"}, {LinkEditKind::Href, 100ms, "ab"}, {LinkEditKind::Href, 200ms, "abc"}},
       {start}},
      {"399 ms apart",
       {{LinkEditKind::Href, 0ms, "a"}, {LinkEditKind::Href, 399ms, "ab"}},
       {start}},
      {"399.9 ms apart counts as 399",
       {{LinkEditKind::Href, 0ms, "a"}, {LinkEditKind::Href, 399'900us, "ab"}},
       {start}},
      {"400 ms apart",
       {{LinkEditKind::Href, 0ms, "a"}, {LinkEditKind::Href, 400ms, "ab"}},
       {start, {"a", "", "a link", 5, 11}}},
      {"a long run each within 400 ms of the last",
       {{LinkEditKind::Href, 0ms, "a"}, {LinkEditKind::Href, 300ms, "ab"}, {LinkEditKind::Href, 600ms, "abc"},
        {LinkEditKind::Href, 900ms, "abcd"}},
       {start}},
      {"switching fields within 400 ms",
       {{LinkEditKind::Href, 0ms, "a"}, {LinkEditKind::Text, 50ms, "xy"}},
       {start, {"a", "", "a link", 5, 11}}},
      {"switching back",
       {{LinkEditKind::Href, 0ms, "a"}, {LinkEditKind::Title, 10ms, "t"}, {LinkEditKind::Href, 20ms, "ab"}},
       {start, {"a", "", "a link", 5, 11}, {"a", "t", "a link", 5, 11}}},
      {"a clock that went back continues the run",
       {{LinkEditKind::Href, 500ms, "a"}, {LinkEditKind::Href, 0ms, "ab"}},
       {start}},
  };
  for (const auto& c : cases) {
    LinkBubbleState state = fresh();
    state.redo_stack.push_back(start);  // any edit forgets what was undone
    for (const auto& edit : c.edits) apply(state, edit);
    EXPECT_EQ(state.undo_stack, c.steps) << c.name;
    EXPECT_TRUE(state.redo_stack.empty()) << c.name;
    EXPECT_EQ(state.last_edit_kind, c.edits.back().kind) << c.name;
    EXPECT_EQ(state.last_edit_at, t0 + c.edits.back().at) << c.name;
  }
}

TEST(LinkBubbleState, OneUndoTakesBackAWholeRunOfTyping) {
  LinkBubbleState state = fresh();
  for (const auto& edit : std::vector<Edit>{{LinkEditKind::Href, 0ms, "h"},
                                            {LinkEditKind::Href, 100ms, "ht"},
                                            {LinkEditKind::Href, 200ms, "htt"}}) {
    apply(state, edit);
  }
  ASSERT_TRUE(state.undo());
  EXPECT_EQ(state.snapshot(), (LinkEditSnapshot{"https://a.example", "", "a link", 5, 11}));
  EXPECT_EQ(state.redo_stack, (std::vector<LinkEditSnapshot>{{"htt", "", "a link", 5, 11}}));
  EXPECT_FALSE(state.undo());
}

TEST(LinkBubbleState, TheHistoryKeepsTheNewestHundredSteps) {
  LinkBubbleState state = fresh();
  for (int i = 0; i < 150; ++i) apply(state, {LinkEditKind::Href, i * 400ms, "v" + std::to_string(i)});
  ASSERT_EQ(state.undo_stack.size(), LinkBubbleState::max_undo_steps);
  // The start and the values before edits 1 to 49 are gone; the oldest kept step is the value edit 50 replaced.
  EXPECT_EQ(state.undo_stack.front().href, "v49");
  EXPECT_EQ(state.undo_stack.back().href, "v148");

  // Undoing everything and redoing everything moves the steps across and back without losing any.
  const LinkEditSnapshot newest = state.snapshot();
  int undone = 0;
  while (state.undo()) ++undone;
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(state.href, "v49");
  EXPECT_EQ(state.redo_stack.size(), 100u);
  while (state.redo()) {
  }
  EXPECT_EQ(state.snapshot(), newest);
  EXPECT_EQ(state.undo_stack.size(), 100u);
  EXPECT_TRUE(state.redo_stack.empty());
}

TEST(LinkBubbleState, UndoThenRedoReturnsToTheStateBeforeTheUndo) {
  LinkBubbleState state = fresh();
  apply(state, {LinkEditKind::Href, 0ms, "https://b.example"});
  apply(state, {LinkEditKind::Text, 10ms, "longer text"});
  const LinkEditSnapshot edited = state.snapshot();
  ASSERT_EQ(edited.to, 16u);

  ASSERT_TRUE(state.undo());
  EXPECT_EQ(state.snapshot(), (LinkEditSnapshot{"https://b.example", "", "a link", 5, 11}));
  EXPECT_EQ(state.last_edit_kind, LinkEditKind::None);
  EXPECT_FALSE(state.last_edit_at.has_value());

  ASSERT_TRUE(state.redo());
  EXPECT_EQ(state.snapshot(), edited);
  EXPECT_EQ(state.last_edit_kind, LinkEditKind::None);
  EXPECT_FALSE(state.last_edit_at.has_value());
  EXPECT_EQ(state.undo_stack.size(), 2u);
  EXPECT_FALSE(state.redo());

  // After an undo, an edit of the same field right away still starts a step of its own, and forgets the redo.
  ASSERT_TRUE(state.undo());
  apply(state, {LinkEditKind::Text, 20ms, "other"});
  EXPECT_TRUE(state.redo_stack.empty());
  EXPECT_EQ(state.undo_stack.size(), 2u);
  EXPECT_EQ(state.undo_stack.back(), (LinkEditSnapshot{"https://b.example", "", "a link", 5, 11}));
}

}  // namespace
}  // namespace editor_widgets
