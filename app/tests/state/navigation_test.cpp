// Recording navigation steps into the workspace's history.
#include <string>

#include <gtest/gtest.h>

#include "state/app_state.hpp"

namespace app::state {
namespace {

// Drives record_navigation on an AppState and checks the history it leaves for the workspace named
// by current_org_id: a back queue, the current location and a forward queue. Each test builds its
// own state and sets the workspace before it expects a step to be recorded. Forward entries are
// pushed by hand, so that clearing or keeping them shows.
NavigationLocation collection(int n) { return view::Collection{"c" + std::to_string(n)}; }

TEST(RecordNavigation, KeepsTheNewestFiftyStepsBackAndStartsAFreshForwardQueue) {
  AppState state;
  state.current_org_id = "o1";
  // Of these 52 steps the first only sets the current location, so c0 to c50 reach the back queue,
  // 51 entries, and the limit of 50 drops c0.
  for (int n = 0; n <= 51; ++n) state.record_navigation(collection(n));
  const auto& history = state.navigation_histories.at("o1");
  ASSERT_EQ(history.back.size(), 50u);
  EXPECT_EQ(history.back.front(), collection(1)) << "the oldest step is gone";
  EXPECT_EQ(history.back.back(), collection(50));
  EXPECT_EQ(history.current, collection(51));

  state.navigation_histories["o1"].forward.push_back(collection(99));
  state.record_navigation(view::Trash{});
  EXPECT_TRUE(state.navigation_histories.at("o1").forward.empty());
  EXPECT_EQ(state.navigation_histories.at("o1").back.back(), collection(51));
}

TEST(RecordNavigation, TheCurrentLocationIsNotPushedAgain) {
  AppState state;
  state.current_org_id = "o1";
  state.record_navigation(view::MyDocuments{});
  state.record_navigation(view::Tag{"work", view::MyDocuments{}});
  state.navigation_histories["o1"].forward.push_back(collection(7));
  // A copy, since a reference would follow the next call's changes and the comparison would prove
  // nothing.
  const NavigationHistory before = state.navigation_histories.at("o1");

  state.record_navigation(view::Tag{"work", view::MyDocuments{}});
  const auto& after = state.navigation_histories.at("o1");
  EXPECT_EQ(after.back, before.back);
  EXPECT_EQ(after.forward, before.forward);
  EXPECT_EQ(after.current, before.current);

  // The same tag under another parent is another place.
  state.record_navigation(view::Tag{"work", view::SharedWithMe{}});
  // MyDocuments and the first tag; the repeated tag added nothing.
  EXPECT_EQ(state.navigation_histories.at("o1").back.size(), 2u);
}

TEST(RecordNavigation, AReplayedStepAndAMissingWorkspaceRecordNothing) {
  AppState state;
  state.record_navigation(collection(1));
  // Not even an empty entry is made when no workspace is set.
  EXPECT_TRUE(state.navigation_histories.empty());

  state.current_org_id = "o1";
  state.replaying_history = true;
  state.record_navigation(collection(1));
  // The skipped step clears the flag itself, so c2 below is recorded without a reset here.
  EXPECT_FALSE(state.replaying_history) << "the flag covers one step";
  EXPECT_TRUE(state.navigation_histories.empty());

  state.record_navigation(collection(2));
  state.current_org_id = "o2";
  state.record_navigation(collection(3));
  EXPECT_EQ(state.navigation_histories.at("o1").current, collection(2));
  EXPECT_TRUE(state.navigation_histories.at("o2").back.empty()) << "each workspace keeps its own history";
}

}  // namespace
}  // namespace app::state
