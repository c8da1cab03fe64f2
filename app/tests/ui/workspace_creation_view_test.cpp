// The workspace creation form drawn from form states: "Loading..." without a state, the title, back button, body
// and footer of each step, the error line, the messages of every control with their payloads, and reference images
// of the steps in both appearances.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "state/state_message.hpp"
#include "state/workspace_creation_form.hpp"
#include "support/appearance_scope.hpp"
#include "support/drawn_calls.hpp"
#include "toolkit/testing.hpp"
#include "ui/main_view/workspace_creation.hpp"

namespace app::ui::main_view {
namespace {

using namespace toolkit;
using app_test::Appearance;
using app_test::drawn;
using app_test::on;
using state::WorkspaceCreationForm;
using state::WorkspaceCreationMessage;
using toolkit::testing::Simulator;
namespace wcm = state::creation_message;

// Wide enough for the 500 wide card plus 30 on each side.
constexpr Size kCreationWindow{560, 480};

// Fills the name, the invites and the email whatever the step, so a step that drew another step's
// fields would show extra texts. The error is left unset; tests that need one set it themselves.
WorkspaceCreationForm form_at(std::uint8_t step) {
  WorkspaceCreationForm form;
  form.step = step;
  form.name_input = "Acme";
  form.invites = {"ann@x.org", "bob@x.org", "cy@x.org"};
  form.email_input = "dee@x.org";
  return form;
}

// The view is built once from the given form. Messages are collected but not applied to the form,
// so what is drawn stays the same after clicks and key presses.
Simulator creation_sim(const std::optional<WorkspaceCreationForm>& form) {
  return Simulator{workspace_creation(form), kCreationWindow, test::font()};
}

// Unwraps each state message to the creation message inside it. One of another kind fails the test
// with its index and is skipped, so the rest can still be compared.
std::vector<WorkspaceCreationMessage> creation_messages(Simulator& sim) {
  std::vector<WorkspaceCreationMessage> out;
  for (auto& message : sim.messages<state::StateMessage>()) {
    const auto* creation = message.get_if<state::state_message::WorkspaceCreationMessage>();
    EXPECT_NE(creation, nullptr) << "state message " << message.index();
    if (creation != nullptr) out.push_back(creation->message);
  }
  return out;
}

class WorkspaceCreationView : public ::testing::Test {
 protected:
  // Runs before each test, so the fonts are registered before a simulator lays out any text.
  void SetUp() override { test::register_bundled_fonts(); }
};

TEST_F(WorkspaceCreationView, WithoutAFormStateOnlyLoadingShows) {
  auto sim = creation_sim(std::nullopt);
  const auto d = drawn(sim);
  EXPECT_EQ(d.contents(), std::vector<std::string>{"Loading..."});
  EXPECT_EQ(sim.layout().bounds.width, 500);
  // No shadow under the waiting card.
  ASSERT_FALSE(d.quads.empty());
  // The first quad drawn is the card itself. The check above it ends the test when nothing was
  // drawn, since front() on an empty list is undefined.
  EXPECT_EQ(d.quads.front().find("shadow"), std::string::npos) << d.quads.front();
  sim.click(on(*d.find("Loading...")));
  EXPECT_TRUE(creation_messages(sim).empty());
}

// Each step's texts in drawing order: the header (back button, title, close), the body, the error line, the footer.
TEST_F(WorkspaceCreationView, EachStepHasItsTitleBodyAndFooter) {
  struct Case {
    std::uint8_t step;
    bool with_error;
    std::vector<std::string> texts;
  };
  const std::string error = "Workspace name must be at least 2 characters";
  // The first "✕" closes the form; on the members step each address is followed by one of its own.
  // "← Back" is expected on that step alone, which in turn has no footer button. On the name step
  // the error comes before "Create".
  const std::vector<Case> cases{
      {WorkspaceCreationForm::kNameStep, false, {"Create workspace", "✕", "Workspace name", "Acme", "Create"}},
      {WorkspaceCreationForm::kNameStep, true, {"Create workspace", "✕", "Workspace name", "Acme", error, "Create"}},
      {WorkspaceCreationForm::kMembersStep,
       false,
       {"← Back", "Add members", "✕", "Add members by email", "dee@x.org", "ann@x.org", "✕", "bob@x.org", "✕",
        "cy@x.org", "✕"}},
      {WorkspaceCreationForm::kConfirmStep,
       false,
       {"Confirming...", "✕", "Creating workspace...", "Please wait while we set things up."}},
      {WorkspaceCreationForm::kConfirmStep,
       true,
       {"Confirming...", "✕", "Creating workspace...", "Please wait while we set things up.", error}},
  };
  for (const auto& c : cases) {
    auto form = form_at(c.step);
    // The view shows whatever error the form holds without judging it: "Acme" is long enough, yet
    // the message about 2 characters is still drawn.
    if (c.with_error) form.error = error;
    auto sim = creation_sim(form);
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(), c.texts) << int{c.step} << " " << c.with_error;
    if (c.with_error) {
      EXPECT_EQ(d.find(error)->color, "#e53333ff");
    }
  }
  // Empty inputs show their placeholders.
  auto empty = form_at(WorkspaceCreationForm::kNameStep);
  // The placeholder is only expected once the value is gone; with "Acme" in place it does not
  // appear among the step's texts.
  empty.name_input.clear();
  auto sim = creation_sim(empty);
  EXPECT_TRUE(drawn(sim).has("Team Varlo"));
}

TEST_F(WorkspaceCreationView, HeaderAndFooterButtonsSendTheirMessages) {
  struct Case {
    std::uint8_t step;
    const char* press;
    WorkspaceCreationMessage sent;
  };
  // Close is pressed on the name and confirmation steps, where only one "✕" is drawn. On the
  // members step the same sign also stands in every row, so looking it up by text would be
  // ambiguous.
  for (const auto& c : std::vector<Case>{{WorkspaceCreationForm::kNameStep, "✕", wcm::Close{}},
                                         {WorkspaceCreationForm::kNameStep, "Create", wcm::Submit{}},
                                         {WorkspaceCreationForm::kMembersStep, "← Back", wcm::Back{}},
                                         {WorkspaceCreationForm::kConfirmStep, "✕", wcm::Close{}}}) {
    // A new simulator for each case keeps the messages of one press out of the next comparison.
    auto sim = creation_sim(form_at(c.step));
    sim.click(on(*drawn(sim).find(c.press)));
    EXPECT_EQ(creation_messages(sim), std::vector<WorkspaceCreationMessage>{c.sent}) << c.press;
  }
  // Nothing else on the confirmation step reacts.
  auto sim = creation_sim(form_at(WorkspaceCreationForm::kConfirmStep));
  sim.click(on(*drawn(sim).find("Creating workspace...")));
  EXPECT_TRUE(creation_messages(sim).empty());
}

// The name input sends every edit and nothing on Enter; the member input sends every edit and its value on Enter.
TEST_F(WorkspaceCreationView, InputsSendEditsAndTheMemberInputAddsOnEnter) {
  {
    auto sim = creation_sim(form_at(WorkspaceCreationForm::kNameStep));
    sim.click(on(*drawn(sim).find("Acme")));
    // The click focuses the input but puts the caret wherever it landed. End moves it behind the
    // last letter, so typing "s" gives "Acmes" and not a letter somewhere inside.
    sim.key_press(keyboard::Named::End);
    sim.key_press(std::string{"s"}, {}, "s");
    sim.key_press(keyboard::Named::Enter);
    EXPECT_EQ(creation_messages(sim), std::vector<WorkspaceCreationMessage>{wcm::SetName{"Acmes"}});
  }
  auto sim = creation_sim(form_at(WorkspaceCreationForm::kMembersStep));
  sim.click(on(*drawn(sim).find("dee@x.org")));
  sim.key_press(keyboard::Named::End);
  sim.key_press(std::string{"m"}, {}, "m");
  sim.key_press(keyboard::Named::Enter);
  EXPECT_EQ(creation_messages(sim),
            (std::vector<WorkspaceCreationMessage>{wcm::SetInviteEmail{"dee@x.orgm"}, wcm::AddInvite{"dee@x.org"}}))
      << "Enter carries the value the form holds, which the next frame brings up to date";
}

TEST_F(WorkspaceCreationView, EachMemberRowRemovesItsOwnAddress) {
  auto sim = creation_sim(form_at(WorkspaceCreationForm::kMembersStep));
  const auto d = drawn(sim);
  std::vector<app_test::DrawnText> crosses;
  for (const auto& t : d.texts) {
    // The header's close sign has the same text, so the colour tells them apart: only the crosses
    // in the member rows use this red.
    if (t.content == "✕" && t.color == "#b23333ff") crosses.push_back(t);
  }
  // Stops the test if a cross is missing, because the rows are indexed directly below.
  ASSERT_EQ(crosses.size(), 3u);
  // Clicked out of order, so the messages must name bob, ann, then cy. The rows stay where they
  // were drawn because no removal reaches the form, and the positions found earlier remain valid.
  for (const std::size_t row : {1u, 0u, 2u}) sim.click(on(crosses[row]));
  EXPECT_EQ(creation_messages(sim),
            (std::vector<WorkspaceCreationMessage>{wcm::RemoveInvite{"bob@x.org"}, wcm::RemoveInvite{"ann@x.org"},
                                                   wcm::RemoveInvite{"cy@x.org"}}));
  // Each cross is on its address's line, at the right edge.
  for (const auto* address : {"ann@x.org", "bob@x.org", "cy@x.org"}) {
    const auto line = d.find(address);
    // A cross belongs to an address when their heights differ by less than 4; an x above 400 puts
    // it in the right part of the 560 wide window.
    EXPECT_TRUE(std::ranges::any_of(crosses, [&](const auto& c) { return std::abs(c.at.y - line->at.y) < 4 && c.at.x > 400; }))
        << address;
  }
}

TEST_F(WorkspaceCreationView, TheCardTakesItsAppearancesColours) {
  struct Case {
    bool dark;
    const char* card;
  };
  for (const auto& c : std::vector<Case>{{false, "#f7f7f7ff"}, {true, "#18181cff"}}) {
    // Has to exist before the view is built and last until it is drawn, so that both happen in the
    // chosen appearance.
    Appearance appearance{c.dark};
    auto sim = creation_sim(form_at(WorkspaceCreationForm::kNameStep));
    const auto d = drawn(sim);
    ASSERT_FALSE(d.quads.empty());
    // The text lists the fill, the four corner radii and the shadow with its offset and blur. The
    // shadow is the same in both appearances; only the fill differs.
    EXPECT_NE(d.quads.front().find(std::string{c.card} + " radius=12,12,12,12 shadow=#00000040@0,4/20"),
              std::string::npos)
        << d.quads.front();
  }
}

// The card on the window's ground with room for its shadow, as the first-run overlay shows it.
RgbaImage creation_picture(const std::optional<WorkspaceCreationForm>& form, bool dark) {
  // A function and not a single element, because the picture needs the content twice: once to
  // measure it and once to draw it. The 30 at each side leaves 500 of the 560 for the card.
  const auto framed = [&] { return Element{container(workspace_creation(form)).padding(Padding{16, 30, 36, 30})}; };
  // In the application's own face, as the window shows it.
  const float height = Simulator{framed(), {560, 2000}, Font{"Figtree"}}.layout().bounds.height;
  Simulator sim{framed(), {560, height}, Font{"Figtree"}};
  // The theme is set on the simulator separately from the appearance the caller holds, and the two
  // must agree or the picture would mix light and dark.
  sim.set_theme(dark ? Theme::dark() : Theme::light());
  return sim.render();
}

// Puts the images below one another by joining their pixels, which works because the rows are
// stored from top to bottom. All images must be as wide as the first, and the list must not be
// empty.
RgbaImage stacked_forms(const std::vector<RgbaImage>& images) {
  RgbaImage out{images.front().width, 0, {}};
  for (const auto& image : images) {
    out.height += image.height;
    out.pixels.insert(out.pixels.end(), image.pixels.begin(), image.pixels.end());
  }
  return out;
}

// The name step with its error and then empty, the members step, the confirmation, and the waiting card.
TEST_F(WorkspaceCreationView, MatchesItsReferenceImages) {
  for (const bool dark : {false, true}) {
    Appearance appearance{dark};
    auto refused = form_at(WorkspaceCreationForm::kNameStep);
    refused.name_input = "A";
    refused.error = "Workspace name must be at least 2 characters";
    auto empty = form_at(WorkspaceCreationForm::kNameStep);
    empty.name_input.clear();
    // The five pictures are compared as one image, so their order is part of the reference:
    // swapping two of them, or a change in the height of one, shifts everything below it.
    const auto picture = stacked_forms({creation_picture(refused, dark), creation_picture(empty, dark),
                                        creation_picture(form_at(WorkspaceCreationForm::kMembersStep), dark),
                                        creation_picture(form_at(WorkspaceCreationForm::kConfirmStep), dark),
                                        creation_picture(std::nullopt, dark)});
    // One reference per appearance, so the dark pass compares with workspace_creation_dark.png and
    // the light pass with workspace_creation_light.png.
    test::expect_matches_reference(picture, std::string{"workspace_creation_"} + (dark ? "dark" : "light") + ".png",
                                   "app/tests/reference");
  }
}

}  // namespace
}  // namespace app::ui::main_view
