// A pending change to a document: the document with the steps applied so far, the steps
// and their maps. Values are used from one thread at a time.
#pragma once

#include <editor_core/model/error.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/model/step.hpp>

#include <cstddef>
#include <expected>
#include <vector>

namespace editor_core::model {

class Transaction {
 public:
  Transaction(Schema schema, Node doc);

  const Schema& schema() const { return schema_; }
  const Node& doc() const { return doc_; }
  const std::vector<Step>& steps() const { return steps_; }
  const std::vector<StepMap>& maps() const { return maps_; }

  // Applies the step, repairs lists after a deletion that leaves its textblock,
  // validates the result and records the step with its map. On error the transaction
  // is unchanged.
  std::expected<void, ModelError> step(Step step);

  // The position after all the steps so far, at either end of a replaced range just
  // after the inserted content.
  std::size_t map_position(std::size_t pos) const { return StepMap::map_after_insert(maps_, pos); }

 private:
  Schema schema_;
  Node doc_;
  std::vector<Step> steps_;
  std::vector<StepMap> maps_;
};

}  // namespace editor_core::model
