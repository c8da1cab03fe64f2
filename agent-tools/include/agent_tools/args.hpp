// The argument records of the assistant's tools and the one way they are read from a
// call's JSON arguments: an object by key (other keys ignored, null for an optional field
// counts as absent, a repeated key refused) or an array by position with every field
// present. A record is declared once, as its name and its fields in order; the field's
// C++ type says its JSON type and whether it is required (std::optional: optional).
// Failures are InvalidRequest tool errors carrying the reader's message. Pure functions.
#pragma once

#include <agent_tools/error.hpp>

#include <base/json_reader.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace agent_tools::args {

// Ties a JSON key to the record member that receives it. The member's type is part of the
// template, which is how the reading code below learns at compile time what to read and whether
// the key may be missing.
template <class Record, class Member>
struct FieldOf {
  std::string_view name;
  Member Record::*member;
};

// Lets both template arguments be deduced from the member pointer, so a record writes only the key
// and the member.
template <class Record, class Member>
constexpr FieldOf<Record, Member> field(std::string_view name, Member Record::*member) {
  return {name, member};
}

// ---- Records ----

struct ListDocumentsArgs {
  // Being std::optional is what makes this key optional; there is no separate flag to keep in
  // step. In every record kFields comes after the members, because its initialiser can only name
  // members already declared.
  std::optional<std::string> collection_id;
  // Appears as "struct ListDocumentsArgs" in the text that read() gives the JSON reader as what it
  // expects.
  static constexpr std::string_view kName = "ListDocumentsArgs";
  static constexpr auto kFields = std::tuple(field("collection_id", &ListDocumentsArgs::collection_id));
};

struct ReadDocumentArgs {
  std::string document_id;
  static constexpr std::string_view kName = "ReadDocumentArgs";
  static constexpr auto kFields = std::tuple(field("document_id", &ReadDocumentArgs::document_id));
};

struct CreateDocumentArgs {
  std::string title;
  std::optional<std::string> collection_id;
  static constexpr std::string_view kName = "CreateDocumentArgs";
  // The order here is the order of the array form: ["Plan", "c1"] sets title to "Plan" and
  // collection_id to "c1". Reordering or inserting an entry changes what such calls mean, while
  // the object form is unaffected.
  static constexpr auto kFields =
      std::tuple(field("title", &CreateDocumentArgs::title), field("collection_id", &CreateDocumentArgs::collection_id));
};

// The page text of a "create_document" call, read on its own from an arguments object: the
// array form holds the two fields of CreateDocumentArgs only.
struct CreateDocumentContentArgs {
  // Read from the same text as CreateDocumentArgs in a second pass: for {"title": "Plan",
  // "content": "Hi"} the title is ignored here and "Hi" is kept.
  std::optional<std::string> content;
  static constexpr std::string_view kName = "CreateDocumentContentArgs";
  static constexpr auto kFields = std::tuple(field("content", &CreateDocumentContentArgs::content));
};

struct SearchDocumentArgs {
  std::string document_id;
  std::string query;
  static constexpr std::string_view kName = "SearchDocumentArgs";
  static constexpr auto kFields =
      std::tuple(field("document_id", &SearchDocumentArgs::document_id), field("query", &SearchDocumentArgs::query));
};

struct ReplaceContentArgs {
  std::string document_id;
  std::string search;
  std::string replacement;
  static constexpr std::string_view kName = "ReplaceContentArgs";
  // All three fields are strings, so swapping search and replacement in this list would still
  // compile and would exchange them in the array form only.
  static constexpr auto kFields =
      std::tuple(field("document_id", &ReplaceContentArgs::document_id), field("search", &ReplaceContentArgs::search),
                 field("replacement", &ReplaceContentArgs::replacement));
};

struct InsertContentArgs {
  std::string document_id;
  std::string content;
  std::string position;  // "start", "end", "before" or "after", checked by the tool
  // Optional for every position: the record does not tie it to "before" or "after", so a call
  // without it still reads and leaves this empty.
  std::optional<std::string> anchor;
  static constexpr std::string_view kName = "InsertContentArgs";
  static constexpr auto kFields =
      std::tuple(field("document_id", &InsertContentArgs::document_id), field("content", &InsertContentArgs::content),
                 field("position", &InsertContentArgs::position), field("anchor", &InsertContentArgs::anchor));
};

struct ToggleTaskArgs {
  std::string document_id;
  std::string task_text;
  static constexpr std::string_view kName = "ToggleTaskArgs";
  static constexpr auto kFields =
      std::tuple(field("document_id", &ToggleTaskArgs::document_id), field("task_text", &ToggleTaskArgs::task_text));
};

struct ToggleMarkArgs {
  std::string document_id;
  std::string text;
  std::string mark;
  // Still required, since its type is a plain bool; the initialiser is no default for callers. It
  // only gives the member a defined value between the creation of the record and the reading of
  // the field.
  bool enable = false;
  static constexpr std::string_view kName = "ToggleMarkArgs";
  static constexpr auto kFields =
      std::tuple(field("document_id", &ToggleMarkArgs::document_id), field("text", &ToggleMarkArgs::text),
                 field("mark", &ToggleMarkArgs::mark), field("enable", &ToggleMarkArgs::enable));
};

struct DocumentTitleArgs {
  std::string document_id;
  // Three cases stay distinct: a missing key or null leaves this empty, "" holds an empty string,
  // and other text holds that text.
  std::optional<std::string> new_title;
  static constexpr std::string_view kName = "DocumentTitleArgs";
  static constexpr auto kFields =
      std::tuple(field("document_id", &DocumentTitleArgs::document_id), field("new_title", &DocumentTitleArgs::new_title));
};

struct ModifyTableArgs {
  std::string document_id;
  std::string operation;
  std::string anchor_text;
  std::optional<std::string> position;
  // An absent list and an empty one differ: the first leaves the optional empty, while [] holds a
  // vector with no elements.
  std::optional<std::vector<std::string>> values;
  static constexpr std::string_view kName = "ModifyTableArgs";
  static constexpr auto kFields =
      std::tuple(field("document_id", &ModifyTableArgs::document_id), field("operation", &ModifyTableArgs::operation),
                 field("anchor_text", &ModifyTableArgs::anchor_text), field("position", &ModifyTableArgs::position),
                 field("values", &ModifyTableArgs::values));
};

struct UpdateTableCellArgs {
  std::string document_id;
  std::string row_anchor;
  std::optional<std::string> search;
  std::optional<std::string> column_anchor;
  std::optional<std::string> anchor_text;
  std::string new_value;
  static constexpr std::string_view kName = "UpdateTableCellArgs";
  // The required new_value comes last, after three optional fields, so in the array form it is the
  // sixth element, at index 5.
  static constexpr auto kFields = std::tuple(
      field("document_id", &UpdateTableCellArgs::document_id), field("row_anchor", &UpdateTableCellArgs::row_anchor),
      field("search", &UpdateTableCellArgs::search), field("column_anchor", &UpdateTableCellArgs::column_anchor),
      field("anchor_text", &UpdateTableCellArgs::anchor_text), field("new_value", &UpdateTableCellArgs::new_value));
};

// The arguments of "add_table_entry".
struct Args {
  std::string document_id;
  std::vector<std::string> values;
  // Gives the expectation text "struct Args", which does not name the tool, unlike those of the
  // other records.
  static constexpr std::string_view kName = "Args";
  static constexpr auto kFields = std::tuple(field("document_id", &Args::document_id), field("values", &Args::values));
};

// The document metadata tools: a reference, and for a move the target collection.
struct MoveDocumentArgs {
  std::string document_id;
  std::string collection_id;
  static constexpr std::string_view kName = "MoveDocumentArgs";
  static constexpr auto kFields = std::tuple(field("document_id", &MoveDocumentArgs::document_id),
                                             field("collection_id", &MoveDocumentArgs::collection_id));
};

// Defines a record with a single document_id. #Name turns the macro argument into the kName text,
// so type and name cannot differ. The closing semicolon is left to the place of use. Each use
// makes a separate type, so the three tools have their own names in messages even though their
// fields are the same.
#define VARLO_DOCUMENT_ONLY_ARGS(Name)                                                                   \
  struct Name {                                                                                          \
    std::string document_id;                                                                             \
    static constexpr std::string_view kName = #Name;                                                     \
    static constexpr auto kFields = std::tuple(field("document_id", &Name::document_id));                \
  }
VARLO_DOCUMENT_ONLY_ARGS(DeleteDocumentArgs);
VARLO_DOCUMENT_ONLY_ARGS(TrashDocumentArgs);
VARLO_DOCUMENT_ONLY_ARGS(RestoreDocumentArgs);
#undef VARLO_DOCUMENT_ONLY_ARGS

struct ListCollectionsArgs {
  std::optional<std::string> space_id;
  static constexpr std::string_view kName = "ListCollectionsArgs";
  static constexpr auto kFields = std::tuple(field("space_id", &ListCollectionsArgs::space_id));
};

struct CreateCollectionArgs {
  std::string name;
  std::string space_id;
  static constexpr std::string_view kName = "CreateCollectionArgs";
  // Name first, then the parent; CreateDatabaseArgs has the reverse order, so the array forms of
  // the two are not interchangeable.
  static constexpr auto kFields =
      std::tuple(field("name", &CreateCollectionArgs::name), field("space_id", &CreateCollectionArgs::space_id));
};

struct RenameCollectionArgs {
  std::string collection_id;
  std::string name;
  static constexpr std::string_view kName = "RenameCollectionArgs";
  static constexpr auto kFields = std::tuple(field("collection_id", &RenameCollectionArgs::collection_id),
                                             field("name", &RenameCollectionArgs::name));
};

struct MoveCollectionArgs {
  std::string collection_id;
  std::string space_id;
  static constexpr std::string_view kName = "MoveCollectionArgs";
  static constexpr auto kFields = std::tuple(field("collection_id", &MoveCollectionArgs::collection_id),
                                             field("space_id", &MoveCollectionArgs::space_id));
};

struct DeleteCollectionArgs {
  std::string collection_id;
  static constexpr std::string_view kName = "DeleteCollectionArgs";
  static constexpr auto kFields = std::tuple(field("collection_id", &DeleteCollectionArgs::collection_id));
};

struct ListTagsArgs {
  std::optional<std::string> collection_id;
  static constexpr std::string_view kName = "ListTagsArgs";
  static constexpr auto kFields = std::tuple(field("collection_id", &ListTagsArgs::collection_id));
};

struct CreateTagArgs {
  std::string name;
  std::optional<std::string> collection_id;
  // Left empty when the call gives no colour, so the tool can tell that apart from an empty
  // string; RenameTagArgs treats its colour the same way.
  std::optional<std::string> color;
  static constexpr std::string_view kName = "CreateTagArgs";
  static constexpr auto kFields = std::tuple(field("name", &CreateTagArgs::name),
                                             field("collection_id", &CreateTagArgs::collection_id),
                                             field("color", &CreateTagArgs::color));
};

struct RenameTagArgs {
  std::string tag_id;
  std::string name;
  std::optional<std::string> color;
  static constexpr std::string_view kName = "RenameTagArgs";
  static constexpr auto kFields = std::tuple(field("tag_id", &RenameTagArgs::tag_id), field("name", &RenameTagArgs::name),
                                             field("color", &RenameTagArgs::color));
};

struct DeleteTagArgs {
  std::string tag_id;
  static constexpr std::string_view kName = "DeleteTagArgs";
  static constexpr auto kFields = std::tuple(field("tag_id", &DeleteTagArgs::tag_id));
};

struct AddTagToDocumentArgs {
  std::string document_id;
  std::string tag_slug;
  static constexpr std::string_view kName = "AddTagToDocumentArgs";
  static constexpr auto kFields = std::tuple(field("document_id", &AddTagToDocumentArgs::document_id),
                                             field("tag_slug", &AddTagToDocumentArgs::tag_slug));
};

struct RemoveTagFromDocumentArgs {
  std::string document_id;
  std::string tag_slug;
  static constexpr std::string_view kName = "RemoveTagFromDocumentArgs";
  static constexpr auto kFields = std::tuple(field("document_id", &RemoveTagFromDocumentArgs::document_id),
                                             field("tag_slug", &RemoveTagFromDocumentArgs::tag_slug));
};

struct CreateSpaceArgs {
  std::string name;
  static constexpr std::string_view kName = "CreateSpaceArgs";
  static constexpr auto kFields = std::tuple(field("name", &CreateSpaceArgs::name));
};

struct RenameSpaceArgs {
  std::string space_id;
  std::string name;
  static constexpr std::string_view kName = "RenameSpaceArgs";
  static constexpr auto kFields =
      std::tuple(field("space_id", &RenameSpaceArgs::space_id), field("name", &RenameSpaceArgs::name));
};

struct DeleteSpaceArgs {
  std::string space_id;
  static constexpr std::string_view kName = "DeleteSpaceArgs";
  static constexpr auto kFields = std::tuple(field("space_id", &DeleteSpaceArgs::space_id));
};

struct ShareResourceArgs {
  std::string document_id;
  std::string user_id;
  std::string role;
  static constexpr std::string_view kName = "ShareResourceArgs";
  static constexpr auto kFields =
      std::tuple(field("document_id", &ShareResourceArgs::document_id), field("user_id", &ShareResourceArgs::user_id),
                 field("role", &ShareResourceArgs::role));
};

// Has the same fields in the same order as ShareResourceArgs, but as its own type, so that
// messages name the right record and the two can change independently.
struct UpdatePermissionArgs {
  std::string document_id;
  std::string user_id;
  std::string role;
  static constexpr std::string_view kName = "UpdatePermissionArgs";
  static constexpr auto kFields = std::tuple(field("document_id", &UpdatePermissionArgs::document_id),
                                             field("user_id", &UpdatePermissionArgs::user_id),
                                             field("role", &UpdatePermissionArgs::role));
};

struct RemovePermissionArgs {
  std::string document_id;
  std::string user_id;
  static constexpr std::string_view kName = "RemovePermissionArgs";
  static constexpr auto kFields = std::tuple(field("document_id", &RemovePermissionArgs::document_id),
                                             field("user_id", &RemovePermissionArgs::user_id));
};

struct CreateDatabaseArgs {
  std::string collection_id;
  std::string name;
  static constexpr std::string_view kName = "CreateDatabaseArgs";
  // The collection comes first in the array form: ["c1", "Tasks"] creates "Tasks" in c1. Both are
  // strings, so the reverse order would be read without an error.
  static constexpr auto kFields =
      std::tuple(field("collection_id", &CreateDatabaseArgs::collection_id), field("name", &CreateDatabaseArgs::name));
};

struct RenameDatabaseArgs {
  std::string database_id;
  std::string name;
  static constexpr std::string_view kName = "RenameDatabaseArgs";
  static constexpr auto kFields =
      std::tuple(field("database_id", &RenameDatabaseArgs::database_id), field("name", &RenameDatabaseArgs::name));
};

struct DeleteDatabaseArgs {
  std::string database_id;
  static constexpr std::string_view kName = "DeleteDatabaseArgs";
  static constexpr auto kFields = std::tuple(field("database_id", &DeleteDatabaseArgs::database_id));
};

// ---- Reading ----

namespace detail {

// Derives from a member's type whether its key must be present. This general case says Required;
// the specialisation below catches std::optional, says Optional and unwraps the inner type. With
// them std::string gives Required, and std::optional<std::string> gives Optional with Value
// std::string.
template <class T>
struct FieldKind {
  static constexpr base::json::Presence presence = base::json::Presence::Required;
  using Value = T;
};
template <class T>
struct FieldKind<std::optional<T>> {
  static constexpr base::json::Presence presence = base::json::Presence::Optional;
  using Value = T;
};

// One overload for each JSON form that the records use: text, true or false, and a list of texts.
// A record field of another type needs its own overload declared here, ahead of read_member.
std::expected<void, base::json::Error> read_value(base::json::Value value, std::string& out);
std::expected<void, base::json::Error> read_value(base::json::Value value, bool& out);
std::expected<void, base::json::Error> read_value(base::json::Value value, std::vector<std::string>& out);

// Moves one value found by read_record into its member. An absent value counts as success and
// leaves the member as it was, so refusing a missing required field is up to read_record, which
// receives the presences from shape_fields.
template <class Member>
std::expected<void, base::json::Error> read_member(const std::optional<base::json::Value>& value, Member& out) {
  if (!value) return {};  // an absent optional field
  // Has to be if constexpr: emplace() exists only on the optional members, and the branch not
  // taken must not be compiled for the others.
  if constexpr (FieldKind<Member>::presence == base::json::Presence::Optional) {
    // emplace() creates an empty inner value and hands back a reference to fill. If reading then
    // fails, the optional stays engaged, which does not matter because read() discards the record
    // on an error.
    return read_value(*value, out.emplace());
  } else {
    return read_value(*value, out);
  }
}

// Turns kFields into the array of names and presences that the JSON reader works from, keeping the
// order, so index i means the same field here, in kFields and in the values array of read().
// CreateDocumentArgs gives "title" as Required and "collection_id" as Optional.
template <class Record>
constexpr auto shape_fields() {
  return std::apply(
      [](const auto&... fields) {
        // Accessing a member through an lvalue yields a reference type, which would miss the
        // std::optional specialisation of FieldKind and make every field Required;
        // std::remove_cvref_t strips the reference first.
        return std::array<base::json::Field, sizeof...(fields)>{base::json::Field{
            fields.name, FieldKind<std::remove_cvref_t<decltype(std::declval<Record&>().*(fields.member))>>::presence}...};
      },
      Record::kFields);
}

// Wraps a reader error as the tool error that callers see. Both failure paths in read() after
// parsing use it, so a wrong shape and a wrong value are reported alike.
ToolError invalid_request(base::json::Error error);

// Parses the arguments' text into this thread's reusable document; the returned root is
// valid until the next parse on the thread.
std::expected<base::json::Value, ToolError> parse(std::string_view arguments);

}  // namespace detail

// Reads `arguments` (JSON text) into the record, or the InvalidRequest error whose message
// is the reader's.
template <class Record>
std::expected<Record, ToolError> read(std::string_view arguments) {
  // The root refers to the thread's shared document, so nothing between here and the end of read()
  // may parse other JSON on this thread. The record itself owns its strings and lists, so it stays
  // usable after the next parse.
  auto root = detail::parse(arguments);
  if (!root) return std::unexpected(std::move(root).error());
  // One constant for each record type, worked out at compile time; its size also fixes the length
  // of the values array.
  static constexpr auto kShapeFields = detail::shape_fields<Record>();
  // Built once for each record type, on the first call that gets past parsing; initialisation of a
  // function-local static is thread-safe. It stays alive through every later use by the reader.
  static const std::string expecting = std::string("struct ") + std::string(Record::kName);
  // One slot for each field, all empty at first; a slot still empty after read_record means that
  // the field was absent.
  std::array<std::optional<base::json::Value>, kShapeFields.size()> values;
  // Settles the shape before any value is converted: object or array form, missing required fields
  // and repeated keys. A call with both a wrong shape and a wrong value therefore reports the
  // shape.
  if (auto shaped = base::json::read_record(*root, base::json::RecordShape{expecting, kShapeFields}, values);
      !shaped) {
    return std::unexpected(detail::invalid_request(std::move(shaped).error()));
  }
  Record record;
  // Starts out as success, so a record whose optional fields are all absent passes straight
  // through.
  std::expected<void, base::json::Error> status;
  std::size_t index = 0;
  // The comma fold runs strictly from left to right, which keeps index in step with the field.
  // After a failure read_member is no longer called and status keeps the first error, while index
  // still advances. In UpdateTableCellArgs a bad row_anchor at index 1 means that fields 2 to 5
  // are not read, and the message is about row_anchor.
  std::apply(
      [&](const auto&... fields) {
        ((status = status ? detail::read_member(values[index], record.*(fields.member)) : status, ++index), ...);
      },
      Record::kFields);
  // A failed value drops the whole record, so a caller never receives one that is only partly
  // filled.
  if (!status) return std::unexpected(detail::invalid_request(std::move(status).error()));
  return record;
}

}  // namespace agent_tools::args
