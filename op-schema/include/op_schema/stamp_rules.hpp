// The rules by which a change made on one device meets changes made elsewhere, shared by
// every replica that keeps the records (the devices' local stores and the server).
//
// Each field that a change can set after creation keeps the clock stamp of the change that
// set it: a space's and a collection's name, a collection's space, a document's title,
// collection and place in the trash, a tag's name. A change takes its field only when its stamp is above
// the kept one (at equal stamps, when its value sorts after the kept one), so replicas that
// apply the same changes in any order, or rebuild them in clock order, keep the same
// values. Fields of one record do not share a stamp: a rename and a move of one document
// made on two devices both stand.
//
// Each function edits the record in place and says whether anything changed.
#pragma once

#include <cstdint>
#include <string>

#include "op_schema/records.hpp"

namespace op_schema::stamp_rules {

// The stamps of a record made by a change with stamp `stamp`.
void stamp_created(Space& space, std::int64_t stamp);
void stamp_created(Collection& collection, std::int64_t stamp);
void stamp_created(Document& document, std::int64_t stamp);
void stamp_created(Tag& tag, std::int64_t stamp);

bool rename(Space& space, std::int64_t stamp, const RenameSpace& op);
bool rename(Collection& collection, std::int64_t stamp, const RenameCollection& op);
bool move(Collection& collection, std::int64_t stamp, const MoveCollection& op);

// A document's rename and move also carry `modified` and `modified_by` forward to the
// latest change (stamp, then actor) seen, whichever field it set.
bool rename(Document& document, std::int64_t stamp, const std::string& actor, const RenameDoc& op);
bool move(Document& document, std::int64_t stamp, const std::string& actor, const MoveDoc& op);

// The trash is one field: the latest of the trashes and restores decides (at equal stamps a
// trash before a restore, then the actor). A document trashed again keeps the later stamp.
bool trash(Document& document, std::int64_t stamp, const std::string& actor);
bool restore(Document& document, std::int64_t stamp);

// A tag's id is made from what names it, so two devices that create a tag of one slug
// create the same tag: its name and colour are the earliest creation's, until a rename,
// after which the latest rename's.
bool create_again(Tag& tag, std::int64_t stamp, const CreateTag& op);
bool rename(Tag& tag, std::int64_t stamp, const RenameTag& op);

}  // namespace op_schema::stamp_rules
