/*
 * Turns a sync event into text at three levels of detail: the variant's name, a debug form with
 * every field, and a short form reduced to identifiers and statuses. Both longer forms visit the
 * payload, let the variant's for_each_field hand over its fields, and pass each value to an
 * overloaded render that appends to one shared buffer. Fields supplies the punctuation around
 * those values. Its destructor writes the closing brace, so it must go out of scope before the
 * buffer is read.
 */
#include "sync_lib/sync_event.hpp"

#include <iterator>
#include <optional>

#include <fmt/format.h>

namespace sync_lib {

namespace {

using Buffer = fmt::memory_buffer;

void append(Buffer& out, std::string_view text) { out.append(text.data(), text.data() + text.size()); }

// Writes `Name { a: 1, b: "x" }`, or the bare name when there are no fields.
class Fields {
 public:
  Fields(Buffer& out, std::string_view name) : out_(out) { append(out_, name); }
  ~Fields() {
    if (has_fields_) append(out_, " }");
  }
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  // Starts a field and returns the buffer so that the caller can render exactly one value into it
  // before the next call. The first call opens the brace and later ones write the comma.
  Buffer& next(std::string_view name) {
    append(out_, has_fields_ ? ", " : " { ");
    has_fields_ = true;
    append(out_, name);
    append(out_, ": ");
    return out_;
  }

 private:
  Buffer& out_;
  bool has_fields_ = false;
};

// The `{:?}` format quotes and escapes, so a line break inside the text comes out as `\n` and the
// result stays on one line.
void render(Buffer& out, const std::string& text) { fmt::format_to(std::back_inserter(out), "{:?}", text); }
void render(Buffer& out, bool value) { append(out, value ? "true" : "false"); }
void render(Buffer& out, std::int32_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
void render(Buffer& out, std::int64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
void render(Buffer& out, SyncStatus status) { append(out, sync_status_name(status)); }

void render(Buffer& out, const std::optional<std::string>& text) {
  if (!text) {
    append(out, "None");
    return;
  }
  append(out, "Some(");
  render(out, *text);
  append(out, ")");
}

void render(Buffer& out, const sync_event::PinnedTagTriple& triple) {
  append(out, "(");
  render(out, std::get<0>(triple));
  append(out, ", ");
  render(out, std::get<1>(triple));
  append(out, ", ");
  render(out, std::get<2>(triple));
  append(out, ")");
}

// Declared before the template because argument-dependent lookup at instantiation searches
// op_schema, not this namespace, and would miss a later definition.
void render(Buffer& out, const op_schema::DocumentPermission& record);

template <class T>
void render(Buffer& out, const std::vector<T>& items) {
  append(out, "[");
  bool first = true;
  for (const auto& item : items) {
    if (!first) append(out, ", ");
    first = false;
    render(out, item);
  }
  append(out, "]");
}

// Records render through the schema's own field lists, so a field added there shows up
// here without a second list to keep in step.
#define VARLO_RENDER_FIELD_(number, name, type) render(fields.next(#name), record.name);
#define VARLO_RENDER_RECORD_(Record)                                  \
  void render(Buffer& out, const op_schema::Record& record) {         \
    Fields fields(out, #Record);                                      \
    OP_SCHEMA_FIELDS_##Record(VARLO_RENDER_FIELD_)                    \
  }
VARLO_RENDER_RECORD_(Organization)
VARLO_RENDER_RECORD_(Space)
VARLO_RENDER_RECORD_(Collection)
VARLO_RENDER_RECORD_(DocumentPermission)
VARLO_RENDER_RECORD_(Document)
VARLO_RENDER_RECORD_(Tag)
VARLO_RENDER_RECORD_(UserProfile)
#undef VARLO_RENDER_RECORD_
#undef VARLO_RENDER_FIELD_

bool is_id_name(std::string_view name) { return name == "id" || name.ends_with("_id"); }

// The records that short_string reduces to their id. DocumentPermission is not among them, so a
// field of that type would be left out there.
template <class T>
constexpr bool is_record_v = std::is_same_v<T, op_schema::Organization> || std::is_same_v<T, op_schema::Space> ||
                             std::is_same_v<T, op_schema::Collection> || std::is_same_v<T, op_schema::Document> ||
                             std::is_same_v<T, op_schema::Tag> || std::is_same_v<T, op_schema::UserProfile>;

}  // namespace

std::string_view SyncEvent::name() const {
  return std::visit([](const auto& variant) { return std::remove_cvref_t<decltype(variant)>::kName; }, payload);
}

std::string SyncEvent::debug_string() const {
  Buffer out;
  std::visit(
      [&](const auto& variant) {
        Fields fields(out, variant.kName);
        variant.for_each_field([&](std::string_view name, const auto& value) { render(fields.next(name), value); });
      },
      payload);
  return fmt::to_string(out);
}

std::string SyncEvent::short_string() const {
  Buffer out;
  std::visit(
      [&](const auto& variant) {
        Fields fields(out, variant.kName);
        // The branch is chosen by static type. A record shows its id under the label `id`,
        // whatever the field is called. Plain text passes only under a name such as `space_id`.
        // Types without a branch, such as numbers, lists and optional texts, are dropped, even an
        // optional text whose name ends in `_id`.
        variant.for_each_field([&](std::string_view name, const auto& value) {
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (is_record_v<Value>) {
            render(fields.next("id"), value.id);
          } else if constexpr (std::is_same_v<Value, std::string>) {
            if (is_id_name(name)) render(fields.next(name), value);
          } else if constexpr (std::is_same_v<Value, SyncStatus>) {
            render(fields.next(name), value);
          }
        });
      },
      payload);
  return fmt::to_string(out);
}

}  // namespace sync_lib
