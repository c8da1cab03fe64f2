// The texts an operation carries, by field name, and the rule for the ones that name
// records. Shared by every party that takes operations from outside: a device applying a
// received entry and the server taking a pushed one judge ids by the same rule.
//
// Header-only pure functions over records.hpp; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "op_schema/records.hpp"

namespace op_schema {

// Ids travel as text and become key bytes as they are; a key made of several ids joins
// them with one zero byte, so an id holding a zero byte could alias another record's key.
inline bool is_key_safe_id(std::string_view id) { return id.find('\0') == std::string_view::npos; }

// Whether a field of that name holds the id of a record, a user, a role or an undo group.
inline bool names_an_id(std::string_view field) { return field == "id" || field.ends_with("_id"); }

namespace detail {

template <class Visit>
struct TextVisitor {
  Visit& visit;
  void operator()(std::string_view name, const std::string& text) const { visit(name, text); }
  void operator()(std::string_view name, const std::optional<std::string>& text) const {
    if (text) visit(name, *text);
  }
  void operator()(std::string_view name, const std::vector<std::string>& texts) const {
    for (const auto& text : texts) visit(name, text);
  }
  void operator()(std::string_view name, const std::vector<UserRole>& grants) const {
    (void)name;
    for (const auto& grant : grants) {
      visit("user_id", grant.user_id);
      visit("role", grant.role);
    }
  }
  template <class Other>
  void operator()(std::string_view, const Other&) const {
    static_assert(std::is_arithmetic_v<Other>, "a text-bearing field type is not visited");
  }
};

}  // namespace detail

// Calls visit(field_name, text) for every text of the operation's kind, in field order
// (the grants of a BulkShareDoc as their "user_id" and "role").
template <class Visit>
void for_each_text(const op::Variant& op, Visit&& visit) {
  std::visit(
      [&](const auto& record) {
        using Record = std::decay_t<decltype(record)>;
        const detail::TextVisitor<std::remove_reference_t<Visit>> texts{visit};
#define OP_SCHEMA_VISIT_FIELD_(number, name, type) texts(#name, record.name);
#define OP_SCHEMA_VISIT_KIND_(tag, Name) \
  if constexpr (std::is_same_v<Record, Name>) { OP_SCHEMA_FIELDS_##Name(OP_SCHEMA_VISIT_FIELD_) }
        OP_SCHEMA_OP_KINDS(OP_SCHEMA_VISIT_KIND_)
#undef OP_SCHEMA_VISIT_KIND_
#undef OP_SCHEMA_VISIT_FIELD_
      },
      op);
}

}  // namespace op_schema
