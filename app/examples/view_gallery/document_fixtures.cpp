// The document list's fixtures: a column of rows and a line of tiles for four documents, one in each thumbnail
// state (a picture, loading, failed, none). Messages print as their variant's name and payload ("OpenRowDocument
// d1", "RowMenuAction d2 Share") and change the scene as the application's dispatch would.
#include <chrono>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_list.hpp"
#include "ui/document_list/document_rows.hpp"
#include "ui/view_colors.hpp"

namespace view_gallery {

namespace {

using app::state::document_list::DocumentListItem;
using app::ui::document_list::DocumentRowMessage;
using app::ui::document_list::DocumentTileMessage;
using app::ui::document_list::ListContext;
using app::ui::document_list::ThumbnailCache;
using R = DocumentRowMessage;
using T = DocumentTileMessage;
using namespace std::chrono_literals;

// A picture for "d1" (both appearances), "d2" still loading, "d3" failed; "d4" has no address.
// An 80 × 60 picture: blue to orange across, lighter downwards.
std::vector<std::uint8_t> gradient() {
  // Pixels are stored row by row, four bytes each in the order red, green, blue, alpha. That makes
  // 80 * 60 * 4 = 19200 bytes, and the loop bounds must agree with the size given to from_rgba.
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      // Within these bounds no channel leaves the byte range: red runs from 80 to 238, green from
      // 120 to 179, blue from 200 down to 121. A picture wider than 88 pixels would wrap red, as
      // 80 + 88 * 2 is 256.
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(80 + x * 2), static_cast<std::uint8_t>(120 + y),
                                   static_cast<std::uint8_t>(200 - x), 255});
    }
  }
  return pixels;
}

// Answers from the key alone and loads nothing, so each thumbnail state is fixed and repeatable.
// The picture is made once, in the constructor, and the same handle is handed out for both of d1's
// keys.
class GalleryThumbnails final : public ThumbnailCache {
 public:
  GalleryThumbnails() : picture_(toolkit::ImageHandle::from_rgba(80, 60, gradient())) {}
  std::optional<toolkit::ImageHandle> image(const std::string& key) const override {
    if (key == "d1" || key == "d1-dark") return picture_;
    return std::nullopt;
  }
  // Matching by prefix covers keys with a suffix, such as "d2-dark", in one test. It also matches
  // ids such as "d20", which matters when choosing ids for further documents.
  bool is_loading(const std::string& key) const override { return key.starts_with("d2"); }
  bool has_failed(const std::string& key) const override { return key.starts_with("d3"); }

 private:
  toolkit::ImageHandle picture_;
};

// Built on the first call and kept until the program ends, which lets context hand out a plain
// pointer to it.
const GalleryThumbnails& thumbnails() {
  static const GalleryThumbnails cache;
  return cache;
}

// The four documents are made once and shared by the fixtures, so callers that need variations
// must copy an item first.
const std::vector<DocumentListItem>& documents() {
  static const std::vector<DocumentListItem> items = [] {
    // The time is read once, so the ages below are exact at the first call and the documents grow
    // older while the gallery runs.
    const auto now = std::chrono::system_clock::now();
    const std::string base = "https://api.example.test/api/documents/";
    std::vector<DocumentListItem> out(4);
    const char* titles[] = {"Quarterly roadmap", "Design review notes", "Research papers to read", "Team offsite"};
    const std::vector<std::string> tags[] = {{"Planning", "Q3", "Roadmap", "Extra"}, {"Design"}, {}, {"Team", "Events"}};
    // The titles, tags and ages are read by the same index, so each array needs an entry for every
    // element of out. The ages go from two minutes over hours and just past a day to nine days,
    // giving the date text different spans to show.
    const std::chrono::seconds ages[] = {120s, 3h, 26h, 9 * 24h};
    for (std::size_t i = 0; i < out.size(); ++i) {
      auto& item = out[i];
      item.id = "d" + std::to_string(i + 1);
      item.title = titles[i];
      item.tags = tags[i];
      item.owner_name = i % 2 == 0 ? "Ada Lovelace" : "Grace Hopper";
      item.effective_role = i == 1 ? "editor" : "owner";
      item.last_update = now - ages[i];
      // The index is zero-based, so d1 to d3 get an address and d4 is left without one.
      if (i < 3) item.thumbnail_url = base + item.id + "/thumbnail?v=1";
    }
    // Index 2 is d3, the one item here with a database id.
    out[2].database_id = "db-1";
    return out;
  }();
  return items;
}

// The pointer stays valid after the return because it refers to the static cache and not to a
// local.
ListContext context() {
  ListContext list;
  list.in_my_space = true;
  list.thumbnails = &thumbnails();
  return list;
}

// The switch has no default, so a compiler that checks enum switches can point out an action added
// later. A value outside the list falls through to an empty name.
std::string_view action_name(app::ui::document_menu::DocumentAction action) {
  using A = app::ui::document_menu::DocumentAction;
  switch (action) {
    case A::Share: return "Share";
    case A::MoveToTrash: return "MoveToTrash";
    case A::Restore: return "Restore";
    case A::Subscribe: return "Subscribe";
    case A::Unsubscribe: return "Unsubscribe";
    case A::Mute: return "Mute";
    case A::Unmute: return "Unmute";
  }
  return {};
}

// The closures copy the id they need, since they run after the visit has ended. Choosing a menu
// action prints it and closes the menu; the action itself isn't carried out on the documents.
Said said(const R& message) {
  return std::visit(
      [](const auto& v) -> Said {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, R::OpenRowDocument>) {
          return {"OpenRowDocument " + v.id, [id = v.id](GalleryState& s) { s.documents.selected = id; }};
        } else if constexpr (std::is_same_v<V, R::OpenRowMenu>) {
          // One optional id holds the open menu, so opening the menu of d2 while that of d1 is
          // open replaces it.
          return {"OpenRowMenu " + v.id, [id = v.id](GalleryState& s) { s.documents.menu_open = id; }};
        } else if constexpr (std::is_same_v<V, R::CloseRowMenu>) {
          return {"CloseRowMenu", [](GalleryState& s) { s.documents.menu_open.reset(); }};
        } else {
          // This last branch reads both an id and an action, so a new alternative lacking either
          // stops the build here instead of being printed wrongly.
          return {"RowMenuAction " + v.id + " " + std::string{action_name(v.action)},
                  [](GalleryState& s) { s.documents.menu_open.reset(); }};
        }
      },
      message.value);
}

// Tiles write to the same selected and menu_open fields as the rows, so a choice made in one
// fixture also shows in the other. Hovering is tracked for tiles alone.
Said said(const T& message) {
  return std::visit(
      [](const auto& v) -> Said {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, T::OpenTileDocument>) {
          return {"OpenTileDocument " + v.id, [id = v.id](GalleryState& s) { s.documents.selected = id; }};
        } else if constexpr (std::is_same_v<V, T::TileCreateDocument>) {
          return {"TileCreateDocument", {}};
        } else if constexpr (std::is_same_v<V, T::OpenTileMenu>) {
          return {"OpenTileMenu " + v.id, [id = v.id](GalleryState& s) { s.documents.menu_open = id; }};
        } else if constexpr (std::is_same_v<V, T::CloseTileMenu>) {
          return {"CloseTileMenu", [](GalleryState& s) { s.documents.menu_open.reset(); }};
        } else if constexpr (std::is_same_v<V, T::HoverDocument>) {
          return {"HoverDocument " + v.id, [id = v.id](GalleryState& s) { s.documents.hovered = id; }};
        } else if constexpr (std::is_same_v<V, T::UnhoverDocument>) {
          // The message's own content isn't consulted: whichever id is held as hovered is dropped.
          return {"UnhoverDocument", [](GalleryState& s) { s.documents.hovered.reset(); }};
        } else {
          return {"TileMenuAction " + v.id + " " + std::string{action_name(v.action)},
                  [](GalleryState& s) { s.documents.menu_open.reset(); }};
        }
      },
      message.value);
}

// An unset value matches no id, so with nothing selected every item gets false. The check comes
// first because an empty optional must not be dereferenced.
bool is(const std::optional<std::string>& value, const std::string& id) { return value && *value == id; }

// The colour is read while the page is built and captured by value, because the style function is
// called later, after this function has returned. The theme passed to it is ignored.
toolkit::Element page(toolkit::Element content) {
  const auto background = app::ui::ViewColors::current().page_background;
  return toolkit::Element{toolkit::container(std::move(content))
                              .width(toolkit::Fill)
                              .height(toolkit::Fill)
                              .style([background](const toolkit::Theme&) {
                                toolkit::BoxStyle style;
                                style.background = toolkit::Background{background};
                                return style;
                              })};
}

using L = app::ui::document_list::DocumentListMessage;
using P = app::ui::document_list::DocumentListPaneMessage;

// The table is indexed by the variant's position, so its order must follow the alternatives
// exactly: index 0 is SetTitleFilter, index 2 ToggleTagFilterMenu. A new alternative needs its
// name at the same place, or later names shift and the last index runs past the array.
std::string variant_name(const L& message) {
  static constexpr std::string_view names[] = {
      "SetTitleFilter",   "ClearTitleFilter", "ToggleTagFilterMenu", "CloseTagFilterMenu", "ToggleFilterTag",
      "ToggleTagExpanded", "RemoveFilterTag", "SetListLayout",       "TogglePinTag",       "AddPinnedTagToFilter",
      "MarkAllAsRead",     "InviteToCollection", "NewDocument",      "NewDatabase",        "ToggleNewMenu",
      "CloseNewMenu"};
  return std::string{names[message.value.index()]};
}

// "SetTitleFilter q", "SetListLayout(false)", "ToggleFilterTag work", "NewDocument"; the filter text, the layout,
// the selected tags and the menus change as the dispatch would change them.
Said said(const L& message) {
  // Capturing the message by reference is fine for the visitor, which runs at once. The closures
  // it returns outlive the message and so capture values only.
  return std::visit(
      [&message](const auto& v) -> Said {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, L::SetTitleFilter>) {
          return {"SetTitleFilter " + v.text, [text = v.text](GalleryState& s) { s.texts["title_filter"] = text; }};
        } else if constexpr (std::is_same_v<V, L::ClearTitleFilter>) {
          return {"ClearTitleFilter", [](GalleryState& s) { s.texts["title_filter"].clear(); }};
        } else if constexpr (std::is_same_v<V, L::SetListLayout>) {
          // The scene keeps these settings under string keys. document_list_fixture reads the same
          // keys back, so a key renamed here must be renamed there too.
          return {v.is_list ? "SetListLayout(true)" : "SetListLayout(false)",
                  [is_list = v.is_list](GalleryState& s) { s.switches["list_layout"] = is_list; }};
        } else if constexpr (std::is_same_v<V, L::ToggleTagFilterMenu> || std::is_same_v<V, L::CloseTagFilterMenu>) {
          const bool is_close = std::is_same_v<V, L::CloseTagFilterMenu>;
          return {variant_name(message), [is_close](GalleryState& s) {
                    // Closing gives false whatever the state was, while toggling inverts it: from
                    // off, !false && !false gives true.
                    s.switches["tag_menu"] = !is_close && !s.is_on("tag_menu");
                  }};
        } else if constexpr (std::is_same_v<V, L::ToggleNewMenu> || std::is_same_v<V, L::CloseNewMenu> ||
                             std::is_same_v<V, L::NewDocument> || std::is_same_v<V, L::NewDatabase>) {
          const bool is_toggle = std::is_same_v<V, L::ToggleNewMenu>;
          return {variant_name(message), [is_toggle](GalleryState& s) {
                    // Just the toggle can open the menu. Creating a document or a database shares
                    // the closing path, as picking an entry dismisses the menu; nothing is added
                    // to the list.
                    s.switches["new_menu"] = is_toggle && !s.is_on("new_menu");
                  }};
        } else if constexpr (std::is_same_v<V, L::ToggleFilterTag> || std::is_same_v<V, L::ToggleTagExpanded>) {
          // Both prefixes are nine characters long, space included, and document_list_fixture cuts
          // off exactly nine to get the tag back. Toggling the tag Design in the filter flips the
          // switch "selected Design".
          const std::string set = std::is_same_v<V, L::ToggleFilterTag> ? "selected " : "expanded ";
          return {variant_name(message) + " " + v.path, [key = set + v.path](GalleryState& s) {
                    s.switches[key] = !s.is_on(key);
                  }};
        } else if constexpr (std::is_same_v<V, L::RemoveFilterTag> || std::is_same_v<V, L::AddPinnedTagToFilter>) {
          const bool is_add = std::is_same_v<V, L::AddPinnedTagToFilter>;
          return {variant_name(message) + " " + v.tag, [is_add, key = "selected " + v.tag](GalleryState& s) {
                    // An added pinned tag is toggled, so adding it twice takes it out again, while
                    // removing always ends at off. Both use the "selected " key of ToggleFilterTag
                    // and so act on the same selection.
                    s.switches[key] = is_add ? !s.is_on(key) : false;
                  }};
        } else if constexpr (std::is_same_v<V, L::TogglePinTag>) {
          return {"TogglePinTag " + v.path, {}};
        } else {
          // MarkAllAsRead and InviteToCollection end up here: they print their name and leave the
          // scene alone.
          return {variant_name(message), {}};
        }
      },
      message.value);
}

Said said(const P& message) {
  return std::visit(
      [](const auto& v) -> Said {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, app::ui::document_list::BodyScrolled>) {
          // The printed offset is cut to a whole number, so 12.7 prints as 12, while the scene
          // keeps the fraction. The three numbers are stored as offset, width, height, the order
          // in which document_list_fixture scans them.
          return {"BodyScrolled " + std::to_string(static_cast<int>(v.offset)),
                  [v](GalleryState& s) { s.texts["scroll"] = std::to_string(v.offset) + " " + std::to_string(v.width) +
                                                             " " + std::to_string(v.height); }};
        } else {
          // Overload resolution picks the said for the wrapped message's type, so list, row and
          // tile messages print here just as they do on their own.
          return said(v);
        }
      },
      message.value);
}

}  // namespace

// 40 documents of four kinds under a small tag tree; at 1000 × 700 the pane is wide (the tag panel at the right),
// narrower it is the narrow pane with the tag drop-down. The grid button lies at (23, 145), the filter field's
// text at (510, 145) in the narrow pane.
toolkit::Element document_list_fixture(const GalleryState& gallery, bool wide) {
  // The forty items are ten rounds of the four base documents, built once so that ids and times
  // stay the same from one call to the next.
  static const std::vector<DocumentListItem> items = [] {
    std::vector<DocumentListItem> out;
    for (int i = 0; i < 40; ++i) {
      DocumentListItem item = documents()[static_cast<std::size_t>(i % 4)];
      // The id counts through all items and the title's number counts the rounds: i = 4 gives "d5"
      // and "Quarterly roadmap 2".
      item.id = "d" + std::to_string(i + 1);
      item.title += " " + std::to_string(i / 4 + 1);
      item.thumbnail_url.reset();
      // Each step adds 17 minutes to the base document's age, so copies of one document differ in
      // time; the last, i = 39, is 663 minutes older than its original.
      item.last_update -= std::chrono::minutes{i * 17};
      out.push_back(std::move(item));
    }
    return out;
  }();
  // The application state is filled from scratch on each call, so whatever must survive a message
  // has to be in the gallery's scene.
  app::state::AppState state;
  state.documents = items;
  state.document_filter = std::string{gallery.text("title_filter")};
  state.list_layout = gallery.is_on("list_layout");
  state.tag_filter_open = gallery.is_on("tag_menu");
  state.new_menu_open = gallery.is_on("new_menu");
  state.open_document_id = gallery.documents.selected;
  state.document_menu_open = gallery.documents.menu_open;
  state.highlighted_document_id = gallery.documents.hovered;
  // The tree is counted over all the documents and not the filtered ones, so a filter doesn't
  // change the counts in the tag panel.
  state.tag_tree = app::state::tag_list::build_tree(app::state::tag_list::count_document_tags(state.documents), {});
  // A switch turned off stays in the map as false, so the value has to be tested along with the
  // prefix. Keys such as "tag_menu" have neither prefix and are passed over.
  for (const auto& [key, on] : gallery.switches) {
    if (on && key.starts_with("selected ")) state.selected_tags.insert(key.substr(9));
    if (on && key.starts_with("expanded ")) state.expanded_tag_paths.insert(key.substr(9));
  }
  // Before the first scroll message the text is empty and the viewport keeps its initial values.
  if (const auto scroll = gallery.text("scroll"); !scroll.empty()) {
    auto& viewport = state.document_list_viewport;
    std::sscanf(std::string{scroll}.c_str(), "%f %f %f", &viewport.offset, &viewport.width, &viewport.height);
  }
  app::ui::document_list::DocumentListProps props;
  props.title = "My space";
  props.is_my_space = true;
  props.can_create = true;
  props.unread_count = 3;
  // The count applies the title filter and the chosen tags held in state, so it must come after
  // they have been filled in.
  props.document_count = static_cast<std::uint32_t>(app::ui::document_list::filtered_documents(state).size());
  return app::ui::document_list::view(props, state, thumbnails(), wide).map([](P message) { return said(message); });
}

// Laid out at 900 × 400: rows 90 high from the top, "d1" from y 0 to 90, its more button at x 852 to 876.
toolkit::Element document_rows_fixture(const GalleryState& state) {
  const auto& scene = state.documents;
  const ListContext list = context();
  auto rows = toolkit::column().width(toolkit::Fill);
  for (const auto& item : documents()) {
    // The flag is true for d2 and d4 and false for the others, so both looks appear in one column.
    // The selection and the open menu come from the scene, so a click shows at the next build.
    rows.push(app::ui::document_list::row(item, is(scene.selected, item.id), is(scene.menu_open, item.id),
                                          item.id == "d2" || item.id == "d4", list)
                  .map([](R message) { return said(message); }));
  }
  return page(toolkit::Element{std::move(rows)});
}

// Laid out at 900 × 300: four tiles of 210 side by side, 8 apart, from (8, 8).
toolkit::Element document_tiles_fixture(const GalleryState& state) {
  const auto& scene = state.documents;
  const ListContext list = context();
  // With 8 of padding and 8 between them, the 210 wide tiles start at x 8, 226, 444 and 662. The
  // last ends at 872, inside the 900 of the layout.
  auto tiles = toolkit::row().spacing(8).padding(toolkit::Padding{8});
  for (const auto& item : documents()) {
    // Unlike a row, a tile is also told whether it is hovered, which is why the hover messages
    // store an id in the scene.
    tiles.push(app::ui::document_list::tile(item, is(scene.selected, item.id), is(scene.hovered, item.id),
                                            is(scene.menu_open, item.id), item.id == "d2" || item.id == "d4", list)
                   .map([](T message) { return said(message); }));
  }
  return page(toolkit::Element{std::move(tiles)});
}

}  // namespace view_gallery
