// The sync protocol's schema, described once. Every record is an X-macro list of its
// fields, F(number, name, type), in ascending field number; the record structs
// (records.hpp) and their encoded length, encoder and decoder (src/codec.cpp) are all
// generated from these lists, so a field is added or changed in one place only.
//
// The C++ type of a field also fixes its wire form:
//   std::string                    string, length-delimited, implicit presence
//   std::optional<std::string>     string with explicit presence (written even when empty)
//   std::vector<std::string>       repeated string, one occurrence per element
//   std::int32_t / std::int64_t    varint (int32 sign-extended to 64 bits when written)
//   std::uint32_t / std::uint64_t  varint (uint32 keeps the low 32 bits when read)
//   bool                           varint, any non-zero value reads as true
//   double                         64-bit fixed, little-endian; 0.0 and -0.0 are not written
//   std::optional<Record>          embedded record, written whenever present
//   std::vector<Record>            repeated embedded record
//   OrgCursors                     map<string, uint64>, entries written in key order
// The three oneofs (Op, ServerMessage, ClientMessage) list their cases as X(tag, Record).
#pragma once

// ---- Operation kinds: the cases of Op's oneof `op`, in tag (and declaration) order. ----
#define OP_SCHEMA_OP_KINDS(X)                                                            \
  X(1, CreateOrg) X(2, RenameOrg) X(3, DeleteOrg)                                        \
  X(10, CreateSpace) X(11, RenameSpace) X(12, DeleteSpace)                               \
  X(20, CreateCollection) X(21, RenameCollection) X(22, DeleteCollection)                \
  X(23, MoveCollection)                                                                  \
  X(30, CreateDoc) X(31, RenameDoc) X(32, DeleteDoc) X(33, MoveDoc)                      \
  X(34, UpdateDocThumbnail) X(35, TrashDoc) X(36, RestoreDoc) X(37, SetDocHasContent)    \
  X(40, CreateTag) X(41, RenameTag) X(42, DeleteTag) X(43, AddTagToDoc)                  \
  X(44, RemoveTagFromDoc)                                                                \
  X(50, GrantAccess) X(51, RevokeAccess)                                                 \
  X(60, ShareDoc) X(61, UpdateDocPermission) X(62, RemoveDocPermission)                  \
  X(63, BulkShareDoc)                                                                    \
  X(70, MarkDocRead) X(71, MarkCollectionRead) X(72, SubscribeDoc) X(73, UnsubscribeDoc) \
  X(74, MuteDoc) X(75, UnmuteDoc) X(76, PinTag) X(77, UnpinTag)                          \
  X(80, ShareResource) X(81, UpdateResourcePermission) X(82, RemoveResourcePermission)   \
  X(90, CreateDatabase) X(91, RenameDatabase) X(92, DeleteDatabase)                      \
  X(93, CreateDatasource) X(94, RenameDatasource) X(95, DeleteDatasource)                \
  X(96, AddColumn) X(97, UpdateColumn) X(98, RemoveColumn) X(99, ReorderColumn)          \
  X(100, Undo) X(101, Redo)                                                              \
  X(110, CreateRow) X(111, UpdateCell) X(112, DeleteRowOp) X(113, ReorderRow)            \
  X(120, SetColumnRbacRule) X(121, RemoveColumnRbacRule)                                 \
  X(130, SetDatasourceMeta)

// ---- Organisations, spaces, collections ----
#define OP_SCHEMA_FIELDS_CreateOrg(F) F(1, id, std::string) F(2, name, std::string) F(3, slug, std::string)
// The field numbers and types match CreateOrg, so both kinds encode to identical bodies. What
// separates them is the case tag in Op: 1 gives key byte 0x0A, 2 gives 0x12. A changed tag would
// therefore still decode, but as the other kind.
#define OP_SCHEMA_FIELDS_RenameOrg(F) F(1, id, std::string) F(2, name, std::string) F(3, slug, std::string)
// With id "a" the body is 0A 01 61, and Op wraps it as 1A 03 0A 01 61 (tag 3, length 3). With an
// empty id the body has no bytes, yet Op still writes 1A 00, so the kind survives.
#define OP_SCHEMA_FIELDS_DeleteOrg(F) F(1, id, std::string)
// List order is also member order in the generated aggregate, so inserting a field in the middle
// shifts positional initialisers. A negative display_order costs ten varint bytes plus its key
// because of the sign extension; 0 costs nothing and reads back as 0.
#define OP_SCHEMA_FIELDS_CreateSpace(F)                                                  \
  F(1, id, std::string) F(2, org_id, std::string) F(3, name, std::string)                \
  F(4, slug, std::string) F(5, display_order, std::int32_t)
// An empty name or slug is not written and decodes like a missing one, so a receiver can't tell
// "clear this" from "not given".
#define OP_SCHEMA_FIELDS_RenameSpace(F) F(1, id, std::string) F(2, name, std::string) F(3, slug, std::string)
#define OP_SCHEMA_FIELDS_DeleteSpace(F) F(1, id, std::string)
// Fields 1 to 6 have the numbers they have in the Collection entity, but field 7 does not: here it
// is space_name, a string with key 0x3A, there it is document_count, a varint with key 0x38. Copy
// between the two by member, not by encoded bytes.
#define OP_SCHEMA_FIELDS_CreateCollection(F)                                             \
  F(1, id, std::string) F(2, org_id, std::string) F(3, space_id, std::string)            \
  F(4, name, std::string) F(5, slug, std::string) F(6, display_order, std::int32_t)      \
  F(7, space_name, std::string)
#define OP_SCHEMA_FIELDS_RenameCollection(F) F(1, id, std::string) F(2, name, std::string) F(3, slug, std::string)
#define OP_SCHEMA_FIELDS_DeleteCollection(F) F(1, id, std::string)
// The "_id" ending matters: for_each_text passes the member name on as text, and names_an_id
// accepts "new_space_id" by its suffix. A name such as "new_space" would drop out of the id check
// without a compile error.
#define OP_SCHEMA_FIELDS_MoveCollection(F) F(1, id, std::string) F(2, new_space_id, std::string)

// ---- Documents ----
#define OP_SCHEMA_FIELDS_CreateDoc(F)                                                    \
  F(1, id, std::string) F(2, collection_id, std::string) F(3, title, std::string)        \
  F(4, org_id, std::string) F(5, doc_kind, std::string)
// The body holds no time of its own. The clock value that travels with a rename is timestamp_hlc
// of the enclosing LogEntry.
#define OP_SCHEMA_FIELDS_RenameDoc(F) F(1, id, std::string) F(2, title, std::string)
#define OP_SCHEMA_FIELDS_DeleteDoc(F) F(1, id, std::string)
#define OP_SCHEMA_FIELDS_MoveDoc(F) F(1, id, std::string) F(2, new_collection_id, std::string)
// Both URLs reach for_each_text as plain texts, since neither name counts as an id, while modified
// is skipped as an arithmetic field. An empty thumbnail_dark_url looks the same as one that was
// left out.
#define OP_SCHEMA_FIELDS_UpdateDocThumbnail(F)                                           \
  F(1, id, std::string) F(2, thumbnail_url, std::string) F(3, modified, std::int64_t)    \
  F(4, thumbnail_dark_url, std::string)
#define OP_SCHEMA_FIELDS_TrashDoc(F) F(1, id, std::string)
#define OP_SCHEMA_FIELDS_RestoreDoc(F) F(1, id, std::string)
// Setting has_content to false writes no field 2 at all: for id "a" the body is 0A 01 61, and with
// true it is 0A 01 61 10 01. A short body is thus a valid "false", not a truncated record.
#define OP_SCHEMA_FIELDS_SetDocHasContent(F) F(1, id, std::string) F(2, has_content, bool)

// ---- Tags (CreateTag has no field 1: a tag is created without an id) ----
#define OP_SCHEMA_FIELDS_CreateTag(F)                                                    \
  F(2, collection_id, std::string) F(3, name, std::string) F(4, slug, std::string)       \
  F(5, color, std::string) F(6, org_id, std::string)
// Unlike CreateTag, this record has an id as field 1. The numbers of name, slug and color are each
// one lower than in CreateTag, so the two bodies are not interchangeable.
#define OP_SCHEMA_FIELDS_RenameTag(F)                                                    \
  F(1, id, std::string) F(2, name, std::string) F(3, slug, std::string) F(4, color, std::string)
#define OP_SCHEMA_FIELDS_DeleteTag(F) F(1, id, std::string)
// The tag is referred to by slug, not by id. names_an_id is true for document_id and false for
// tag_slug, so a caller that filters by that rule judges the first field alone.
#define OP_SCHEMA_FIELDS_AddTagToDoc(F) F(1, document_id, std::string) F(2, tag_slug, std::string)
#define OP_SCHEMA_FIELDS_RemoveTagFromDoc(F) F(1, document_id, std::string) F(2, tag_slug, std::string)

// ---- Access grants and document permissions ----
#define OP_SCHEMA_FIELDS_GrantAccess(F)                                                  \
  F(1, resource_type, std::string) F(2, resource_id, std::string)                        \
  F(3, user_id, std::string) F(4, role, std::string)
// Fields 1 to 3 keep the numbers they have in GrantAccess, and the role is left out: a revocation
// names resource and user without saying which role was held.
#define OP_SCHEMA_FIELDS_RevokeAccess(F)                                                 \
  F(1, resource_type, std::string) F(2, resource_id, std::string) F(3, user_id, std::string)
#define OP_SCHEMA_FIELDS_ShareDoc(F)                                                     \
  F(1, document_id, std::string) F(2, user_id, std::string) F(3, role, std::string)
// On the wire this equals ShareDoc, because field 3 is a string in both. To for_each_text the
// names differ, "new_role" here and "role" there, so a visitor that looks for roles by name has to
// accept both.
#define OP_SCHEMA_FIELDS_UpdateDocPermission(F)                                          \
  F(1, document_id, std::string) F(2, user_id, std::string) F(3, new_role, std::string)
#define OP_SCHEMA_FIELDS_RemoveDocPermission(F) F(1, document_id, std::string) F(2, user_id, std::string)
// This is not an operation kind and has no tag in Op; it exists as the element of BulkShareDoc.
// detail::TextVisitor names user_id and role by hand instead of expanding this list, so a text
// field added here is not visited until that overload is extended.
#define OP_SCHEMA_FIELDS_UserRole(F) F(1, user_id, std::string) F(2, role, std::string)
// The vector keeps order and duplicates, so one user may occur twice with different roles, and
// what that means is up to whoever applies the operation. An element with both texts empty still
// takes two bytes, 12 00. A repeated record of another type in an operation kind would hit the
// static_assert in TextVisitor, which has an overload for UserRole vectors alone.
#define OP_SCHEMA_FIELDS_BulkShareDoc(F) F(1, document_id, std::string) F(2, grants, std::vector<UserRole>)

// ---- Read marks, subscriptions, mutes, pins ----
#define OP_SCHEMA_FIELDS_MarkDocRead(F) F(1, document_id, std::string) F(2, read_hlc, std::int64_t)
// marked_read_hlc is signed, whereas timestamp_hlc in LogEntry is unsigned. Both travel as 64-bit
// varints, but a stamp of 2^63 or more turns negative when converted to this type and would then
// order before the others.
#define OP_SCHEMA_FIELDS_MarkCollectionRead(F) F(1, collection_id, std::string) F(2, marked_read_hlc, std::int64_t)
// SubscribeDoc, UnsubscribeDoc, MuteDoc and UnmuteDoc share one body layout, and the Op tag
// carries the whole difference: tag 72 is key C2 04, tag 73 is CA 04. They are still distinct C++
// types, which lets the variant and the is_same_v test in for_each_text tell them apart.
#define OP_SCHEMA_FIELDS_SubscribeDoc(F) F(1, document_id, std::string)
#define OP_SCHEMA_FIELDS_UnsubscribeDoc(F) F(1, document_id, std::string)
#define OP_SCHEMA_FIELDS_MuteDoc(F) F(1, document_id, std::string)
#define OP_SCHEMA_FIELDS_UnmuteDoc(F) F(1, document_id, std::string)
#define OP_SCHEMA_FIELDS_PinTag(F)                                                       \
  F(1, view_context, std::string) F(2, tag_slug, std::string) F(3, org_id, std::string)
// This must name the same three fields as PinTag to point at the same pin, since neither record
// has an id for the pin itself.
#define OP_SCHEMA_FIELDS_UnpinTag(F)                                                     \
  F(1, view_context, std::string) F(2, tag_slug, std::string) F(3, org_id, std::string)

// ---- Resource permissions ----
#define OP_SCHEMA_FIELDS_ShareResource(F)                                                \
  F(1, resource_type, std::string) F(2, resource_id, std::string)                        \
  F(3, user_id, std::string) F(4, role, std::string)
// Same field numbers and types as ShareResource, with field 4 called new_role. Changing a number
// in one of the two and not in the other would end that match.
#define OP_SCHEMA_FIELDS_UpdateResourcePermission(F)                                     \
  F(1, resource_type, std::string) F(2, resource_id, std::string)                        \
  F(3, user_id, std::string) F(4, new_role, std::string)
// Numbers 1 to 3 agree with ShareResource and UpdateResourcePermission, so the triple of type,
// resource and user reads alike in all three kinds.
#define OP_SCHEMA_FIELDS_RemoveResourcePermission(F)                                     \
  F(1, resource_type, std::string) F(2, resource_id, std::string) F(3, user_id, std::string)

// ---- Databases, datasources, columns ----
#define OP_SCHEMA_FIELDS_CreateDatabase(F)                                               \
  F(1, id, std::string) F(2, org_id, std::string) F(3, collection_id, std::string)       \
  F(4, name, std::string) F(5, document_id, std::string)
#define OP_SCHEMA_FIELDS_RenameDatabase(F) F(1, id, std::string) F(2, name, std::string)
#define OP_SCHEMA_FIELDS_DeleteDatabase(F) F(1, id, std::string)
// An order_key of 1.0 is written as 21 00 00 00 00 00 00 F0 3F: the key for field 4 with fixed
// 64-bit wire type, then eight little-endian bytes. A value of -0.0 is dropped like 0.0 and comes
// back as 0.0, which still compares equal.
#define OP_SCHEMA_FIELDS_CreateDatasource(F)                                             \
  F(1, id, std::string) F(2, database_id, std::string) F(3, name, std::string)           \
  F(4, order_key, double)
#define OP_SCHEMA_FIELDS_RenameDatasource(F) F(1, id, std::string) F(2, name, std::string)
#define OP_SCHEMA_FIELDS_DeleteDatasource(F) F(1, id, std::string)
// The column's own id is field 2, after its parent's, so code must go by member name and not
// assume that field 1 is the record's id. visibility_role and edit_role are 8 and 9 here, 6 and 7
// in UpdateColumn, and 7 and 8 in ColumnDef.
#define OP_SCHEMA_FIELDS_AddColumn(F)                                                    \
  F(1, datasource_id, std::string) F(2, id, std::string) F(3, name, std::string)         \
  F(4, column_type, std::string) F(5, config_json, std::string) F(6, order_key, double)  \
  F(7, is_primary, bool) F(8, visibility_role, std::string) F(9, edit_role, std::string)
// order_key and is_primary are missing here: a new position travels as ReorderColumn, and the
// primary flag is sent in AddColumn alone. Texts have implicit presence, so an empty config_json
// arrives exactly as if it had not been sent.
#define OP_SCHEMA_FIELDS_UpdateColumn(F)                                                 \
  F(1, datasource_id, std::string) F(2, id, std::string) F(3, name, std::string)         \
  F(4, column_type, std::string) F(5, config_json, std::string)                          \
  F(6, visibility_role, std::string) F(7, edit_role, std::string)                        \
  F(8, previous_type, std::string)
#define OP_SCHEMA_FIELDS_RemoveColumn(F) F(1, datasource_id, std::string) F(2, id, std::string)
// A NaN order_key makes the record unequal to itself under the defaulted operator==. Compare
// encoded bytes, as the fuzz target does, where such values can occur.
#define OP_SCHEMA_FIELDS_ReorderColumn(F)                                                \
  F(1, datasource_id, std::string) F(2, id, std::string) F(3, order_key, double)

// ---- Undo, rows and cells, column access rules, datasource metadata ----
#define OP_SCHEMA_FIELDS_Undo(F) F(1, target_group_id, std::string)
// Same body as Undo; tag 101 (key AA 06) instead of 100 (key A2 06) gives the direction.
// target_group_id ends in "_id", so it falls under the id rule of op_texts.hpp.
#define OP_SCHEMA_FIELDS_Redo(F) F(1, target_group_id, std::string)
// document_id is a plain string, not an optional, so a row without a document carries an empty
// text. for_each_text visits it even then, and is_key_safe_id accepts the empty string, so an
// unset link passes the check.
#define OP_SCHEMA_FIELDS_CreateRow(F)                                                    \
  F(1, datasource_id, std::string) F(2, id, std::string) F(3, order_key, double)         \
  F(4, access_role, std::string) F(5, document_id, std::string)
// value_json is text as far as the schema goes; its type does not require valid JSON. An empty
// string is not written and equals a missing field, while the JSON text null is four characters
// and is written, so the two stay distinct.
#define OP_SCHEMA_FIELDS_UpdateCell(F)                                                   \
  F(1, datasource_id, std::string) F(2, row_id, std::string)                             \
  F(3, column_id, std::string) F(4, value_json, std::string)
#define OP_SCHEMA_FIELDS_DeleteRowOp(F) F(1, datasource_id, std::string) F(2, id, std::string)
#define OP_SCHEMA_FIELDS_ReorderRow(F)                                                   \
  F(1, datasource_id, std::string) F(2, id, std::string) F(3, order_key, double)
// Three fields here are ids, which shows why ids must not hold a zero byte. Joined by one zero
// byte, "a" and "b\0c" give a\0b\0c, and so do "a\0b" and "c": two different pairs would share one
// key.
#define OP_SCHEMA_FIELDS_SetColumnRbacRule(F)                                            \
  F(1, datasource_id, std::string) F(2, column_id, std::string)                          \
  F(3, role_id, std::string) F(4, access_level, std::string)
// The datasource, column and role ids keep their numbers from SetColumnRbacRule, so both kinds
// identify a rule by the same three fields.
#define OP_SCHEMA_FIELDS_RemoveColumnRbacRule(F)                                         \
  F(1, datasource_id, std::string) F(2, column_id, std::string) F(3, role_id, std::string)
// The field called key does not count as an id, so the zero-byte rule is not applied to it. A new
// operation kind needs a list like this one, a case in OP_SCHEMA_OP_KINDS, an entry in
// OP_SCHEMA_PLAIN_RECORDS, and a new count in the static_assert on kTags.
#define OP_SCHEMA_FIELDS_SetDatasourceMeta(F)                                            \
  F(1, datasource_id, std::string) F(2, key, std::string) F(3, value_json, std::string)

// ---- The log entry (its `op` is the Op oneof, see OP_SCHEMA_OP_KINDS) ----
#define OP_SCHEMA_FIELDS_LogEntry(F)                                                     \
  F(1, schema_version, std::uint32_t) F(2, op_id, std::string)                           \
  F(3, client_id, std::string) F(4, op, std::optional<Op>)                               \
  F(5, timestamp_hlc, std::uint64_t) F(6, undo_group_id, std::string)                    \
  F(7, user_id, std::string)

// ---- Entity records ----
#define OP_SCHEMA_FIELDS_Organization(F)                                                 \
  F(1, id, std::string) F(2, name, std::string) F(3, slug, std::string)                  \
  F(4, effective_role, std::string)
// display_order is field 6 here but field 5 in CreateSpace, where number 5 holds a varint and not
// the string effective_role. A name_stamp of 0 is not written, so zero can't be told from "no
// stamp".
#define OP_SCHEMA_FIELDS_Space(F)                                                        \
  F(1, id, std::string) F(2, org_id, std::string) F(3, name, std::string)                \
  F(4, slug, std::string) F(5, effective_role, std::string)                              \
  F(6, display_order, std::int32_t) F(7, member_count, std::int32_t)                    \
  F(8, name_stamp, std::int64_t)
// The two stamps are separate fields, so the name and the space can each carry a clock value of
// their own. Entries written without fields 11 and 12 decode with both at 0.
#define OP_SCHEMA_FIELDS_Collection(F)                                                   \
  F(1, id, std::string) F(2, org_id, std::string) F(3, space_id, std::string)            \
  F(4, name, std::string) F(5, slug, std::string) F(6, display_order, std::int32_t)      \
  F(7, document_count, std::int32_t) F(8, space_name, std::string)                       \
  F(9, member_count, std::int32_t) F(10, effective_role, std::string)                   \
  F(11, name_stamp, std::int64_t) F(12, space_stamp, std::int64_t)
// This has to come before Document in OP_SCHEMA_ENTITY_RECORDS, because Document holds a vector of
// it and the structs are generated in list order.
#define OP_SCHEMA_FIELDS_DocumentPermission(F)                                           \
  F(1, user_id, std::string) F(2, user_name, std::string) F(3, user_email, std::string)  \
  F(4, role, std::string) F(5, granted_at, std::int64_t)
// Numbers from 16 up need a two-byte key: permission_source starts with 82 01, effective_role (15)
// with 7A alone. So has_body_content takes three bytes when true, B0 01 01, and none when false.
// In tags an empty element still counts and is written as 52 00, which keeps the number of
// elements intact.
#define OP_SCHEMA_FIELDS_Document(F)                                                     \
  F(1, id, std::string) F(2, collection_id, std::string) F(3, title, std::string)        \
  F(4, preview, std::string) F(5, created, std::int64_t) F(6, modified, std::int64_t)    \
  F(7, created_by, std::string) F(8, modified_by, std::string)                           \
  F(9, owner_name, std::string) F(10, tags, std::vector<std::string>)                    \
  F(11, thumbnail_url, std::string) F(12, thumbnail_modified, std::int64_t)              \
  F(13, trashed_at, std::int64_t) F(14, trashed_by, std::string)                         \
  F(15, effective_role, std::string) F(16, permission_source, std::string)               \
  F(17, permissions, std::vector<DocumentPermission>) F(18, org_id, std::string)         \
  F(19, thumbnail_dark_url, std::string) F(20, doc_kind, std::string)                    \
  F(21, database_id, std::string) F(22, has_body_content, bool)                         \
  F(23, title_stamp, std::int64_t) F(24, collection_stamp, std::int64_t)                 \
  F(25, trash_stamp, std::int64_t)
// collection_id has explicit presence, so absent and empty are different values and compare
// unequal; a present empty one is written as 12 00. CreateTag declares the same field as a plain
// string, where that distinction is lost, so converting between them needs a decision about the
// empty text.
#define OP_SCHEMA_FIELDS_Tag(F)                                                          \
  F(1, id, std::string) F(2, collection_id, std::optional<std::string>)                  \
  F(3, name, std::string) F(4, slug, std::string) F(5, color, std::string)               \
  F(6, document_count, std::int32_t) F(7, org_id, std::string)                          \
  F(8, created_stamp, std::int64_t) F(9, renamed_stamp, std::int64_t)
#define OP_SCHEMA_FIELDS_DatabaseEntity(F)                                               \
  F(1, id, std::string) F(2, org_id, std::string) F(3, collection_id, std::string)       \
  F(4, name, std::string) F(5, effective_role, std::string) F(6, created, std::int64_t)  \
  F(7, modified, std::int64_t) F(8, created_by, std::string)                             \
  F(9, datasource_count, std::int32_t) F(10, document_id, std::string)
#define OP_SCHEMA_FIELDS_ColumnDef(F)                                                    \
  F(1, id, std::string) F(2, name, std::string) F(3, column_type, std::string)           \
  F(4, config_json, std::string) F(5, order_key, double) F(6, is_primary, bool)          \
  F(7, visibility_role, std::string) F(8, edit_role, std::string)
// columns requires ColumnDef to be generated earlier. Each column is an embedded record with its
// own order_key, and the vector keeps the order it was sent in; nothing in the type sorts it by
// that key.
#define OP_SCHEMA_FIELDS_DatasourceEntity(F)                                             \
  F(1, id, std::string) F(2, database_id, std::string) F(3, name, std::string)           \
  F(4, order_key, double) F(5, row_count, std::int32_t)                                  \
  F(6, columns, std::vector<ColumnDef>) F(7, snapshot_cursor, std::uint64_t)
#define OP_SCHEMA_FIELDS_UserProfile(F)                                                  \
  F(1, id, std::string) F(2, email, std::string) F(3, name, std::string) F(4, picture, std::string)

// ---- Server messages (decoded by the client) ----
#define OP_SCHEMA_SERVER_MESSAGE_CASES(X)                                                \
  X(1, Ack) X(2, Reject) X(3, OpBroadcast) X(4, Snapshot) X(5, UpdateAvailable) X(7, EntityUpdate)
// A cursor comes together with an org_id because cursors are kept per organisation, as in
// OrgCursors. A cursor of 300 is written as 10 AC 02; a cursor of 0 is omitted and reads back as
// 0.
#define OP_SCHEMA_FIELDS_Ack(F) F(1, op_id, std::string) F(2, cursor, std::uint64_t) F(3, org_id, std::string)
#define OP_SCHEMA_FIELDS_Reject(F) F(1, op_id, std::string) F(2, reason, std::string) F(3, detail, std::string)
// Field 1 is the log entry, field 2 its cursor.
#define OP_SCHEMA_FIELDS_OpBroadcast(F)                                                  \
  F(1, op, std::optional<LogEntry>) F(2, cursor, std::uint64_t) F(3, org_id, std::string)
// With an empty version the record encodes to nothing, but ServerMessage still carries the case as
// 2A 00, so the message variant is set and not absent.
#define OP_SCHEMA_FIELDS_UpdateAvailable(F) F(1, version, std::string)
#define OP_SCHEMA_FIELDS_MemberCountUpdate(F)                                            \
  F(1, resource_type, std::string) F(2, resource_id, std::string) F(3, member_count, std::int32_t)
// The case tag is 7 while the variant index is 5, since tag 6 is not in use. Translate through
// server_message::kTags and never compute one from the other.
#define OP_SCHEMA_FIELDS_EntityUpdate(F) F(1, member_counts, std::vector<MemberCountUpdate>)
#define OP_SCHEMA_FIELDS_DocumentReadState(F) F(1, document_id, std::string) F(2, last_read_hlc, std::int64_t)
// Numbers and types agree with MarkCollectionRead, but this is state inside a Snapshot and that is
// an operation, so the C++ types do not convert into each other.
#define OP_SCHEMA_FIELDS_CollectionReadMark(F) F(1, collection_id, std::string) F(2, marked_read_hlc, std::int64_t)
#define OP_SCHEMA_FIELDS_PinnedTagState(F)                                               \
  F(1, view_context, std::string) F(2, tag_slug, std::string) F(3, org_id, std::string)
// No field 6.
#define OP_SCHEMA_FIELDS_Snapshot(F)                                                     \
  F(1, organizations, std::vector<Organization>) F(2, spaces, std::vector<Space>)        \
  F(3, collections, std::vector<Collection>) F(4, documents, std::vector<Document>)      \
  F(5, tags, std::vector<Tag>)                                                           \
  F(7, document_read_states, std::vector<DocumentReadState>)                             \
  F(8, collection_read_marks, std::vector<CollectionReadMark>)                           \
  F(9, users, std::vector<UserProfile>) F(10, current_user_id, std::string)              \
  F(11, pinned_tags, std::vector<PinnedTagState>) F(12, org_cursors, OrgCursors)         \
  F(13, databases, std::vector<DatabaseEntity>)                                          \
  F(14, datasources, std::vector<DatasourceEntity>)

// ---- The client message (encoded by the client) ----
#define OP_SCHEMA_CLIENT_MESSAGE_CASES(X) X(3, PushOps) X(4, ResumeFrom)
// The vector order is the order of the entries on the wire. An empty list still yields a message,
// 1A 00, because the chosen case is written even when its body is empty.
#define OP_SCHEMA_FIELDS_PushOps(F) F(1, ops, std::vector<LogEntry>)
// No field 1.
#define OP_SCHEMA_FIELDS_ResumeFrom(F) F(2, org_cursors, OrgCursors)

// ---- Every record with a field list, in an order where each follows what it embeds ----
#define OP_SCHEMA_PLAIN_RECORDS(R)                                                       \
  R(CreateOrg) R(RenameOrg) R(DeleteOrg) R(CreateSpace) R(RenameSpace) R(DeleteSpace)    \
  R(CreateCollection) R(RenameCollection) R(DeleteCollection) R(MoveCollection)          \
  R(CreateDoc) R(RenameDoc) R(DeleteDoc) R(MoveDoc) R(UpdateDocThumbnail) R(TrashDoc)    \
  R(RestoreDoc) R(SetDocHasContent) R(CreateTag) R(RenameTag) R(DeleteTag)               \
  R(AddTagToDoc) R(RemoveTagFromDoc) R(GrantAccess) R(RevokeAccess) R(ShareDoc)          \
  R(UpdateDocPermission) R(RemoveDocPermission) R(UserRole) R(BulkShareDoc)              \
  R(MarkDocRead) R(MarkCollectionRead) R(SubscribeDoc) R(UnsubscribeDoc) R(MuteDoc)      \
  R(UnmuteDoc) R(PinTag) R(UnpinTag) R(ShareResource) R(UpdateResourcePermission)        \
  R(RemoveResourcePermission) R(CreateDatabase) R(RenameDatabase) R(DeleteDatabase)      \
  R(CreateDatasource) R(RenameDatasource) R(DeleteDatasource) R(AddColumn)               \
  R(UpdateColumn) R(RemoveColumn) R(ReorderColumn) R(Undo) R(Redo) R(CreateRow)          \
  R(UpdateCell) R(DeleteRowOp) R(ReorderRow) R(SetColumnRbacRule)                        \
  R(RemoveColumnRbacRule) R(SetDatasourceMeta)

// records.hpp expands this list after Op and LogEntry, which it declares by hand, and before the
// message records, because Snapshot embeds most of these types. A name without a matching
// OP_SCHEMA_FIELDS_ macro fails to compile.
#define OP_SCHEMA_ENTITY_RECORDS(R)                                                      \
  R(Organization) R(Space) R(Collection) R(DocumentPermission) R(Document) R(Tag)        \
  R(DatabaseEntity) R(ColumnDef) R(DatasourceEntity) R(UserProfile)

// The order is a dependency order: MemberCountUpdate precedes EntityUpdate, and the read states
// and PinnedTagState precede Snapshot. The list has to be expanded before the two message
// variants, which name these structs as alternatives. Being listed here makes a struct but not a
// message case; that takes an entry in one of the two CASES lists.
#define OP_SCHEMA_MESSAGE_RECORDS(R)                                                     \
  R(Ack) R(Reject) R(OpBroadcast) R(UpdateAvailable) R(MemberCountUpdate)                \
  R(EntityUpdate) R(DocumentReadState) R(CollectionReadMark) R(PinnedTagState)           \
  R(Snapshot) R(PushOps) R(ResumeFrom)
