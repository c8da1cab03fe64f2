// A pending change to an editor state: the document with the steps applied so far, the
// steps and their maps, an optional new selection, stored marks and meta entries that
// plugins read. Values are used from one thread at a time.
#pragma once

#include <editor_core/model/error.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/model/repair.hpp>
#include <editor_core/model/selection.hpp>
#include <editor_core/model/slice.hpp>
#include <editor_core/model/step.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace editor_core::model {

class Transaction {
 public:
  Transaction(Schema schema, Node doc, std::optional<MarkList> stored_marks = std::nullopt);

  const Schema& schema() const { return schema_; }
  const Node& doc() const { return doc_; }
  const std::vector<Step>& steps() const { return steps_; }
  const std::vector<StepMap>& maps() const { return maps_; }

  const std::optional<Selection>& selection() const { return selection_; }
  Transaction& set_selection(Selection selection);
  const std::optional<MarkList>& stored_marks() const { return stored_marks_; }
  Transaction& set_stored_marks(std::optional<MarkList> marks);

  // Sets a meta entry, overwriting an earlier value of the key.
  Transaction& set_meta(std::string key, std::string value);
  // The value stored under exactly `key`, or null.
  const std::string* get_meta(std::string_view key) const;

  // Applies the step, repairs the lists at a deletion that leaves its textblock,
  // validates the result and records the step with its map; a repair that changed
  // anything is recorded as a second Replace step, so that positions after it map right.
  // On error the transaction is unchanged.
  std::expected<void, ModelError> step(Step step);

  // The parts of step() for commands that restructure between a deletion and the repair
  // of the lists it cut (an emptied item moves out of its list first). Between them the
  // document may break the schema, so they run on a scratch copy of the transaction that
  // is dropped unless check() succeeds (see command_support::commit).
  //
  // Applies and records the Replace without repair or validation, and answers the seam
  // it left: the new content and the boundaries the range cut open. A deletion's map
  // gives the kept boundaries as the new size, so positions after it map right.
  Seam step_unchecked(ReplaceStep step);
  // Repairs the lists that meet the seam and records the change as one Replace step.
  void repair_lists_at(Seam seam, EmptyItems empty_items);
  // Validates the document; on failure drops every empty list (a recorded step) and
  // validates again, logging and answering the error when that fails too.
  std::expected<void, ModelError> check();

  // Deletes [from, to). Deleting the whole body (1 to size - 1) leaves an empty title
  // and one empty paragraph, the smallest document the schema accepts.
  std::expected<void, ModelError> delete_range(std::size_t from, std::size_t to);
  // Inserts text at `pos` with the stored marks (which it clears) or the marks that text
  // typed there inherits.
  std::expected<void, ModelError> insert_text(std::size_t pos, std::string_view text);
  std::expected<void, ModelError> insert_node(std::size_t pos, Node node);
  // Keeps text typed next from taking the mark: the stored marks (or, without them, the
  // marks text typed at the selection head would take) without every mark of that name.
  void remove_stored_mark(std::string_view mark_name);
  // Installs a document built elsewhere without validating it; records one Replace of
  // the whole old document (boundaries included) with its map.
  void replace_document(Node doc);
  // Whether replace_document ran: positions mapped through such a transaction all land
  // at the start of the document, so whatever holds positions has to look again.
  bool has_replaced_document() const { return has_replaced_document_; }
  // Replaces [from, to) with the slice, unwrapping its open ends first.
  std::expected<void, ModelError> replace_selection_with_slice(std::size_t from, std::size_t to, const Slice& slice);

  // The position after all the steps so far, at either end of a replaced range just
  // after the inserted content.
  std::size_t map_position(std::size_t pos) const { return StepMap::map_after_insert(maps_, pos); }

 private:
  // Records a step whose effect on the document is already known.
  void record(Step step, StepMap map, Node doc);
  // Records the change from the document to `after` (derived from it, see replace_between)
  // as one Replace step; nothing when they are the same.
  void record_difference(Node after);

  std::optional<Selection> selection_;
  std::vector<Step> steps_;
  std::vector<StepMap> maps_;
  Schema schema_;
  Node doc_;
  std::optional<MarkList> stored_marks_;
  std::unordered_map<std::string, std::string> meta_;
  bool has_replaced_document_ = false;
};

}  // namespace editor_core::model
