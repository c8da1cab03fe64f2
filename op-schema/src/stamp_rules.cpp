/*
 * Decides whether an incoming change beats what a record keeps, by comparing tuples that start
 * with the stamp and end with tie-breaking values. The winner's value and stamp are written
 * together, and an equal tuple loses in these comparisons, so applying a change again does
 * nothing. Document renames and moves first go through `carry_modified`, while trash and restore
 * share one ranking. A zero stamp means that none was kept.
 */
#include "op_schema/stamp_rules.hpp"

#include <tuple>

namespace op_schema::stamp_rules {

namespace {

// Records written before fields had stamps of their own: a document's title and collection
// took `modified`, its trash `trashed_at`; a space or collection kept none (0: any change wins).
std::int64_t title_stamp_of(const Document& d) { return d.title_stamp != 0 ? d.title_stamp : d.modified; }
std::int64_t collection_stamp_of(const Document& d) {
  return d.collection_stamp != 0 ? d.collection_stamp : d.modified;
}
// For a document that is not in the trash and has no trash stamp this gives 0, so a trash with a
// positive stamp wins.
std::int64_t trash_stamp_of(const Document& d) { return d.trash_stamp != 0 ? d.trash_stamp : d.trashed_at; }

// Also gives a record written before then stamps of its own, before `modified` moves on.
void carry_modified(Document& d, std::int64_t stamp, const std::string& actor) {
  // Both stamps are filled in before `modified` changes, as they fall back on it. Take a record
  // without stamps, modified at 100, and a rename at 200: the collection stamp becomes 100, so a
  // move made at 150 and arriving later still wins. Filled in afterwards, it would be 200 and that
  // move would be lost.
  d.title_stamp = title_stamp_of(d);
  d.collection_stamp = collection_stamp_of(d);
  if (std::tie(stamp, actor) > std::tie(d.modified, d.modified_by)) {
    d.modified = stamp;
    d.modified_by = actor;
  }
}

// A trash ranks above a restore of the same stamp.
constexpr int restored_rank = 0;
constexpr int trashed_rank = 1;

bool trash_change_wins(const Document& d, std::int64_t stamp, int rank, const std::string& actor) {
  // The kept state is read from `trashed_at`, so a restore has to set it to zero. A trash at 50 is
  // (50, 1) and a restore at 50 is (50, 0): whichever comes first, the document ends in the trash.
  const int stored_rank = d.trashed_at != 0 ? trashed_rank : restored_rank;
  const std::int64_t kept = trash_stamp_of(d);
  return std::tie(stamp, rank, actor) > std::tie(kept, stored_rank, d.trashed_by);
}

}  // namespace

void stamp_created(Space& space, std::int64_t stamp) { space.name_stamp = stamp; }

void stamp_created(Collection& collection, std::int64_t stamp) {
  collection.name_stamp = stamp;
  collection.space_stamp = stamp;
}

// Leaves `modified` and the trash fields alone.
void stamp_created(Document& document, std::int64_t stamp) {
  document.title_stamp = stamp;
  document.collection_stamp = stamp;
}

// `renamed_stamp` is left alone, since zero there tells the functions below that the tag has not
// been renamed.
void stamp_created(Tag& tag, std::int64_t stamp) { tag.created_stamp = stamp; }

bool rename(Space& space, std::int64_t stamp, const RenameSpace& op) {
  // If "Ant" and "Bee" both carry stamp 7, "Bee" replaces "Ant" but not the reverse, so either
  // order ends with "Bee".
  if (std::tie(stamp, op.name, op.slug) <= std::tie(space.name_stamp, space.name, space.slug)) return false;
  space.name = op.name;
  space.slug = op.slug;
  space.name_stamp = stamp;
  return true;
}

bool rename(Collection& collection, std::int64_t stamp, const RenameCollection& op) {
  if (std::tie(stamp, op.name, op.slug) <= std::tie(collection.name_stamp, collection.name, collection.slug)) {
    return false;
  }
  collection.name = op.name;
  collection.slug = op.slug;
  collection.name_stamp = stamp;
  return true;
}

bool move(Collection& collection, std::int64_t stamp, const MoveCollection& op) {
  if (std::tie(stamp, op.new_space_id) <= std::tie(collection.space_stamp, collection.space_id)) return false;
  collection.space_id = op.new_space_id;
  collection.space_stamp = stamp;
  return true;
}

bool rename(Document& document, std::int64_t stamp, const std::string& actor, const RenameDoc& op) {
  // Taken before `carry_modified`, after which the comparison could no longer be true. It makes
  // the result true when only `modified` or `modified_by` advanced. Stamps merely filled in are
  // not reported: with `modified` unchanged, the fallback yields them again.
  const bool moved_forward = std::tie(stamp, actor) > std::tie(document.modified, document.modified_by);
  carry_modified(document, stamp, actor);
  if (std::tie(stamp, op.title) <= std::tie(document.title_stamp, document.title)) return moved_forward;
  document.title = op.title;
  document.title_stamp = stamp;
  return true;
}

bool move(Document& document, std::int64_t stamp, const std::string& actor, const MoveDoc& op) {
  const bool moved_forward = std::tie(stamp, actor) > std::tie(document.modified, document.modified_by);
  carry_modified(document, stamp, actor);
  if (std::tie(stamp, op.new_collection_id) <= std::tie(document.collection_stamp, document.collection_id)) {
    return moved_forward;
  }
  document.collection_id = op.new_collection_id;
  document.collection_stamp = stamp;
  return true;
}

bool trash(Document& document, std::int64_t stamp, const std::string& actor) {
  if (!trash_change_wins(document, stamp, trashed_rank, actor)) return false;
  document.trashed_at = stamp;
  document.trashed_by = actor;
  document.trash_stamp = stamp;
  return true;
}

bool restore(Document& document, std::int64_t stamp) {
  if (!trash_change_wins(document, stamp, restored_rank, std::string())) return false;
  document.trashed_at = 0;
  document.trashed_by.clear();
  // With `trashed_at` cleared, this stamp is the only trace of when the restore happened. After a
  // trash at 50 and a restore at 80, a late trash from 60 loses to it.
  document.trash_stamp = stamp;
  return true;
}

bool create_again(Tag& tag, std::int64_t stamp, const CreateTag& op) {
  // Once renamed, a tag keeps its name and colour whatever creation arrives; an earlier one only
  // lowers `created_stamp`.
  if (tag.renamed_stamp != 0) {
    if (stamp >= tag.created_stamp) return false;
    tag.created_stamp = stamp;
    return true;
  }
  // A record kept before tags had stamps stands for the earliest creation.
  if (tag.created_stamp == 0 ||
      std::tie(stamp, op.name, op.color) >= std::tie(tag.created_stamp, tag.name, tag.color)) {
    return false;
  }
  // Here the smaller tuple wins: a creation at 40 replaces the name and colour of one kept at 90.
  tag.name = op.name;
  tag.color = op.color;
  tag.created_stamp = stamp;
  return true;
}

bool rename(Tag& tag, std::int64_t stamp, const RenameTag& op) {
  // The first rename wins whatever its stamp, even one below `created_stamp`; later ones compete
  // only with the last rename.
  if (tag.renamed_stamp != 0 &&
      std::tie(stamp, op.name, op.slug, op.color) <= std::tie(tag.renamed_stamp, tag.name, tag.slug, tag.color)) {
    return false;
  }
  tag.name = op.name;
  tag.slug = op.slug;
  tag.color = op.color;
  tag.renamed_stamp = stamp;
  return true;
}

}  // namespace op_schema::stamp_rules
