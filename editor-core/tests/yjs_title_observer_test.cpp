/*
 * Checks when an observer reports a document's title and in what form, and also how a node tree
 * becomes plain text and which numbers and names the connection states have. Title checks hand the
 * document's child nodes to an observer whose manual clock the test moves itself, so no result
 * depends on real time. The observer remembers the last title and enforces a 500 ms interval, so
 * the order of clock steps and checks within a test matters.
 */
#include <editor_core/yjs/collab_event.hpp>
#include <editor_core/yjs/title_observer.hpp>
#include <editor_core_test/builders.hpp>

#include <base/clock.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using namespace std::chrono_literals;

std::optional<std::string> check(TitleObserver& observer, const Node& document) {
  return observer.check_title(document.content().nodes());
}

TEST(TitleObserverTest, TitlesReported) {
  std::string long_title;
  // 199 letters and one emoji make 200 scalar values but 203 bytes of UTF-8, so a limit of 200
  // bytes would split the emoji. The 50 letters appended below must all be cut.
  for (int i = 0; i < 199; ++i) long_title += "a";
  long_title += "\U0001F600";  // the 200th scalar value
  std::string longer = long_title + std::string(50, 'b');
  struct Case {
    const char* label;
    const char* initial;
    Node document;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"white space around the text is trimmed", "Untitled Note", doc(title("  Hello  "), p()), "Hello"},
      {"Unicode white space too", "Untitled Note", doc(title("\u3000Hello\u00a0\n"), p()), "Hello"},
      {"an empty title is Untitled Note", "Old", doc(title(), p()), "Untitled Note"},
      {"a title of white space only is Untitled Note", "Old", doc(title("   "), p()), "Untitled Note"},
      {"nothing when Untitled Note was the last title", "Untitled Note", doc(title(" "), p()), std::nullopt},
      {"a first paragraph gives Untitled Note", "Old", doc(p("Hello"), p()), "Untitled Note"},
      {"at most 200 scalar values, an emoji counting one", "Old", doc(title(longer), p()), long_title},
      {"text split over several nodes is joined", "Old", doc(title("Hel", bold("lo"), " you"), p()), "Hello you"},
      {"an unchanged title is not reported", "Same", doc(title("Same"), p()), std::nullopt},
      {"a document without children reports nothing", "Old", node("doc", {}, {}), std::nullopt},
  };
  for (const Case& c : cases) {
    base::ManualClock clock;
    TitleObserver observer("doc-1", c.initial, clock);
    // A new observer reports nothing during its first 500 ms; without this step every case would
    // give nullopt, whatever its title.
    clock.advance(500ms);
    EXPECT_EQ(check(observer, c.document), c.expected) << c.label;
  }
}

TEST(TitleObserverTest, ReportsAtMostOnceEvery500Milliseconds) {
  base::ManualClock clock;
  TitleObserver observer("doc-1", "Untitled Note", clock);
  clock.advance(300ms);
  EXPECT_EQ(check(observer, doc(title("One"), p())), std::nullopt) << "too soon after creation";
  clock.advance(200ms);
  // The check refused at 300 ms did not use the title up: the same one is reported at exactly 500
  // ms.
  EXPECT_EQ(check(observer, doc(title("One"), p())), "One");
  clock.advance(300ms);
  EXPECT_EQ(check(observer, doc(title("Two"), p())), std::nullopt) << "300 ms after a report";
  clock.advance(199ms);
  EXPECT_EQ(check(observer, doc(title("Two"), p())), std::nullopt);
  // The clock now stands at 1,000 ms, 500 ms after "One" was reported; at 999 ms the check was
  // still refused.
  clock.advance(1ms);
  EXPECT_EQ(check(observer, doc(title("Two"), p())), "Two");
  EXPECT_EQ(observer.last_title(), "Two");
  // An unchanged title does not restart the interval.
  clock.advance(600ms);
  EXPECT_EQ(check(observer, doc(title("Two"), p())), std::nullopt);
  EXPECT_EQ(check(observer, doc(title("Three"), p())), "Three");
}

TEST(TitleObserverTest, PlainTextJoinsChildrenWithoutSeparators) {
  // The four letters come from text nodes at different depths, the last one inside a list item.
  EXPECT_EQ(node_plain_text(doc(title("T"), p("a", bold("b")), bullet_list(li(p("c"))))), "Tabc");
  EXPECT_EQ(node_plain_text(text("x")), "x");
  EXPECT_EQ(node_plain_text(p()), "");
}

TEST(CollabConnectionStatusTest, NamesAndValuesInOrder) {
  struct Case {
    CollabConnectionStatus status;
    int value;
    const char* name;
  };
  for (const Case& c : {Case{CollabConnectionStatus::Connected, 0, "Connected"},
                        Case{CollabConnectionStatus::Connecting, 1, "Connecting"},
                        Case{CollabConnectionStatus::Disconnected, 2, "Disconnected"},
                        Case{CollabConnectionStatus::Reconnecting, 3, "Reconnecting"}}) {
    EXPECT_EQ(static_cast<int>(c.status), c.value);
    EXPECT_EQ(status_name(c.status), c.name);
  }
}

}  // namespace
}  // namespace editor_core::yjs
