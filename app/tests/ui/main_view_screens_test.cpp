// The program's view from whole application states: the screen each sign-in state shows and what its controls send,
// the main window's inputs to the title bar, its layers (the search pop-up, the Force Resync confirmation, the
// first-run overlay) and the presses they let through, driven through the toolkit's simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app_resources/images.hpp"
#include "base/log.hpp"
#include "fixture.hpp"
#include "native_app/native_app.hpp"
#include "native_app/view.hpp"
#include "support/appearance_scope.hpp"
#include "support/drawn_calls.hpp"
#include "toolkit/testing.hpp"
#include "ui/main_view/screens.hpp"
#include "ui/view_colors.hpp"

namespace app::native_app {
namespace {

using namespace toolkit;
using app_test::on;
namespace sm = state::state_message;
namespace auth_state = state::auth_state;

// ---- Messages as short texts ----

std::string state_name(const state::StateMessage& message) {
  // A message with no words here falls back to its index in the variant as a number, so an
  // unexpected message still shows up in a failed comparison instead of vanishing.
  if (message.get_if<sm::NavigateBack>() != nullptr) return "back";
  if (message.get_if<sm::NavigateForward>() != nullptr) return "forward";
  if (message.get_if<sm::CancelForceResync>() != nullptr) return "cancel resync";
  if (message.get_if<sm::ConfirmForceResync>() != nullptr) return "confirm resync";
  return std::to_string(message.index());
}

// Flattens a message to one short text, so that a test can compare everything a press sent with a
// single equality. Texts and addresses are included where a test checks them. Other kinds show
// their variant index, so expectations such as "popup 0" depend on the order in which the
// alternatives are declared.
std::string said(const AppMessage& message) {
  if (const auto* open = message.get_if<app_message::OpenSignInProvider>()) {
    return "provider " + open->provider + " " + open->base_url;
  }
  if (const auto* auth = message.get_if<app_message::Auth>()) {
    const auto& value = auth->message.value;
    // The full text goes into the result, so the tests see the whole field after an edit and not
    // just the typed character.
    if (const auto* changed = std::get_if<auth_message::EmailChanged>(&value)) return "email " + changed->text;
    if (std::holds_alternative<auth_message::SubmitEmail>(value)) return "submit email";
    if (std::holds_alternative<auth_message::RestoreSession>(value)) return "restore session";
    if (std::holds_alternative<auth_message::CopyEmailLink>(value)) return "copy email link";
    return "auth " + std::to_string(value.index());
  }
  if (const auto* top = message.get_if<app_message::State>()) return "state " + state_name(top->message);
  if (const auto* popup = message.get_if<app_message::SearchPopup>()) {
    return "popup " + std::to_string(popup->message.value.index());
  }
  if (message.get_if<app_message::Noop>() != nullptr) return "noop";
  return "app " + std::to_string(message.index());
}

// Reads what the simulator has collected since the last read. The tests call it after each step
// and expect that step's messages alone, so a step that sends something must be read, or cleared
// with take_messages, before the next expectation.
std::vector<std::string> sent(toolkit::testing::Simulator& sim) {
  std::vector<std::string> out;
  for (const auto& message : sim.messages<AppMessage>()) out.push_back(said(message));
  return out;
}

using Said = std::vector<std::string>;

ImageHandle logo() {
  const auto bytes = resources::app_icon_png();
  // The resource's bytes are viewed as std::uint8_t to suit the vector that from_bytes takes. Both
  // ends of the range come from the same data pointer, so the copy covers exactly size() bytes.
  return ImageHandle::from_bytes(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                           reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()));
}

// Serves as the address in the awaiting-user state and as the text expected from the provider
// buttons, so a button that dropped or rebuilt the address would fail the comparison.
constexpr const char* kSignInUrl = "https://auth.example.com/device?user_code=WXYZ";

// Holds an application state and a simulator over its view. The order is: set fields on app, call
// build, then read or press. The simulator is declared last and so is destroyed first, while the
// app and clock still exist.
struct ViewFixture {
  NativeApp app;
  // A fixed time, so what is drawn doesn't depend on when the tests run. The app keeps a pointer
  // to this member, so a fixture has to stay where it was constructed.
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};
  std::unique_ptr<toolkit::testing::Simulator> sim;

  ViewFixture() {
    // The fonts have to be registered before a simulator is built, because build names Figtree as
    // its font and the positions the tests press come from the laid-out text.
    toolkit::test::register_bundled_fonts();
    app.clock = &clock;
    app.app_icon = logo();
    // These match the default size of build. Passing another size to build changes the simulator
    // alone and leaves the layout's window size at 1200 by 700.
    app.layout.window_width = 1200;
    app.layout.window_height = 700;
  }
  void sign_in_page() { app.auth.state = auth_state::AwaitingUser{kSignInUrl, "WXYZ"}; }
  // Signed in to "Acme", with the search pop-up and every layer closed.
  void signed_in() {
    app.auth.state = auth_state::Authenticated{"refresh", "access"};
    auto& state = app.app_state;
    op_schema::Organization acme;
    acme.id = "o1";
    acme.name = "Acme";
    // The record's id and current_org_id must agree, since the title bar finds the workspace name
    // by that id. Tests that add a history file it under the same "o1".
    state.organizations = {acme};
    state.current_org_id = "o1";
    // The profile's name, as the sign-in's profile fetch leaves it.
    app.note_state.user_name = "Ada Lovelace";
  }
  toolkit::testing::Simulator& build(Size size = {1200, 700}) {
    // The view is made from the app as it is now, so a later change to app shows only after
    // another build. The old simulator is destroyed here, which leaves references from an earlier
    // build dangling and drops its messages, focus and clipboard.
    sim = std::make_unique<toolkit::testing::Simulator>(view(app), size, Font{"Figtree"});
    return *sim;
  }
  // Dereferences the simulator, so build must have run first.
  app_test::Drawn drawn() { return app_test::drawn(*sim); }
};


// ---- The screens ----

TEST(TopLevelScreens, EachSignInStateShowsItsScreenWithItsTexts) {
  // The absent texts matter as much as the shown ones: they catch a state that draws its own
  // screen together with another one.
  struct Case {
    const char* name;
    state::AuthState auth;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  // The error text mixes an address, a dash and quotation marks to show that it reaches the screen
  // unchanged, with no escaping or shortening.
  const Case cases[] = {
      {"idle: loading", auth_state::Idle{}, {"Loading…"}, {"Welcome to Varlo", "Unable to connect"}},
      {"awaiting the user: signing in",
       auth_state::AwaitingUser{kSignInUrl, "WXYZ"},
       {"Welcome to Varlo", "Sign in to continue.", "Continue with Google", "Continue with Apple", "or", "Continue",
        "name@example.com", "Waiting for authentication…"},
       {"Loading…", "Sending…", "Check your inbox"}},
      {"an error: the connection screen",
       auth_state::Error{"Connection refused (127.0.0.1:8080) — \"retry\" later"},
       {"Unable to connect", "Connection refused (127.0.0.1:8080) — \"retry\" later", "Try again"},
       {"Loading…", "Welcome to Varlo"}},
  };
  for (const auto& c : cases) {
    ViewFixture f;
    f.app.auth.state = c.auth;
    f.build();
    const auto drawn = f.drawn();
    for (const auto& text : c.shown) EXPECT_TRUE(drawn.has(text)) << c.name << ": " << text;
    for (const auto& text : c.absent) EXPECT_FALSE(drawn.has(text)) << c.name << ": " << text;
  }
  // A fixture left as constructed has no sign-in under way and shows the loading screen. Comparing
  // the complete list of texts, not just looking for one, rules out extras that the table above
  // doesn't name.
  ViewFixture loading;
  loading.build();
  EXPECT_EQ(loading.drawn().contents(), std::vector<std::string>{"Loading…"}) << "the loading screen holds one text";
}

TEST(TopLevelScreens, ProviderButtonsCarryTheSignInAddressAndTheirProvider) {
  ViewFixture f;
  f.sign_in_page();
  auto& sim = f.build();
  const auto drawn = f.drawn();
  // Nothing applies the messages to the app, so the page stays as built and both buttons can be
  // pressed in the same simulator.
  sim.click(on(*drawn.find("Continue with Google")));
  EXPECT_EQ(sent(sim), Said{std::string("provider google ") + kSignInUrl});
  sim.click(on(*drawn.find("Continue with Apple")));
  EXPECT_EQ(sent(sim), Said{std::string("provider apple ") + kSignInUrl});
}

TEST(TopLevelScreens, ContinueTakesPressesOnlyForAnAddressThatIsNotBlankButReturnAlwaysSubmits) {
  struct Case {
    const char* name;
    std::string email;
    bool enabled;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"spaces only", "   ", false},
      {"a tab and a line feed", "\t\n", false},
      {"an address", "ada@example.com", true},
      {"an address between spaces", "  ada@example.com ", true},
  };
  for (const auto& c : cases) {
    // The rule is checked directly as well as through the drawn button. The second argument says
    // that a request is under way, and it refuses even a good address.
    EXPECT_EQ(ui::main_view::can_submit_email(c.email, false), c.enabled) << c.name;
    EXPECT_FALSE(ui::main_view::can_submit_email(c.email, true)) << c.name << ": while a request is under way";

    ViewFixture f;
    f.sign_in_page();
    f.app.auth.email = c.email;
    auto& sim = f.build();
    const auto drawn = f.drawn();
    // The lookup matches the whole text, so this finds the submit button's label and not "Continue
    // with Google".
    const auto submit = drawn.find("Continue");
    ASSERT_TRUE(submit.has_value()) << c.name;
    // The button's ground: #1F2937, at half opacity while it takes no press.
    const std::string ground = c.enabled ? "#1f2937ff" : "#1f293780";
    // Quads are compared as text: the kind, a width of 300 and the colour, with the height left
    // open. The alpha of the disabled ground is half of 255, 127.5, rounded to 128, which is 80 in
    // hexadecimal.
    EXPECT_TRUE(std::ranges::any_of(drawn.quads, [&](const std::string& quad) {
      return quad.starts_with("quad ") && quad.find(" 300x") != std::string::npos &&
             quad.find(ground) != std::string::npos;
    })) << c.name;
    sim.click(on(*submit));
    EXPECT_EQ(sent(sim), c.enabled ? Said{"submit email"} : Said{}) << c.name;

    // The field lies 8 above the button (whose label sits 12 inside it).
    sim.click({submit->at.x, submit->at.y - 12 - 8 - 20});
    (void)sim.take_messages();
    // Return goes to the field that the press above focused, and that press's own messages were
    // cleared so that they don't count here. With a label at y 400, the button starts at 388, the
    // field ends at 380 and the press lands at 360, inside the field.
    sim.key_press(keyboard::Key{keyboard::Named::Enter});
    EXPECT_EQ(sent(sim), Said{"submit email"}) << c.name << ": Return";
    // The press may have put the cursor anywhere in the text. End moves it behind the last
    // character, so the typed letter is appended and the expected text is simply the address plus
    // "x".
    sim.key_press(keyboard::Key{keyboard::Named::End});
    sim.key_press(keyboard::Key{std::string{"x"}}, {}, std::string{"x"});
    EXPECT_EQ(sent(sim), Said{"email " + c.email + "x"}) << c.name << ": an edit sends the whole text";
  }
}

TEST(TopLevelScreens, SendingReadsOnTheButtonAndTakesNoPressWhateverTheAddress) {
  // This test makes its screen straight from a form, without the fixture, so it has to register
  // the fonts itself.
  toolkit::test::register_bundled_fonts();
  ui::main_view::SignInForm form;
  form.sign_in_url = kSignInUrl;
  // The address is one that could be submitted, so the sending flag alone must account for the
  // missing press.
  form.email_input = "ada@example.com";
  form.email_sending = true;
  toolkit::testing::Simulator sim(ui::main_view::sign_in_screen(form, std::nullopt), {900, 720}, Font{"Figtree"});
  const auto drawn = app_test::drawn(sim);
  EXPECT_FALSE(drawn.has("Continue"));
  const auto sending = drawn.find("Sending…");
  ASSERT_TRUE(sending.has_value());
  sim.click(on(*sending));
  EXPECT_EQ(sent(sim), Said{});
}

TEST(TopLevelScreens, LinkSentNoteReplacesTheFormTheErrorAndTheWaitingLine) {
  ViewFixture f;
  f.sign_in_page();
  f.app.auth.email = "ada@example.com";
  f.app.auth.email_error = "Could not open browser";
  f.build();
  auto drawn = f.drawn();
  const auto error = drawn.find("Could not open browser");
  // Finding the error in the first build gives the later absence its meaning: the text was drawn
  // until the link was sent.
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->color, "#dc2626ff") << "red";
  // y grows downwards, so a greater value means lower on the page.
  EXPECT_GT(error->at.y, drawn.find("Continue")->at.y) << "under the form";
  EXPECT_LT(error->at.y, drawn.find("Waiting for authentication…")->at.y);

  // The address and the error stay set in the app. Their disappearance below therefore comes from
  // the view's choice and not from cleared state.
  f.app.auth.email_link_opened = true;
  f.build();
  drawn = f.drawn();
  EXPECT_TRUE(drawn.has("Check your inbox"));
  EXPECT_TRUE(drawn.has("Complete sign-in in the browser window that just opened."));
  // Whole texts are compared, so "Continue" can be gone while "Continue with Google" is still
  // drawn.
  for (const char* gone : {"Continue", "ada@example.com", "Could not open browser", "Waiting for authentication…"}) {
    EXPECT_FALSE(drawn.has(gone)) << gone;
  }
  EXPECT_TRUE(drawn.has("Continue with Google")) << "the providers stay";
}

TEST(TopLevelScreens, ALinkNoBrowserOpenedShowsUnderTheErrorToSelectOrCopy) {
  const std::string link = "http://127.0.0.1:8080/device?provider=email&email=ada%40example.com";
  ViewFixture f;
  f.sign_in_page();
  f.app.auth.email = "ada@example.com";
  f.app.auth.email_error = "Could not open browser";
  f.build();
  // The error is already set at this point, which shows that the kept link brings the row and not
  // the error.
  EXPECT_FALSE(f.drawn().has("Copy")) << "no link kept: no row for it";

  f.app.auth.unopened_email_link = link;
  auto& sim = f.build();
  auto drawn = f.drawn();
  const auto error = drawn.find("Could not open browser");
  const auto shown = drawn.find(link);
  const auto copy = drawn.find("Copy");
  ASSERT_TRUE(error && shown && copy);
  EXPECT_GT(shown->at.y, error->at.y) << "under the error";
  EXPECT_LT(shown->at.y, drawn.find("Waiting for authentication…")->at.y);
  EXPECT_GT(copy->at.x, shown->at.x) << "beside the link";
  // The two texts needn't share an exact top edge, so a difference of less than 4 counts as the
  // same line.
  EXPECT_LT(std::abs(copy->at.y - shown->at.y), 4.0f) << "on its line";

  sim.click(on(*copy));
  EXPECT_EQ(sent(sim), Said{"copy email link"});

  // The link takes no edits, but it can be selected and copied with the keys.
  sim.click(on(*shown));
  constexpr keyboard::Modifiers ctrl{.logo = true};
  // The modifier state is announced as its own event and also passed with the key presses, so a
  // control that tracks the state and one that reads it from the key both see it held. The "a"
  // then selects the whole link and the "c" copies it.
  sim.send(keyboard::Event{keyboard::ModifiersChanged{ctrl}});
  sim.key_press(std::string{"a"}, ctrl);
  sim.key_press(std::string{"c"}, ctrl);
  // The modifier is released first, so the "x" that follows is plain typing. In an editable field
  // it would replace the selection and send an edit.
  sim.send(keyboard::Event{keyboard::ModifiersChanged{{}}});
  sim.key_press(std::string{"x"}, {}, "x");
  // The clipboard must hold the entire link, which shows that the selection covered all of it and
  // not just the part around the press.
  EXPECT_EQ(sim.clipboard().read(Clipboard::Kind::Standard), link);
  EXPECT_EQ(sent(sim), Said{}) << "no edit sent";

  f.app.auth.email_link_copied = true;
  // This replaces the simulator that sim refers to, so from here on the test goes through the
  // fixture.
  f.build();
  drawn = f.drawn();
  EXPECT_TRUE(drawn.has("Copied"));
  EXPECT_FALSE(drawn.has("Copy"));
  EXPECT_TRUE(drawn.has(link));
}

TEST(TopLevelScreens, TryAgainAsksForTheStoredSessionAgain) {
  ViewFixture f;
  f.app.auth.state = auth_state::Error{"Sign-in timed out"};
  auto& sim = f.build();
  const auto drawn = f.drawn();
  const auto title = drawn.find("Unable to connect");
  const auto message = drawn.find("Sign-in timed out");
  const auto retry = drawn.find("Try again");
  ASSERT_TRUE(title && message && retry);
  EXPECT_LT(title->at.y, message->at.y);
  EXPECT_LT(message->at.y, retry->at.y);
  // Pressing the message first shows that the screen as a whole isn't a retry control and that the
  // answer comes from the button.
  sim.click(on(*message));
  EXPECT_EQ(sent(sim), Said{});
  sim.click(on(*retry));
  EXPECT_EQ(sent(sim), Said{"restore session"});
}

// ---- The main window ----

TEST(TopLevelMainWindow, BackAndForwardAreOfferedByTheCurrentWorkspacesHistory) {
  // Which place the history holds doesn't matter here: the title bar's offers are checked against
  // the lists having entries.
  const state::NavigationLocation somewhere = state::view::MyDocuments{};
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::optional<std::pair<std::string, state::NavigationHistory>> entry;
    bool back;
    bool forward;
  };
  // Fills the two lists with the given numbers of equal entries, so history(2, 0) has two places
  // to go back to and none to go forward to.
  const auto history = [&](std::size_t back, std::size_t forward) {
    state::NavigationHistory h;
    h.back.assign(back, somewhere);
    h.forward.assign(forward, somewhere);
    h.current = somewhere;
    return h;
  };
  // Having a history isn't enough: it must be filed under the current workspace, and the list for
  // that direction must have entries. With no current workspace the lookup uses the empty id, so
  // an entry filed under "" still offers back.
  const Case cases[] = {
      {"no entry", "o1", std::nullopt, false, false},
      {"empty lists", "o1", std::pair{std::string("o1"), history(0, 0)}, false, false},
      {"back only", "o1", std::pair{std::string("o1"), history(2, 0)}, true, false},
      {"forward only", "o1", std::pair{std::string("o1"), history(0, 1)}, false, true},
      {"both", "o1", std::pair{std::string("o1"), history(1, 1)}, true, true},
      {"another workspace's history", "o1", std::pair{std::string("o2"), history(1, 1)}, false, false},
      {"no current workspace reads the empty id", std::nullopt, std::pair{std::string(""), history(1, 0)}, true,
       false},
  };
  for (const auto& c : cases) {
    NativeApp app;
    app.app_state.current_org_id = c.current;
    if (c.entry) app.app_state.navigation_histories.emplace(c.entry->first, c.entry->second);
    // The inputs are computed from the state alone, so no view, font or clock is needed.
    const auto inputs = title_bar_inputs(app);
    EXPECT_EQ(inputs.back.has_value(), c.back) << c.name;
    EXPECT_EQ(inputs.forward.has_value(), c.forward) << c.name;
    // An input holds the message its button will send, and an empty one means the button isn't
    // offered. The message is read only when present, as dereferencing an empty optional is
    // undefined.
    if (inputs.back) {
      EXPECT_EQ(said(*inputs.back), "state back") << c.name;
    }
    if (inputs.forward) {
      EXPECT_EQ(said(*inputs.forward), "state forward") << c.name;
    }
  }
}

TEST(TopLevelMainWindow, WorkspaceNameIsTheFirstRecordWithTheCurrentId) {
  const auto organization = [](std::string id, std::string name) {
    op_schema::Organization o;
    o.id = std::move(id);
    o.name = std::move(name);
    return o;
  };
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::optional<std::string> expected;
  };
  // A missing name and an empty name are different results: "o9" gives no value, while "o3" gives
  // a value that is the empty string.
  const Case cases[] = {
      {"the matching record", "o2", "Globex"},
      {"the first of two with the id", "o1", "Acme"},
      {"an id no record has", "o9", std::nullopt},
      {"no current workspace", std::nullopt, std::nullopt},
      {"an empty name is a name", "o3", ""},
  };
  for (const auto& c : cases) {
    NativeApp app;
    // Two records share "o1" with different names, so taking the last match would give "Acme
    // again" and fail.
    app.app_state.organizations = {organization("o1", "Acme"), organization("o2", "Globex"),
                                   organization("o1", "Acme again"), organization("o3", "")};
    app.app_state.current_org_id = c.current;
    const auto name = title_bar_inputs(app).workspace_name;
    // Presence is compared first, and the texts only when both sides have one, so a mismatch is
    // reported without dereferencing an empty optional.
    EXPECT_EQ(name.has_value(), c.expected.has_value()) << c.name;
    if (name && c.expected) {
      EXPECT_EQ(*name, *c.expected) << c.name;
    }
  }
}

TEST(TopLevelMainWindow, TitleBarSendsBackOnlyWhenOfferedAndOpensTheSearchOfTheNamedWorkspace) {
  ViewFixture f;
  f.signed_in();
  state::NavigationHistory history;
  // Only the back list gets an entry, so one of the two title bar buttons must answer and the
  // other must not.
  history.back.push_back(state::view::MyDocuments{});
  f.app.app_state.navigation_histories.emplace("o1", history);
  auto& sim = f.build();
  const auto drawn = f.drawn();
  std::vector<Rectangle> chevrons;
  for (const auto& icon : drawn.icons_of(16)) {
    // Other icons of the same size may lie further down the window, so only those starting less
    // than 44 from the top are kept. The presses below take the first as back and the second as
    // forward.
    if (icon.y < 44) chevrons.push_back(icon);
  }
  ASSERT_EQ(chevrons.size(), 2u);
  sim.click(app_test::centre(chevrons[0]));
  EXPECT_EQ(sent(sim), Said{"state back"});
  sim.click(app_test::centre(chevrons[1]));
  EXPECT_EQ(sent(sim), Said{}) << "forward is inert without a forward list";
  // The workspace name is part of the entry's text, so finding it also shows that the name from
  // the state reached the title bar.
  const auto entry = drawn.find("Search within Acme (Ctrl+P)");
  ASSERT_TRUE(entry.has_value());
  sim.click(on(*entry));
  EXPECT_EQ(sent(sim), Said{"popup 0"});
}

TEST(TopLevelMainWindow, SearchPopupLayerIsBuiltOnlyWhileOpen) {
  ViewFixture f;
  f.signed_in();
  f.build();
  EXPECT_FALSE(f.drawn().has("Search..."));
  f.app.search_popup.open = true;
  auto& sim = f.build();
  EXPECT_TRUE(f.drawn().has("Search..."));
  // A point near the window's corner, well away from the card in the middle, so the press lands on
  // the backdrop.
  sim.click({3, 3});
  EXPECT_EQ(sent(sim), Said{"popup 1"}) << "its backdrop closes it";
}

TEST(TopLevelMainWindow, ForceResyncLiesAboveThePopupAndItsBackdropSendsOnlyTheCancel) {
  ViewFixture f;
  f.signed_in();
  f.app.search_popup.open = true;
  f.app.layout.force_resync_confirm = true;
  auto& sim = f.build();
  const auto drawn = f.drawn();
  // The texts are listed in drawing order, and later ones lie on top. They are kept in one vector
  // because the iterators found in it are compared with each other below.
  const auto contents = drawn.contents();
  const auto popup_at = std::ranges::find(contents, "Search...");
  const auto card_at = std::ranges::find(contents, "Force Resync?");
  ASSERT_NE(popup_at, contents.end());
  ASSERT_NE(card_at, contents.end());
  EXPECT_LT(popup_at, card_at) << "the card is drawn after the pop-up";

  // The pop-up's backdrop lies under this same point and would answer with "popup 1". A single
  // cancel shows that the upper layer took the press and passed nothing down.
  sim.click({3, 3});
  EXPECT_EQ(sent(sim), Said{"state cancel resync"}) << "the backdrop";
  sim.click(on(*drawn.find("Force Resync?")));
  EXPECT_EQ(sent(sim), Said{}) << "the card's own text";
  sim.wheel(0, -120);
  EXPECT_EQ(sent(sim), Said{}) << "nothing beneath scrolls";
  // The earlier cancel was collected but never applied to the app, so the card is still there to
  // press.
  sim.click(on(*drawn.find("Cancel")));
  EXPECT_EQ(sent(sim), Said{"state cancel resync"});
  sim.click(on(*drawn.find("Reset & Resync")));
  EXPECT_EQ(sent(sim), Said{"state confirm resync"});
}

TEST(TopLevelMainWindow, FirstRunOverlayShowsTheSwitcherTheFormOrTheBackgroundAlone) {
  struct Case {
    const char* name;
    std::function<void(state::AppState&)> set;
    std::optional<std::string> card;  // none: the window background alone covers the window; "": no overlay
  };
  // Opens the switcher with one workspace. Cases combine it with other flags to show which card
  // wins.
  const auto switcher = [](state::AppState& s) {
    s.workspace_switcher.emplace();
    s.workspace_switcher->entries = {{"o1", "Acme", "acme", "owner"}};
  };
  // When the switcher and the creation form are both open, the switcher is drawn. The last two
  // cases show that a missing current workspace brings the cover even without show_ftue, and that
  // a signed-in state left alone has none. The form's "Loading..." has three full stops, unlike
  // the single ellipsis character of the loading screen.
  const Case cases[] = {
      {"the switcher", [&](state::AppState& s) { s.show_ftue = true; switcher(s); }, "Select or Create Workspace"},
      {"the switcher before the form",
       [&](state::AppState& s) { s.show_ftue = true; switcher(s); s.workspace_creation_open = true; },
       "Select or Create Workspace"},
      {"the creation form", [](state::AppState& s) { s.show_ftue = true; s.workspace_creation_open = true; },
       "Loading..."},
      {"neither", [](state::AppState& s) { s.show_ftue = true; }, std::nullopt},
      {"no current workspace", [](state::AppState& s) { s.current_org_id.reset(); }, std::nullopt},
      {"no overlay", [](state::AppState&) {}, ""},
  };
  const Color background = ui::ViewColors::light().window_background;
  // A press on the sidebar's "My space" reaches the main window unless something covers it.
  ViewFixture bare;
  bare.signed_in();
  // The button's place is taken from an uncovered window, since it may not be drawn under an
  // overlay. The size must equal the one used in the loop, or the presses would land elsewhere.
  bare.build({900, 600});
  const auto my_space = bare.drawn().find("My space");
  ASSERT_TRUE(my_space.has_value());
  for (const auto& c : cases) {
    ViewFixture f;
    f.signed_in();
    c.set(f.app.app_state);
    auto& sim = f.build({900, 600});
    const auto image = sim.render();
    std::size_t off_background = 0;
    const auto& p = image.pixels;
    // Four bytes make one pixel. The three colour channels are compared and the fourth is skipped,
    // and the bound of i + 3 keeps the reads inside the buffer.
    for (std::size_t i = 0; i + 3 < p.size(); i += 4) {
      // The theme's channels run from 0 to 1 and the image's from 0 to 255, so they are scaled and
      // rounded first. Without rounding, a channel that falls between two whole numbers could
      // never match.
      if (p[i] != std::lround(background.r * 255) || p[i + 1] != std::lround(background.g * 255) ||
          p[i + 2] != std::lround(background.b * 255)) {
        ++off_background;
      }
    }
    // No value means the bare background and a non-empty text means a card, and both cover the
    // window. Only the empty string stands for no overlay.
    const bool covered = !c.card || !c.card->empty();
    if (!c.card) {
      EXPECT_EQ(off_background, 0u) << c.name << ": the background alone";
    } else {
      EXPECT_GT(off_background, 0u) << c.name;
      if (!c.card->empty()) {
        EXPECT_TRUE(f.drawn().has(*c.card)) << c.name;
      }
    }
    sim.click(on(*my_space));
    if (covered) {
      EXPECT_EQ(sent(sim), Said{}) << c.name << ": the cover takes the press";
    } else {
      // Which message the sidebar sends isn't fixed here. That it sends anything shows the press
      // got through, and so that the silence in the covered cases is the cover's doing.
      EXPECT_FALSE(sent(sim).empty()) << c.name << ": the sidebar answers";
    }
  }
}

TEST(TopLevelMainWindow, EachFrameLogsTheSignedInStateAtDebugLevel) {
  ViewFixture f;
  f.signed_in();
  f.app.app_state.show_ftue = true;
  {
    // The capture has to exist before the view is made, because the line is logged while view
    // runs. Its own scope ends it before the next capture starts, so lines from different calls
    // don't mix.
    base::LogCapture capture("app::native_app=debug");
    (void)view(f.app);
    EXPECT_TRUE(capture.contains("DEBUG app::native_app: [RELOGIN] view() — Authenticated, show_ftue=true, "
                                 "current_org_id=Some(\"o1\"), ws_switcher=false, org_count=1"))
        << ::testing::PrintToString(capture.lines());
  }
  f.app.app_state.current_org_id.reset();
  // An empty switcher is enough: the log reports whether one exists, not what it lists. The
  // organization count stays at 1 because clearing the current id doesn't remove the record.
  f.app.app_state.workspace_switcher.emplace();
  {
    base::LogCapture capture("app::native_app=debug");
    (void)view(f.app);
    EXPECT_TRUE(capture.contains("DEBUG app::native_app: [RELOGIN] view() — Authenticated, show_ftue=true, "
                                 "current_org_id=None, ws_switcher=true, org_count=1"))
        << ::testing::PrintToString(capture.lines());
  }
  // At info level the debug line must be dropped, and nothing else may appear either, so making
  // the view has to be silent at this level.
  base::LogCapture quiet("app::native_app=info");
  (void)view(f.app);
  EXPECT_TRUE(quiet.lines().empty());
}

// ---- Reference images ----

TEST(TopLevelReference, ScreensAndLayersMatchTheirReferenceImages) {
  struct Scene {
    const char* name;
    Size size;
    std::function<void(ViewFixture&)> set;
  };
  // A scene's setting function runs on a fresh fixture, so it states just what differs from the
  // default. "loading" needs nothing, and no scene depends on one before it.
  const Scene scenes[] = {
      {"loading", {900, 720}, [](ViewFixture&) {}},
      {"sign_in", {900, 720}, [](ViewFixture& f) {
         f.sign_in_page();
         f.app.auth.email = "ada@example";
         f.app.auth.email_error = "Could not open browser";
       }},
      {"sign_in_link_sent", {900, 720}, [](ViewFixture& f) {
         f.sign_in_page();
         f.app.auth.email_link_opened = true;
       }},
      {"connection_error", {900, 720}, [](ViewFixture& f) {
         f.app.auth.state = auth_state::Error{"Could not reach the server. Check your connection and try again."};
       }},
      {"search_popup", {1200, 700}, [](ViewFixture& f) {
         f.signed_in();
         f.app.search_popup.open = true;
       }},
      {"force_resync", {1200, 700}, [](ViewFixture& f) {
         f.signed_in();
         f.app.layout.force_resync_confirm = true;
       }},
      {"first_run", {1200, 700}, [](ViewFixture& f) {
         f.signed_in();
         f.app.app_state.show_ftue = true;
         auto& switcher = f.app.app_state.workspace_switcher.emplace();
         switcher.entries = {{"o1", "Acme", "acme", "owner"}, {"o2", "Globex", "globex", "member"}};
         switcher.current_org_id = "o1";
       }},
  };
  for (const bool dark : {false, true}) {
    // Set before the fixtures are made, so that the views are built under this appearance. It
    // follows the same flag as the simulator's theme below, and the two must agree for the picture
    // to be in one scheme throughout.
    const app_test::Appearance appearance{dark};
    for (const auto& scene : scenes) {
      ViewFixture f;
      scene.set(f);
      auto& sim = f.build(scene.size);
      sim.set_theme(dark ? Theme::dark() : Theme::light());
      // The file name joins the scene and the scheme, for example "top_level_sign_in_dark.png".
      // Seven scenes in two schemes need fourteen images, and renaming a scene means renaming its
      // two files.
      toolkit::test::expect_matches_reference(sim.render(),
                                     std::string{"top_level_"} + scene.name + (dark ? "_dark" : "_light") + ".png",
                                     "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::native_app
