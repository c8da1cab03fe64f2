#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/resolved_pos.hpp>

namespace editor_core::model::base_commands {

MarkList inherited_marks(const Transaction& tr, std::size_t pos) {
  ResolvedPos resolved = tr.doc().resolve(pos);
  const std::optional<Node>& before = resolved.node_before;
  const std::optional<Node>& after = resolved.node_after;
  if (before && before->is_text()) {
    MarkList inherited;
    for (const Mark& mark : before->marks()) {
      // A mark that does not continue at its edge (a link) carries on only when the text
      // after the position has it too.
      bool continues = mark.type->inclusive || (after && after->is_text() && after->has_mark(mark.name()));
      if (continues) inherited.push_back(mark);
    }
    return inherited;
  }
  if (after && after->is_text()) return after->marks();
  return {};
}

bool toggle_mark_command(std::string_view mark_name, const EditorState& state, Transaction* tr) {
  if (!state.schema().find_mark_type(mark_name)) return false;
  auto [from, to] = state.selection().range();
  if (from == to) return false;
  if (tr == nullptr) return true;
  if (state.doc().range_has_mark(from, to, mark_name, 0)) {
    (void)tr->step(RemoveMarkStep{std::string(mark_name), from, to});
  } else {
    (void)tr->step(AddMarkStep{std::string(mark_name), from, to, std::nullopt});
  }
  return true;
}

}  // namespace editor_core::model::base_commands
