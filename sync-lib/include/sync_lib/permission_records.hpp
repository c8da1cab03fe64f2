// The records of the resource access calls (a resource's access list, its inherited
// count, its role overrides, and a batch of access changes with its results), their
// strict reading and the batch's JSON form. Plain values.
//
// Reading follows account_records.hpp: keys in any order, unknown keys skipped, a missing
// required key or a value of the wrong type fails the whole answer; an optional text may
// be absent or null. The error texts are for logs; callers show "error decoding response
// body".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_lib {

// One entry of a resource's access list. "granted_at" is read (it must be a text) and
// not kept.
struct PermissionEntry {
  // None for an invitation nobody has accepted yet: it is known by its e-mail.
  std::optional<std::string> user_id;
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  // Normally "owner", "editor", "commenter" or "viewer"; kept as sent.
  std::string role;
  bool pending = false;

  friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

// The access level the holders of a workspace role get on one resource.
struct RoleOverridePermissionEntry {
  std::string role_id;
  std::string role_name;
  std::string role_slug;
  std::string permission_level;
  std::string granted_at;

  friend bool operator==(const RoleOverridePermissionEntry&, const RoleOverridePermissionEntry&) = default;
};

// One change of a batch; written with its keys in the order "action", then "user_id" or
// "email", then "role" for the changes that carry one.
struct BatchChange {
  enum class Action : std::uint8_t { Grant, Invite, Update, Remove, RemovePending };
  Action action = Action::Grant;
  // The user id (grant, update, remove) or the e-mail address (invite, remove_pending).
  std::string subject;
  // The role word (grant, invite, update); none for the removals.
  std::optional<std::string> role;

  static BatchChange grant(std::string user_id, std::string role) { return {Action::Grant, std::move(user_id), std::move(role)}; }
  static BatchChange invite(std::string email, std::string role) { return {Action::Invite, std::move(email), std::move(role)}; }
  static BatchChange update(std::string user_id, std::string role) { return {Action::Update, std::move(user_id), std::move(role)}; }
  static BatchChange remove(std::string user_id) { return {Action::Remove, std::move(user_id), std::nullopt}; }
  static BatchChange remove_pending(std::string email) { return {Action::RemovePending, std::move(email), std::nullopt}; }

  friend bool operator==(const BatchChange&, const BatchChange&) = default;
};

// The server's answer for one change: `index` is its position in the batch.
struct BatchChangeResult {
  std::uint64_t index = 0;
  bool success = false;
  std::optional<std::string> error;

  friend bool operator==(const BatchChangeResult&, const BatchChangeResult&) = default;
};

namespace sync_client {

// A JSON array of access list entries, in the server's order.
std::expected<std::vector<PermissionEntry>, std::string> decode_permission_entries(std::string_view body);
// {"count": n} with n a whole number from 0 to 2^64-1.
std::expected<std::uint64_t, std::string> decode_inherited_count(std::string_view body);
// A JSON array of role overrides, in the server's order.
std::expected<std::vector<RoleOverridePermissionEntry>, std::string> decode_role_overrides(std::string_view body);
// {"results": [...]}: the results, in the server's order.
std::expected<std::vector<BatchChangeResult>, std::string> decode_batch_results(std::string_view body);

// {"changes":[...]} as compact JSON, changes in the order given; none when a text is not
// UTF-8 (it has no JSON form).
std::optional<std::string> encode_batch_request(const std::vector<BatchChange>& changes);

}  // namespace sync_client

}  // namespace sync_lib
