// The undo group identifier: the text that every operation of one undoable action carries,
// given the structure the local store needs when it applies undo and redo (a metadata group,
// a group inside one datasource, or a text of no known shape). Plain values and a pure
// function: safe to use from any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/uuid.hpp"

namespace agent_tool_manifest {

using base::Uuid;

struct UndoGroupId {
  // "meta:" followed by the group's UUID.
  struct Metadata {
    Uuid group;
    friend bool operator==(const Metadata&, const Metadata&) = default;
  };
  // "ds:", the datasource id, ":" and the group's UUID in its hyphenated form.
  struct Datasource {
    std::string datasource_id;  // may be empty, may contain ":"
    Uuid group;
    friend bool operator==(const Datasource&, const Datasource&) = default;
  };
  // Any other text. had_prefix: the text had the shape of one of the two above but its
  // UUID did not read; `text` is then only the part that should have been the UUID.
  struct Raw {
    std::string text;
    bool had_prefix = false;
    friend bool operator==(const Raw&, const Raw&) = default;
  };

  std::variant<Metadata, Datasource, Raw> value;

  friend bool operator==(const UndoGroupId&, const UndoGroupId&) = default;
};

namespace undo_group_id {

// Never fails: a text of no recognised shape comes back as Raw, kept whole.
UndoGroupId parse(std::string_view text);

}  // namespace undo_group_id

}  // namespace agent_tool_manifest
