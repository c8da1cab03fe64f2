// The main window's content over a small workspace: the sidebar, its resize handle and the list of a collection,
// or the same with a database row's page, the invite prompt or a dialog over it. Dragging the handle prints the
// widths the content reports, and the gallery takes each as the sidebar's new width, as the application does.
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "fixtures.hpp"
#include "native_app/native_app.hpp"
#include "ui/main_view/content.hpp"

namespace view_gallery {

namespace {

using app::native_app::AppMessage;
using app::native_app::NativeApp;

op_schema::Collection gallery_collection(std::string id, std::string name, std::string role, int members) {
  op_schema::Collection collection;
  collection.id = std::move(id);
  collection.name = std::move(name);
  collection.space_id = "s1";
  collection.effective_role = std::move(role);
  collection.member_count = members;
  return collection;
}

NativeApp& workspace() {
  static NativeApp app = [] {
    NativeApp built;
    // A fixed clock, so that "… ago" does not follow the day the screenshot is taken.
    static base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'100'000}}};
    built.clock = &clock;
    auto& state = built.app_state;
    op_schema::Organization organization;
    organization.id = "org-1";
    organization.name = "Acme";
    state.organizations = {organization};
    state.current_org_id = "org-1";
    op_schema::Space space;
    space.id = "s1";
    space.name = "Product";
    state.spaces = {space};
    state.expanded_spaces = {"s1"};
    state.collections = {gallery_collection("c1", "Design", "editor", 4), gallery_collection("c2", "Ops", "viewer", 2)};
    state.selected_view = app::state::view::Collection{"c1"};
    state.selected_collection_id = "c1";
    state.list_layout = true;
    // Fixed dates, so that the screenshot does not follow the clock.
    const auto when = std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}};
    const char* titles[] = {"Quarterly plan", "Design review notes", "Onboarding checklist", "Release retro"};
    int i = 0;
    for (const char* title : titles) {
      app::state::document_list::DocumentListItem item;
      item.id = "d" + std::to_string(++i);
      item.collection_id = "c1";
      item.title = title;
      item.owner_name = "Ada Lovelace";
      item.effective_role = "owner";
      item.created = when;
      item.last_update = when;
      state.documents.push_back(std::move(item));
    }
    state.unread_counts = {{"my_documents", 3}, {"c1", 2}};
    built.note_state.user_name = "Ada Lovelace";
    return built;
  }();
  return app;
}

float sidebar_width(const GalleryState& state) {
  const auto text = state.text("sidebar");
  float width = 260;
  if (!text.empty()) std::from_chars(text.data(), text.data() + text.size(), width);
  return width;
}

Said said_of(const AppMessage& message) {
  const auto* view = message.get_if<app::native_app::app_message::View>();
  if (view == nullptr) return {message.get_if<app::native_app::app_message::Noop>() ? "" : "AppMessage", nullptr};
  if (const auto* width = std::get_if<app::native_app::view_message::SidebarWidth>(&view->message.value)) {
    const std::string shown = std::to_string(static_cast<int>(width->width));
    return {"SidebarResized " + shown, [shown](GalleryState& state) { state.texts["sidebar"] = shown; }};
  }
  return {"View " + std::to_string(view->message.value.index()), nullptr};
}

}  // namespace

toolkit::Element main_content_fixture(const GalleryState& state, std::string_view layer) {
  NativeApp& app = workspace();
  auto& app_state = app.app_state;
  app.layout.sidebar_width = sidebar_width(state);
  app.layout.window_width = 1000;
  app_state.invite_prompt.reset();
  app_state.management_panel.reset();
  app_state.open_document_id.reset();
  app_state.open_database_id.reset();
  app_state.database_state.open_row_page_row_id.reset();
  if (layer == "row") {
    app_state.open_document_id = "d1";
    app_state.open_database_id = "db1";
    app_state.database_state.open_row_page_row_id = "r1";
  } else if (layer == "prompt") {
    app_state.invite_prompt = app::state::AppState::InvitePrompt{"collection", "Design", "c1", toolkit::Point{0, 0}};
  } else if (layer == "modal") {
    app_state.management_panel.emplace();
  }
  return app::ui::main_view::content(app).map([](AppMessage message) { return said_of(message); });
}

}  // namespace view_gallery
