// The database table view's messages: every control of the table view publishes one of these, and the database
// view state's handlers consume them. Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace app::ui::database_view {

struct DatabaseMessage {
  // A resize handle dragged: the live width of a visible column (index in display order, from 0).
  struct ColumnResizing {
    std::uint64_t column = 0;
    float width = 0;
    friend bool operator==(const ColumnResizing&, const ColumnResizing&) = default;
  };
  // The table-rename field's whole text after an edit.
  struct TableNameChanged {
    std::string text;
    friend bool operator==(const TableNameChanged&, const TableNameChanged&) = default;
  };
  // The table scrolled sideways: its absolute horizontal offset and the width that shows.
  struct TableScrolled {
    float offset = 0;
    float viewport_width = 0;
    friend bool operator==(const TableScrolled&, const TableScrolled&) = default;
  };
  // One person found by the person picker's server search.
  struct FoundPerson {
    std::string id;
    std::string name;
    // None also when the server gave an empty address.
    std::optional<std::string> picture;
    friend bool operator==(const FoundPerson&, const FoundPerson&) = default;
  };
  // The answer of the person picker's server search for `query` (the search text it ran for), in the server's order;
  // empty when the search failed.
  struct PersonSearchResults {
    std::string query;
    std::vector<FoundPerson> people;
    friend bool operator==(const PersonSearchResults&, const PersonSearchResults&) = default;
  };

  std::variant<ColumnResizing, TableNameChanged, TableScrolled, PersonSearchResults> value;
  friend bool operator==(const DatabaseMessage&, const DatabaseMessage&) = default;
};

}  // namespace app::ui::database_view
