// The search pop-up fixture: the pop-up over an empty window on a fixed clock, with three recent documents while
// the query is blank and two document hits (one a database row) once something is typed. Typing sets the query, as
// the pop-up's handler would; every message prints its name and payload.
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "fixtures.hpp"
#include "toolkit/widgets.hpp"
#include "ui/search_popup/search_popup.hpp"

namespace view_gallery {

using namespace toolkit;
using app::native_app::SearchPopupMessage;
namespace popup_msg = app::native_app::search_popup_message;
namespace search_event = app::search_subscription::search_event;

namespace {

Said said_of_popup(const SearchPopupMessage& message) {
  return std::visit(
      [](const auto& kind) -> Said {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, popup_msg::SearchQueryChanged>) {
          return Said{"SearchQueryChanged " + kind.query,
                      [query = kind.query](GalleryState& state) { state.texts["search"] = query; }};
        } else if constexpr (std::is_same_v<K, popup_msg::OpenSearchResult>) {
          return Said{"OpenSearchResult " + kind.document_id, nullptr};
        } else if constexpr (std::is_same_v<K, popup_msg::OpenSearchDatabaseRow>) {
          return Said{fmt::format("OpenSearchDatabaseRow {} {} {}", kind.row_id, kind.datasource_id,
                                  kind.database_document_id),
                      nullptr};
        } else if constexpr (std::is_same_v<K, popup_msg::OpenRecentDocument>) {
          return Said{"OpenRecentDocument " + kind.document_id, nullptr};
        } else if constexpr (std::is_same_v<K, popup_msg::ToggleSearchSortMenu>) {
          return Said{"ToggleSearchSortMenu", nullptr};
        } else if constexpr (std::is_same_v<K, popup_msg::SetSearchSort>) {
          return Said{fmt::format("SetSearchSort {}", kind.sort), nullptr};
        } else if constexpr (std::is_same_v<K, popup_msg::CloseSearchPopup>) {
          return Said{"CloseSearchPopup", nullptr};
        } else {
          return Said{"other search pop-up message", nullptr};
        }
      },
      message.value);
}

app::search_subscription::SearchItem document_hit(std::string id, std::string title, std::string excerpt) {
  search_event::DocumentSource source;
  source.id = std::move(id);
  source.title = std::move(title);
  source.excerpt = std::move(excerpt);
  return app::search_subscription::SearchEvent{std::move(source)};
}

}  // namespace

// Layout at 800 × 600: the 620 × 480 panel from (90, 60); its query field from y 74 to 122; the first recent row
// (or hit) starts some 20 px below the header.
Element search_popup_fixture(const GalleryState& gallery) {
  using namespace std::chrono_literals;
  // Noon, so that the groups read the same in any zone within eleven hours of UTC.
  static const base::ManualClock clock{std::chrono::sys_days{std::chrono::year{2025} / 3 / 12} + 12h};
  const auto now = clock.system_now();

  app::native_app::SearchPopupState popup;
  popup.open = true;
  popup.query = std::string{gallery.text("search")};
  popup.recents = {{"r1", "Sprint review", "Engineering", now - 1h},
                   {"r2", "Hiring plan", "", now - 26h},
                   {"r3", "Architecture notes", "Engineering", now - 120h}};
  std::vector<app::state::document_list::DocumentListItem> documents(1);
  documents[0].id = "d1";
  documents[0].modified_by = "u1";
  documents[0].last_update = now - 2h;
  documents[0].tags = {"Project", "Planning"};
  op_schema::Tag project;
  project.name = "Project";
  project.color = "#2E9E5B";
  if (!popup.is_query_blank()) {
    popup.results.push_back(document_hit(
        "d1", "Project kickoff",
        "## Goals\nThe **project** starts with a [kickoff](https://example.com) meeting and a short plan."));
    auto row = document_hit("row1", "Budget row", "- Project budget for the quarter");
    std::get<search_event::DocumentSource>(row->value).row =
        app::search_subscription::SearchRowRef{"ds1", "row1", "db1", "Finance"};
    popup.results.push_back(std::move(row));
    popup.results.push_back(app::search_subscription::SearchEvent{search_event::Complete{}});
  }
  static const std::vector<op_schema::UserProfile> users = [] {
    op_schema::UserProfile ada;
    ada.id = "u1";
    ada.name = "Ada Lovelace";
    return std::vector{ada};
  }();
  return app::ui::search_popup::view(popup, documents, {project}, sync_lib::SyncStatus::Connected, clock, users)
      .map([](SearchPopupMessage message) { return said_of_popup(message); });
}

}  // namespace view_gallery
