/*
 * Keeps the devserver's users, organisations, roles, operation log, records and access grants in
 * one SQLite file. State::open creates the tables and prepares the statements once; the methods
 * then reset a shared statement, bind it, step it and copy the columns out. Because statements are
 * shared, a method must not be re-entered while its rows are still being walked. Apart from begin,
 * commit and rollback, methods open no transaction, so a caller that needs several changes to
 * stand or fall together wraps them itself.
 */
#include "state.hpp"

#include "avatar.hpp"
#include "op_routing.hpp"

#include <base/expected.hpp>
#include <base/uuid.hpp>

#include <cctype>
#include <system_error>
#include <utility>

namespace devserver {
namespace {

// Runs on every open, so each statement tolerates what already exists; a changed column list here
// does not alter a table that is already in the file. Memberships, invitations and default roles
// refer to a role by id, with foreign keys, so a role can only be deleted once they point
// elsewhere. Role overrides have no such key. A grant's key includes both user id and email,
// because a grant to an invited address has an empty user id.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL, picture TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS orgs (id TEXT PRIMARY KEY, name TEXT NOT NULL, slug TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS roles (
  id TEXT PRIMARY KEY, org_id TEXT NOT NULL REFERENCES orgs(id), name TEXT NOT NULL, slug TEXT NOT NULL,
  built_in INTEGER NOT NULL, UNIQUE (org_id, slug));
CREATE TABLE IF NOT EXISTS memberships (
  org_id TEXT NOT NULL REFERENCES orgs(id), user_id TEXT NOT NULL REFERENCES users(id),
  role_id TEXT NOT NULL REFERENCES roles(id), PRIMARY KEY (org_id, user_id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS memberships_by_user ON memberships (user_id);
CREATE TABLE IF NOT EXISTS default_roles (
  org_id TEXT PRIMARY KEY REFERENCES orgs(id), role_id TEXT NOT NULL REFERENCES roles(id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS invitations (
  id TEXT PRIMARY KEY, org_id TEXT NOT NULL REFERENCES orgs(id), email TEXT NOT NULL,
  role_id TEXT NOT NULL REFERENCES roles(id), created_at TEXT NOT NULL, UNIQUE (org_id, email));
-- The two tables holding operations and records whole are rowid tables: a table without
-- rowids keeps each row in its key's b-tree, and SQLite reads a row that spills onto
-- overflow pages whole for every key it compares on the way to a lookup or an insert, so
-- one large document made every later append and record lookup near it copy it again.
CREATE TABLE IF NOT EXISTS op_log (
  org_id TEXT NOT NULL, cursor INTEGER NOT NULL, op_id TEXT NOT NULL UNIQUE, author_id TEXT NOT NULL,
  personal INTEGER NOT NULL, undo_group_id TEXT NOT NULL, entry BLOB NOT NULL,
  PRIMARY KEY (org_id, cursor));
CREATE TABLE IF NOT EXISTS entities (
  kind INTEGER NOT NULL, id TEXT NOT NULL, org_id TEXT NOT NULL, PRIMARY KEY (kind, id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS records (
  org_id TEXT NOT NULL, kind INTEGER NOT NULL, id TEXT NOT NULL, creator_id TEXT NOT NULL, record BLOB NOT NULL,
  PRIMARY KEY (org_id, kind, id));
CREATE TABLE IF NOT EXISTS pending_database_refs (
  org_id TEXT NOT NULL, document_id TEXT NOT NULL, database_id TEXT NOT NULL,
  PRIMARY KEY (org_id, document_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS undone_ops (
  org_id TEXT NOT NULL, cursor INTEGER NOT NULL, PRIMARY KEY (org_id, cursor)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS grants (
  org_id TEXT NOT NULL, kind TEXT NOT NULL, resource_id TEXT NOT NULL, user_id TEXT NOT NULL, email TEXT NOT NULL,
  role TEXT NOT NULL, pending INTEGER NOT NULL, granted_at TEXT NOT NULL,
  PRIMARY KEY (kind, resource_id, user_id, email)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS grants_by_user ON grants (org_id, user_id);
CREATE TABLE IF NOT EXISTS role_overrides (
  org_id TEXT NOT NULL, kind TEXT NOT NULL, resource_id TEXT NOT NULL, role_id TEXT NOT NULL,
  level TEXT NOT NULL, granted_at TEXT NOT NULL, PRIMARY KEY (kind, resource_id, role_id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS role_overrides_by_role ON role_overrides (org_id, role_id);
)sql";

}  // namespace

// The prepared statements, compiled once and reused for the life of the State. A statement keeps
// its position and bindings between uses, so each use starts with reset().
struct State::Statements {
  sqlite::Statement begin, commit, rollback;
  sqlite::Statement put_user, has_user, user_by_email, insert_org, rename_org, has_org, insert_role, put_membership, role_of, orgs_of,
      people;
  sqlite::Statement set_default_role, put_invitation, has_role, members, invitations, roles, default_role;
  sqlite::Statement find_op, head, append, ops_after;
  sqlite::Statement add_entity, entity_org, undo_group_org;
  sqlite::Statement get_record, put_record, erase_record, records_of, clear_records, clear_pending_refs,
      put_pending_ref, take_pending_ref, mark_undone, mark_redone, undone_of, org_ids;
  sqlite::Statement find_role, rename_role, move_members, move_invitations, move_default, delete_role,
      role_id_of_slug, set_default_role_id, invite, delete_invitation, set_member_role, remove_member, role_members;
  sqlite::Statement record_creator, member_role, grants_on, find_grant, put_grant, erase_grant, count_grants,
      user_grants, grant_counts, overrides_on, find_override, put_override, update_override, erase_override,
      overrides_of_role, erase_overrides_of_role;

  // SQLite resolves table and column names while preparing, so the schema must be in place first.
  // The first statement that fails to compile ends the whole preparation with its error.
  static sqlite::Result<std::unique_ptr<Statements>> prepare(sqlite::Database& db) {
    auto s = std::make_unique<Statements>();
    // IMMEDIATE takes the write lock at the start, so competition with another writer shows up
    // here rather than at the first write inside the transaction.
    s->begin = VARLO_TRY(db.prepare("BEGIN IMMEDIATE"));
    s->commit = VARLO_TRY(db.prepare("COMMIT"));
    s->rollback = VARLO_TRY(db.prepare("ROLLBACK"));
    s->put_user = VARLO_TRY(db.prepare(
        "INSERT INTO users (id, name, email, picture) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (id) DO UPDATE SET name = ?2, email = ?3, picture = ?4"));
    s->has_user = VARLO_TRY(db.prepare("SELECT 1 FROM users WHERE id = ?1"));
    // Emails are not unique in the table; if several users share one, the lowest id is chosen, so
    // the answer is the same each time.
    s->user_by_email = VARLO_TRY(db.prepare("SELECT id FROM users WHERE email = ?1 ORDER BY id LIMIT 1"));
    s->insert_org = VARLO_TRY(db.prepare("INSERT INTO orgs (id, name, slug) VALUES (?1, ?2, ?3)"));
    s->rename_org = VARLO_TRY(db.prepare("UPDATE orgs SET name = ?2, slug = ?3 WHERE id = ?1"));
    s->has_org = VARLO_TRY(db.prepare("SELECT 1 FROM orgs WHERE id = ?1"));
    // When the slug is taken, only the name changes: the stored id and built_in flag stay and the
    // new id in ?1 is dropped.
    s->insert_role = VARLO_TRY(db.prepare(
        "INSERT INTO roles (id, org_id, name, slug, built_in) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (org_id, slug) DO UPDATE SET name = ?3"));
    // The role id is looked up by slug within the same organisation. An unknown slug selects no
    // row, so nothing is written and SQLite reports no error; State::put_membership checks for
    // that.
    s->put_membership = VARLO_TRY(db.prepare(
        "INSERT OR REPLACE INTO memberships (org_id, user_id, role_id) "
        "SELECT ?1, ?2, id FROM roles WHERE org_id = ?1 AND slug = ?3"));
    s->role_of = VARLO_TRY(db.prepare(
        "SELECT r.slug FROM memberships m JOIN roles r ON r.id = m.role_id WHERE m.org_id = ?1 AND m.user_id = ?2"));
    s->orgs_of = VARLO_TRY(db.prepare(
        "SELECT o.id, o.name, o.slug, r.slug, r.id, r.name FROM memberships m JOIN orgs o ON o.id = m.org_id "
        "JOIN roles r ON r.id = m.role_id WHERE m.user_id = ?1 ORDER BY o.name, o.id"));
    // The first condition keeps the user in the result even without any membership. IN yields each
    // person once, even one who shares several organisations with the user.
    s->people = VARLO_TRY(db.prepare(
        "SELECT id, email, name, picture FROM users WHERE id = ?1 OR id IN ("
        "SELECT other.user_id FROM memberships mine JOIN memberships other ON other.org_id = mine.org_id "
        "WHERE mine.user_id = ?1) ORDER BY id"));
    s->set_default_role = VARLO_TRY(db.prepare(
        "INSERT OR REPLACE INTO default_roles (org_id, role_id) SELECT ?1, id FROM roles WHERE org_id = ?1 AND slug = ?2"));
    // Inviting the same address again changes only the role; the first invitation's id and date
    // stay. The WHERE also keeps SQLite from reading ON CONFLICT as the ON of a join.
    s->put_invitation = VARLO_TRY(db.prepare(
        "INSERT INTO invitations (id, org_id, email, role_id, created_at) "
        "SELECT ?1, ?2, ?3, id, ?5 FROM roles WHERE org_id = ?2 AND slug = ?4 "
        "ON CONFLICT (org_id, email) DO UPDATE SET role_id = excluded.role_id"));
    s->members = VARLO_TRY(db.prepare(
        "SELECT u.id, u.name, u.email, u.picture, r.id, r.name, r.slug FROM memberships m "
        "JOIN users u ON u.id = m.user_id JOIN roles r ON r.id = m.role_id WHERE m.org_id = ?1 ORDER BY u.name, u.id"));
    s->invitations = VARLO_TRY(db.prepare(
        "SELECT i.id, i.email, r.id, r.name, r.slug, i.created_at FROM invitations i JOIN roles r ON r.id = i.role_id "
        "WHERE i.org_id = ?1 ORDER BY i.created_at, i.email"));
    // The counting subquery gives 0 for a role without members, where a plain join would drop the
    // role. Built-in roles come first.
    s->roles = VARLO_TRY(db.prepare(
        "SELECT r.id, r.name, r.slug, r.built_in, (SELECT COUNT(*) FROM memberships m WHERE m.role_id = r.id) "
        "FROM roles r WHERE r.org_id = ?1 ORDER BY r.built_in DESC, r.name, r.slug"));
    s->default_role = VARLO_TRY(db.prepare("SELECT role_id FROM default_roles WHERE org_id = ?1"));
    s->has_role = VARLO_TRY(db.prepare("SELECT 1 FROM roles WHERE org_id = ?1 AND slug = ?2"));
    s->find_op = VARLO_TRY(db.prepare("SELECT org_id, cursor, author_id, entry FROM op_log WHERE op_id = ?1"));
    // MAX without GROUP BY yields one row even for an empty log, with NULL in it.
    s->head = VARLO_TRY(db.prepare("SELECT MAX(cursor) FROM op_log WHERE org_id = ?1"));
    // A plain insert on purpose of the log's keys: a repeated op_id, or a cursor already used in
    // the organisation, fails instead of replacing an entry.
    s->append = VARLO_TRY(db.prepare(
        "INSERT INTO op_log (org_id, cursor, op_id, author_id, personal, undo_group_id, entry) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    s->ops_after = VARLO_TRY(db.prepare(
        "SELECT cursor, author_id, personal, entry FROM op_log WHERE org_id = ?1 AND cursor > ?2 ORDER BY cursor"));
    // The first organisation to claim a kind and id keeps it; a later claim by another is ignored
    // without an error.
    s->add_entity = VARLO_TRY(db.prepare("INSERT OR IGNORE INTO entities (kind, id, org_id) VALUES (?1, ?2, ?3)"));
    s->entity_org = VARLO_TRY(db.prepare("SELECT org_id FROM entities WHERE kind = ?1 AND id = ?2"));
    // Undo and redo are rare: a scan of the log costs less than an index that every
    // append would have to update at a random place.
    s->undo_group_org = VARLO_TRY(db.prepare("SELECT org_id FROM op_log WHERE undo_group_id = ?1 LIMIT 1"));
    s->get_record = VARLO_TRY(db.prepare("SELECT record FROM records WHERE org_id = ?1 AND kind = ?2 AND id = ?3"));
    // An update replaces only the record's bytes. creator_id stays as first stored, and roles are
    // worked out from it.
    s->put_record = VARLO_TRY(db.prepare(
        "INSERT INTO records (org_id, kind, id, creator_id, record) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (org_id, kind, id) DO UPDATE SET record = excluded.record"));
    s->erase_record = VARLO_TRY(db.prepare("DELETE FROM records WHERE org_id = ?1 AND kind = ?2 AND id = ?3"));
    // The kind order is the numeric order of EntityKind. OrgRecords in snapshot.cpp relies on it
    // to meet collections before documents, so changing this ORDER BY or the enum's numbers
    // changes the roles it computes.
    s->records_of = VARLO_TRY(db.prepare("SELECT kind, id, creator_id, record FROM records WHERE org_id = ?1 ORDER BY kind, id"));
    s->clear_records = VARLO_TRY(db.prepare("DELETE FROM records WHERE org_id = ?1"));
    s->clear_pending_refs = VARLO_TRY(db.prepare("DELETE FROM pending_database_refs WHERE org_id = ?1"));
    // A document has at most one pending reference; a later one replaces the database id.
    s->put_pending_ref = VARLO_TRY(db.prepare(
        "INSERT INTO pending_database_refs (org_id, document_id, database_id) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (org_id, document_id) DO UPDATE SET database_id = excluded.database_id"));
    // RETURNING hands back the value of the row being deleted, so reading and removing are one
    // statement.
    s->take_pending_ref = VARLO_TRY(db.prepare(
        "DELETE FROM pending_database_refs WHERE org_id = ?1 AND document_id = ?2 RETURNING database_id"));
    // OR IGNORE lets a group be undone twice: operations already marked keep their single row.
    s->mark_undone = VARLO_TRY(db.prepare(
        "INSERT OR IGNORE INTO undone_ops (org_id, cursor) "
        "SELECT org_id, cursor FROM op_log WHERE org_id = ?1 AND undo_group_id = ?2"));
    // The marks of the whole group go at once; with none set, nothing is deleted and that is no
    // error.
    s->mark_redone = VARLO_TRY(db.prepare(
        "DELETE FROM undone_ops WHERE org_id = ?1 AND cursor IN "
        "(SELECT cursor FROM op_log WHERE org_id = ?1 AND undo_group_id = ?2)"));
    s->org_ids = VARLO_TRY(db.prepare("SELECT id FROM orgs ORDER BY id"));
    s->undone_of = VARLO_TRY(db.prepare("SELECT cursor FROM undone_ops WHERE org_id = ?1"));
    s->find_role = VARLO_TRY(db.prepare(
        "SELECT r.id, r.name, r.slug, r.built_in, (SELECT COUNT(*) FROM memberships m WHERE m.role_id = r.id) "
        "FROM roles r WHERE r.org_id = ?1 AND r.id = ?2"));
    s->rename_role = VARLO_TRY(db.prepare("UPDATE roles SET name = ?2 WHERE id = ?1"));
    s->move_members = VARLO_TRY(db.prepare("UPDATE memberships SET role_id = ?2 WHERE role_id = ?1"));
    s->move_invitations = VARLO_TRY(db.prepare("UPDATE invitations SET role_id = ?2 WHERE role_id = ?1"));
    s->move_default = VARLO_TRY(db.prepare("UPDATE default_roles SET role_id = ?2 WHERE role_id = ?1"));
    s->delete_role = VARLO_TRY(db.prepare("DELETE FROM roles WHERE org_id = ?1 AND id = ?2"));
    s->role_id_of_slug = VARLO_TRY(db.prepare("SELECT id FROM roles WHERE org_id = ?1 AND slug = ?2"));
    // org_id is the primary key, so REPLACE swaps the previous default for the new one. A role id
    // that does not exist is refused by the foreign key.
    s->set_default_role_id = VARLO_TRY(db.prepare("INSERT OR REPLACE INTO default_roles (org_id, role_id) VALUES (?1, ?2)"));
    s->invite = VARLO_TRY(db.prepare(
        "INSERT INTO invitations (id, org_id, email, role_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (org_id, email) DO UPDATE SET role_id = excluded.role_id"));
    // RETURNING gives the caller a row exactly when something was deleted, which is how touched()
    // can answer yes or no.
    s->delete_invitation = VARLO_TRY(db.prepare("DELETE FROM invitations WHERE org_id = ?1 AND id = ?2 RETURNING id"));
    s->set_member_role = VARLO_TRY(db.prepare(
        "UPDATE memberships SET role_id = ?3 WHERE org_id = ?1 AND user_id = ?2 RETURNING user_id"));
    s->remove_member = VARLO_TRY(db.prepare("DELETE FROM memberships WHERE org_id = ?1 AND user_id = ?2 RETURNING user_id"));
    s->role_members = VARLO_TRY(db.prepare(
        "SELECT u.id, u.name, u.email, u.picture FROM memberships m JOIN users u ON u.id = m.user_id "
        "WHERE m.role_id = ?1 ORDER BY u.name, u.id"));
    s->record_creator = VARLO_TRY(db.prepare("SELECT creator_id FROM records WHERE org_id = ?1 AND kind = ?2 AND id = ?3"));
    s->member_role = VARLO_TRY(db.prepare(
        "SELECT r.id, r.slug FROM memberships m JOIN roles r ON r.id = m.role_id WHERE m.org_id = ?1 AND m.user_id = ?2"));
    // People first by name, then invitations by address.
    s->grants_on = VARLO_TRY(db.prepare(
        "SELECT g.user_id, CASE g.user_id WHEN '' THEN g.email ELSE COALESCE(u.email, '') END, COALESCE(u.name, ''), "
        "COALESCE(u.picture, ''), g.role, g.pending, g.granted_at FROM grants g LEFT JOIN users u ON u.id = g.user_id "
        "WHERE g.kind = ?1 AND g.resource_id = ?2 ORDER BY g.pending, u.name, g.user_id, g.email"));
    s->find_grant = VARLO_TRY(db.prepare(
        "SELECT role FROM grants WHERE kind = ?1 AND resource_id = ?2 AND user_id = ?3 AND email = ?4"));
    // Granting again to the same subject changes only the role; the date of the first grant stays.
    s->put_grant = VARLO_TRY(db.prepare(
        "INSERT INTO grants (org_id, kind, resource_id, user_id, email, role, pending, granted_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT (kind, resource_id, user_id, email) DO UPDATE SET role = excluded.role"));
    s->erase_grant = VARLO_TRY(db.prepare(
        "DELETE FROM grants WHERE kind = ?1 AND resource_id = ?2 AND user_id = ?3 AND email = ?4 RETURNING role"));
    // Grants to addresses that have no user yet are pending and are left out of the count.
    s->count_grants = VARLO_TRY(db.prepare(
        "SELECT COUNT(*) FROM grants WHERE kind = ?1 AND resource_id = ?2 AND pending = 0"));
    s->user_grants = VARLO_TRY(db.prepare(
        "SELECT kind, resource_id, role FROM grants WHERE org_id = ?1 AND user_id = ?2 AND pending = 0"));
    // The same rule as count_grants, but for a whole organisation in one pass. Resources without a
    // settled grant produce no row at all.
    s->grant_counts = VARLO_TRY(db.prepare(
        "SELECT kind, resource_id, COUNT(*) FROM grants WHERE org_id = ?1 AND pending = 0 GROUP BY kind, resource_id"));
    s->overrides_on = VARLO_TRY(db.prepare(
        "SELECT o.role_id, r.name, r.slug, o.level, o.granted_at FROM role_overrides o JOIN roles r ON r.id = o.role_id "
        "WHERE o.kind = ?1 AND o.resource_id = ?2 ORDER BY r.built_in DESC, r.name, r.slug"));
    s->find_override = VARLO_TRY(db.prepare(
        "SELECT level FROM role_overrides WHERE kind = ?1 AND resource_id = ?2 AND role_id = ?3"));
    // Creates the override or changes its level; update_override below changes only one that
    // exists and returns a row to tell the two cases apart.
    s->put_override = VARLO_TRY(db.prepare(
        "INSERT INTO role_overrides (org_id, kind, resource_id, role_id, level, granted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT (kind, resource_id, role_id) DO UPDATE SET level = excluded.level"));
    s->update_override = VARLO_TRY(db.prepare(
        "UPDATE role_overrides SET level = ?4 WHERE kind = ?1 AND resource_id = ?2 AND role_id = ?3 RETURNING role_id"));
    s->erase_override = VARLO_TRY(db.prepare(
        "DELETE FROM role_overrides WHERE kind = ?1 AND resource_id = ?2 AND role_id = ?3 RETURNING role_id"));
    s->overrides_of_role = VARLO_TRY(db.prepare(
        "SELECT kind, resource_id, level FROM role_overrides WHERE org_id = ?1 AND role_id = ?2"));
    // Goes by role id alone, which is enough because roles.id is a primary key and so names one
    // role of one organisation.
    s->erase_overrides_of_role = VARLO_TRY(db.prepare("DELETE FROM role_overrides WHERE role_id = ?1"));
    return s;
  }
};

namespace {

// Runs a statement that yields at most one row and returns its first column as text.
sqlite::Result<std::optional<std::string>> single_text(sqlite::Statement& statement) {
  // An error leaves from here without the reset below, which is fine because Statement::step has
  // already reset the statement.
  const bool has_row = VARLO_TRY(statement.step());
  std::optional<std::string> value;
  // A missing row gives no value, while a NULL or empty column gives an empty string, so callers
  // can tell the two apart. The text is copied before the reset ends the column's life.
  if (has_row) value = statement.column_text(0);
  // Stopping after one row leaves a query open, and an open query holds its read of the file; the
  // reset ends it now rather than at the next use.
  statement.reset();
  return value;
}

// Only the presence of a row matters, so one step is enough even if more would match.
sqlite::Result<bool> exists(sqlite::Statement& statement) {
  const bool has_row = VARLO_TRY(statement.step());
  statement.reset();
  return has_row;
}

sqlite::Error no_role(std::string_view org_id, std::string_view role_slug) {
  return sqlite::Error{"organisation " + std::string(org_id) + " has no role \"" + std::string(role_slug) + "\""};
}

}  // namespace

State::State(sqlite::Database db, std::unique_ptr<Statements> statements, bool is_new)
    : db_(std::move(db)), statements_(std::move(statements)), is_new_(is_new) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Statements
// type to delete it, and that type is complete only in this source file.
State::State(State&&) noexcept = default;
State& State::operator=(State&&) noexcept = default;
State::~State() = default;

// The order matters: look at the file and its tables first, then create what is missing, then
// prepare. The two findings, new file and missing records, are kept in the State for its users.
sqlite::Result<State> State::open(const std::filesystem::path& dir) {
  const auto path = dir / "state.sqlite3";
  std::error_code ignored;
  // Asked before Database::open, which creates the file and would make the answer yes every time.
  // An error while looking also counts as new.
  const bool is_new = !std::filesystem::exists(path, ignored);
  auto db = VARLO_TRY(sqlite::Database::open(path));
  // A file from before records were kept holds logs that no record reflects yet.
  auto has_records = VARLO_TRY(db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'records'"));
  // Must run before kSchema creates the records table. A new file skips the query and reports
  // false, since it has no logs to catch up on; an existing file without the table reports true.
  const bool lacks_records = !is_new && !VARLO_TRY(exists(has_records));
  VARLO_TRY(db.exec(kSchema));
  auto statements = VARLO_TRY(Statements::prepare(db));
  State state(std::move(db), std::move(statements), is_new);
  state.lacks_records_ = lacks_records;
  return state;
}

// The ids come in ascending order. Like the other methods that walk to the last row, this one
// needs no final reset: a statement that is done no longer holds its read, and the next use resets
// it.
sqlite::Result<std::vector<std::string>> State::org_ids() {
  auto& statement = statements_->org_ids.reset();
  std::vector<std::string> ids;
  while (VARLO_TRY(statement.step())) ids.push_back(statement.column_text(0));
  return ids;
}

// Transactions do not nest: SQLite refuses a BEGIN while one is open, and the error comes back to
// the caller.
sqlite::Result<void> State::begin() { return statements_->begin.reset().run(); }
sqlite::Result<void> State::commit() { return statements_->commit.reset().run(); }
// The result is dropped because SQLite ends the transaction by itself on some errors; ROLLBACK
// then fails, but there is nothing left to undo.
void State::rollback() { (void)statements_->rollback.reset().run(); }

sqlite::Result<void> State::put_user(const op_schema::UserProfile& user) {
  // The profile is written whole: an existing user's name, email and picture are all replaced, so
  // an empty field overwrites a filled one.
  return statements_->put_user.reset().bind(1, user.id).bind(2, user.name).bind(3, user.email).bind(4, user.picture).run();
}

sqlite::Result<bool> State::has_user(std::string_view user_id) {
  return exists(statements_->has_user.reset().bind(1, user_id));
}

sqlite::Result<std::optional<std::string>> State::user_by_email(std::string_view email) {
  return single_text(statements_->user_by_email.reset().bind(1, email));
}

sqlite::Result<bool> State::has_org(std::string_view id) { return exists(statements_->has_org.reset().bind(1, id)); }

// A known organisation is only renamed and its roles stay as they are. A new one gets its row
// first, since the roles refer to it, and then the four built-in roles. That makes five inserts,
// so a caller outside a transaction could be left with some of them after an error.
sqlite::Result<void> State::put_org(std::string_view id, std::string_view name, std::string_view slug) {
  if (VARLO_TRY(has_org(id))) return rename_org(id, name, slug);
  VARLO_TRY(statements_->insert_org.reset().bind(1, id).bind(2, name).bind(3, slug).run());
  for (const auto& [role_name, role_slug] : {std::pair{"Owner", kOwnerRole}, std::pair{"Editor", kEditorRole},
                                             std::pair{"Member", kMemberRole}, std::pair{"Viewer", kViewerRole}}) {
    // The final 1 marks the role as built in; put_role and create_role bind 0 in the same place.
    VARLO_TRY(statements_->insert_role.reset()
                  .bind(1, base::new_uuid_v4())
                  .bind(2, id)
                  .bind(3, role_name)
                  .bind(4, role_slug)
                  .bind(5, std::int64_t{1})
                  .run());
  }
  return {};
}

// An id that does not exist updates no row and still counts as success.
sqlite::Result<void> State::rename_org(std::string_view id, std::string_view name, std::string_view slug) {
  return statements_->rename_org.reset().bind(1, id).bind(2, name).bind(3, slug).run();
}

// Adds a role under a slug the caller chooses, or renames the role that already has that slug. The
// fresh id is used only in the first case; create_role picks a free slug instead.
sqlite::Result<void> State::put_role(std::string_view org_id, std::string_view name, std::string_view slug) {
  return statements_->insert_role.reset()
      .bind(1, base::new_uuid_v4())
      .bind(2, org_id)
      .bind(3, name)
      .bind(4, slug)
      .bind(5, std::int64_t{0})
      .run();
}

// Gives the user the role with this slug, replacing any role held before, since a membership is
// keyed by organisation and user.
sqlite::Result<void> State::put_membership(std::string_view org_id, std::string_view user_id,
                                           std::string_view role_slug) {
  VARLO_TRY(statements_->put_membership.reset().bind(1, org_id).bind(2, user_id).bind(3, role_slug).run());
  // Reads the role back because the insert writes nothing for an unknown slug. If the user holds
  // "viewer" and "auditor" does not exist, role_of still returns "viewer", which differs, and the
  // error is returned. A user without a membership gives no value, which differs too.
  const auto role = VARLO_TRY(role_of(org_id, user_id));
  if (role != role_slug) return std::unexpected(no_role(org_id, role_slug));
  return {};
}

sqlite::Result<std::optional<std::string>> State::role_of(std::string_view org_id, std::string_view user_id) {
  return single_text(statements_->role_of.reset().bind(1, org_id).bind(2, user_id));
}

// Turns a missing role into an error before statements that would otherwise select no row and
// quietly write nothing.
sqlite::Result<void> State::require_role(std::string_view org_id, std::string_view role_slug) {
  if (!VARLO_TRY(exists(statements_->has_role.reset().bind(1, org_id).bind(2, role_slug)))) {
    return std::unexpected(no_role(org_id, role_slug));
  }
  return {};
}

// Without the check, an unknown slug would leave the old default in place and look like success.
sqlite::Result<void> State::set_default_role(std::string_view org_id, std::string_view role_slug) {
  VARLO_TRY(require_role(org_id, role_slug));
  return statements_->set_default_role.reset().bind(1, org_id).bind(2, role_slug).run();
}

sqlite::Result<void> State::put_invitation(std::string_view org_id, std::string_view email, std::string_view role_slug,
                                           std::string_view created_at) {
  // The statement would insert nothing for a role that does not exist.
  VARLO_TRY(require_role(org_id, role_slug));
  // The new id takes effect only for an address not yet invited to this organisation.
  return statements_->put_invitation.reset()
      .bind(1, base::new_uuid_v4())
      .bind(2, org_id)
      .bind(3, email)
      .bind(4, role_slug)
      .bind(5, created_at)
      .run();
}

// Collects members, invitations, roles and the default role in four queries. They see one
// consistent state only if nothing writes in between, so the caller keeps writers out. An unknown
// organisation gives empty lists and no default role.
sqlite::Result<OrgDirectory> State::directory(std::string_view org_id) {
  OrgDirectory directory;
  auto& members = statements_->members.reset().bind(1, org_id);
  // The column numbers follow the SELECT list of the members statement; reordering that list means
  // changing them here. Stored pictures go through picture_address with the configured origin, as
  // in every method that returns profiles.
  while (VARLO_TRY(members.step())) {
    directory.members.push_back({members.column_text(0), members.column_text(1), members.column_text(2),
                                 avatar::picture_address(members.column_text(3), picture_origin_), members.column_text(4), members.column_text(5),
                                 members.column_text(6)});
  }
  auto& invitations = statements_->invitations.reset().bind(1, org_id);
  while (VARLO_TRY(invitations.step())) {
    directory.invitations.push_back({invitations.column_text(0), invitations.column_text(1),
                                     invitations.column_text(2), invitations.column_text(3),
                                     invitations.column_text(4), invitations.column_text(5)});
  }
  auto& roles = statements_->roles.reset().bind(1, org_id);
  while (VARLO_TRY(roles.step())) {
    directory.roles.push_back(
        {roles.column_text(0), roles.column_text(1), roles.column_text(2), roles.column_int(3) != 0, roles.column_int(4)});
  }
  directory.default_role_id = VARLO_TRY(single_text(statements_->default_role.reset().bind(1, org_id)));
  return directory;
}

// Ordered by organisation name, then id, so that equal names keep a steady order. The role's id
// and slug come along because build_snapshot needs the id to find overrides and the slug to work
// out roles.
sqlite::Result<std::vector<OrgMembership>> State::orgs_of(std::string_view user_id) {
  auto& statement = statements_->orgs_of.reset().bind(1, user_id);
  std::vector<OrgMembership> orgs;
  while (VARLO_TRY(statement.step())) {
    orgs.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2),
                    statement.column_text(3), statement.column_text(4), statement.column_text(5)});
  }
  return orgs;
}

// The user and all who share at least one organisation with them, in id order. A user id that is
// not stored and has no memberships gives an empty list.
sqlite::Result<std::vector<op_schema::UserProfile>> State::people_known_to(std::string_view user_id) {
  auto& statement = statements_->people.reset().bind(1, user_id);
  std::vector<op_schema::UserProfile> people;
  while (VARLO_TRY(statement.step())) {
    people.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2),
                      avatar::picture_address(statement.column_text(3), picture_origin_)});
  }
  return people;
}

// Searches all organisations, since op_id is unique across the whole log, and returns the
// organisation it was logged in.
sqlite::Result<std::optional<LoggedOp>> State::find_op(std::string_view op_id) {
  auto& statement = statements_->find_op.reset().bind(1, op_id);
  std::optional<LoggedOp> found;
  if (VARLO_TRY(statement.step())) {
    // This view points into SQLite's memory, so the bytes are copied into the LoggedOp before the
    // reset below.
    const auto entry = statement.column_blob(3);
    found = LoggedOp{statement.column_text(0), static_cast<std::uint64_t>(statement.column_int(1)),
                     statement.column_text(2), std::vector<std::uint8_t>(entry.begin(), entry.end())};
  }
  statement.reset();
  return found;
}

// The highest cursor in the organisation's log, or 0 for an empty log: MAX gives NULL there, and
// SQLite reads NULL as the integer 0.
sqlite::Result<std::uint64_t> State::head(std::string_view org_id) {
  auto& statement = statements_->head.reset().bind(1, org_id);
  VARLO_TRY(statement.step());
  const auto head = static_cast<std::uint64_t>(statement.column_int(0));
  statement.reset();
  return head;
}

// The caller picks the cursor, and a cursor or op_id already in use is an error. The undo group is
// stored in its own column as well as in the encoded entry, so that groups can be found without
// decoding.
sqlite::Result<void> State::append(std::string_view org_id, std::uint64_t cursor, const op_schema::LogEntry& entry,
                                   std::string_view author_id, bool is_personal) {
  return statements_->append.reset()
      .bind(1, org_id)
      .bind(2, static_cast<std::int64_t>(cursor))
      .bind(3, entry.op_id)
      .bind(4, author_id)
      .bind(5, std::int64_t{is_personal ? 1 : 0})
      .bind(6, entry.undo_group_id)
      .bind_blob(7, entry.encode())
      .run();
}

sqlite::Result<void> State::for_each_op(std::string_view org_id, std::uint64_t after,
                                        const std::function<void(const LogRow&)>& visit) {
  // The bound is exclusive: with cursors 1 to 5 and after = 3, the visit sees 4 and 5. Passing
  // head() visits nothing.
  auto& statement = statements_->ops_after.reset().bind(1, org_id).bind(2, static_cast<std::int64_t>(after));
  while (VARLO_TRY(statement.step())) {
    // The entry's bytes are a view that lasts only for this call, so visit copies what it keeps.
    // It must not call for_each_op, which would reset the very statement being walked.
    visit(LogRow{static_cast<std::uint64_t>(statement.column_int(0)), statement.column_text(1),
                 statement.column_int(2) != 0, statement.column_blob(3)});
  }
  return {};
}

// Succeeds even when the id is already claimed, by this organisation or another; entity_org tells
// who holds it.
sqlite::Result<void> State::add_entity(EntityKind kind, std::string_view id, std::string_view org_id) {
  return statements_->add_entity.reset().bind(1, static_cast<std::int64_t>(kind)).bind(2, id).bind(3, org_id).run();
}

sqlite::Result<std::optional<std::string>> State::entity_org(EntityKind kind, std::string_view id) {
  return single_text(statements_->entity_org.reset().bind(1, static_cast<std::int64_t>(kind)).bind(2, id));
}

sqlite::Result<std::optional<std::string>> State::undo_group_org(std::string_view group_id) {
  return single_text(statements_->undo_group_org.reset().bind(1, group_id));
}

namespace {

// Lower-case ASCII letters and digits, other runs as one "-", none at either end.
std::string slug_of(std::string_view name) {
  // Traced for " QA & Ops! ": the leading space adds nothing, "QA" gives "qa", the run " & " gives
  // one "-", "Ops" gives "ops", and the dash from "!" is removed at the end, leaving "qa-ops".
  std::string slug;
  for (const char c : name) {
    // The ctype functions are undefined for negative values, which a plain char can hold for bytes
    // outside ASCII.
    const auto byte = static_cast<unsigned char>(c);
    // The check against 0x80 keeps bytes of multi-byte characters out even if the locale calls
    // them letters. They act as separators, so a UTF-8 "Élan" becomes "lan".
    if (std::isalnum(byte) != 0 && byte < 0x80) {
      slug.push_back(static_cast<char>(std::tolower(byte)));
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (slug.ends_with('-')) slug.pop_back();
  // A name without any ASCII letter or digit leaves nothing, and a slug must not be empty.
  return slug.empty() ? "role" : slug;
}

// Runs a statement with a RETURNING clause: whether it touched a row.
sqlite::Result<bool> touched(sqlite::Statement& statement) {
  // The first step already tells whether a row matched, so that answer is kept while the rest is
  // run off.
  const bool has_row = VARLO_TRY(statement.step());
  // The returned rows are not needed; stepping to the end lets the statement complete before it is
  // reset.
  while (VARLO_TRY(statement.step())) {
  }
  statement.reset();
  return has_row;
}

}  // namespace

// Both ids must match, so a role of another organisation comes back as none. The member count is
// taken at the time of the call.
sqlite::Result<std::optional<OrgRole>> State::find_role(std::string_view org_id, std::string_view role_id) {
  auto& statement = statements_->find_role.reset().bind(1, org_id).bind(2, role_id);
  std::optional<OrgRole> role;
  if (VARLO_TRY(statement.step())) {
    role = OrgRole{statement.column_text(0), statement.column_text(1), statement.column_text(2),
                   statement.column_int(3) != 0, statement.column_int(4)};
  }
  statement.reset();
  return role;
}

// Derives a slug from the name and returns the new role's id. Two roles may share a name, but not
// a slug.
sqlite::Result<std::string> State::create_role(std::string_view org_id, std::string_view name) {
  const std::string base_slug = slug_of(name);
  std::string slug = base_slug;
  // Tries the plain slug, then numbers from 2: with "qa" and "qa-2" taken, the new role gets
  // "qa-3". The search is needed because insert_role renames the existing role when the slug is
  // taken, and the id returned here would then belong to no role.
  for (int suffix = 2; VARLO_TRY(exists(statements_->has_role.reset().bind(1, org_id).bind(2, slug))); ++suffix) {
    slug = base_slug + "-" + std::to_string(suffix);
  }
  std::string id = base::new_uuid_v4();
  VARLO_TRY(statements_->insert_role.reset()
                .bind(1, id)
                .bind(2, org_id)
                .bind(3, name)
                .bind(4, slug)
                .bind(5, std::int64_t{0})
                .run());
  return id;
}

// The slug stays, so whatever refers to the role by slug keeps working. A role renamed from "QA"
// to "Testing" still holds "qa", and a new "QA" becomes "qa-2".
sqlite::Result<void> State::rename_role(std::string_view role_id, std::string_view name) {
  return statements_->rename_role.reset().bind(1, role_id).bind(2, name).run();
}

// Hands the role's members, invitations and place as default to the successor, then removes it.
// role_id must belong to org_id, since the steps before the last go by role id alone, and the
// successor must be an existing, different role. The five statements belong in one transaction.
sqlite::Result<void> State::delete_role(std::string_view org_id, std::string_view role_id,
                                        std::string_view successor_id) {
  // The three moves come before the delete because foreign keys refuse to remove a role that is
  // still referred to.
  VARLO_TRY(statements_->move_members.reset().bind(1, role_id).bind(2, successor_id).run());
  VARLO_TRY(statements_->move_invitations.reset().bind(1, role_id).bind(2, successor_id).run());
  VARLO_TRY(statements_->move_default.reset().bind(1, role_id).bind(2, successor_id).run());
  // Overrides are dropped, not passed on: the successor keeps its own. No foreign key guards them,
  // so skipping this step would leave rows for a role that no longer exists.
  VARLO_TRY(statements_->erase_overrides_of_role.reset().bind(1, role_id).run());
  return statements_->delete_role.reset().bind(1, org_id).bind(2, role_id).run();
}

// No value means that the organisation has no default role set.
sqlite::Result<std::optional<std::string>> State::default_role_id(std::string_view org_id) {
  return single_text(statements_->default_role.reset().bind(1, org_id));
}

// Takes the id directly, where set_default_role takes a slug. An unknown id needs no check
// beforehand because the foreign key turns it into an error.
sqlite::Result<void> State::set_default_role_id(std::string_view org_id, std::string_view role_id) {
  return statements_->set_default_role_id.reset().bind(1, org_id).bind(2, role_id).run();
}

sqlite::Result<std::optional<std::string>> State::role_id_of_slug(std::string_view org_id, std::string_view slug) {
  return single_text(statements_->role_id_of_slug.reset().bind(1, org_id).bind(2, slug));
}

// Like put_invitation, but with the role given by id, so the statement inserts plain values and an
// unknown role fails on the foreign key. Inviting an address again changes its role and keeps the
// first id and date.
sqlite::Result<void> State::invite(std::string_view org_id, std::string_view email, std::string_view role_id,
                                   std::string_view created_at) {
  return statements_->invite.reset()
      .bind(1, base::new_uuid_v4())
      .bind(2, org_id)
      .bind(3, email)
      .bind(4, role_id)
      .bind(5, created_at)
      .run();
}

// False when the organisation has no such invitation, also when the id belongs to another
// organisation.
sqlite::Result<bool> State::delete_invitation(std::string_view org_id, std::string_view invitation_id) {
  return touched(statements_->delete_invitation.reset().bind(1, org_id).bind(2, invitation_id));
}

// Changes an existing membership and reports false if there is none; put_membership is the one
// that creates it. An unknown role id is an error, not false.
sqlite::Result<bool> State::set_member_role(std::string_view org_id, std::string_view user_id,
                                            std::string_view role_id) {
  return touched(statements_->set_member_role.reset().bind(1, org_id).bind(2, user_id).bind(3, role_id));
}

// Deletes the membership row alone. The user's grants are rows of their own and stay until they
// are erased.
sqlite::Result<bool> State::remove_member(std::string_view org_id, std::string_view user_id) {
  return touched(statements_->remove_member.reset().bind(1, org_id).bind(2, user_id));
}

sqlite::Result<std::vector<OrgMember>> State::role_members(std::string_view role_id) {
  auto& statement = statements_->role_members.reset().bind(1, role_id);
  std::vector<OrgMember> members;
  while (VARLO_TRY(statement.step())) {
    // The role id is the same for all rows and comes from the argument; the role's name and slug
    // are left empty because the query does not fetch them.
    members.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2),
                       avatar::picture_address(statement.column_text(3), picture_origin_), std::string(role_id), {}, {}});
  }
  return members;
}

sqlite::Result<std::optional<std::vector<std::uint8_t>>> State::get_record(std::string_view org_id, EntityKind kind,
                                                                         std::string_view id) {
  auto& statement =
      statements_->get_record.reset().bind(1, org_id).bind(2, static_cast<std::int64_t>(kind)).bind(3, id);
  // No value means no such record, whereas a stored record of zero bytes comes back as an empty
  // vector.
  std::optional<std::vector<std::uint8_t>> record;
  if (VARLO_TRY(statement.step())) {
    const auto bytes = statement.column_blob(0);
    record.emplace(bytes.begin(), bytes.end());
  }
  statement.reset();
  return record;
}

// creator_id counts only when the record is first stored. Later writes must still pass one but
// cannot change it, unless the record is erased in between.
sqlite::Result<void> State::put_record(std::string_view org_id, EntityKind kind, std::string_view id,
                                       std::string_view creator_id, std::span<const std::uint8_t> record) {
  return statements_->put_record.reset()
      .bind(1, org_id)
      .bind(2, static_cast<std::int64_t>(kind))
      .bind(3, id)
      .bind(4, creator_id)
      .bind_blob(5, record)
      .run();
}

// The entities row stays, so entity_org still answers for an erased record's id. Erasing a record
// that is not there succeeds.
sqlite::Result<void> State::erase_record(std::string_view org_id, EntityKind kind, std::string_view id) {
  return statements_->erase_record.reset().bind(1, org_id).bind(2, static_cast<std::int64_t>(kind)).bind(3, id).run();
}

// Walks the records by kind and then id. visit returns nothing, so it cannot end the walk early; a
// visitor that has failed must ignore the remaining rows itself, as build_snapshot's does.
sqlite::Result<void> State::for_each_record(std::string_view org_id,
                                            const std::function<void(const RecordRow&)>& visit) {
  auto& statement = statements_->records_of.reset().bind(1, org_id);
  while (VARLO_TRY(statement.step())) {
    // The record's bytes are valid only during this call, while the id and creator are copies. A
    // visitor that calls for_each_record again would reset this walk.
    visit(RecordRow{static_cast<EntityKind>(statement.column_int(0)), statement.column_text(1),
                    statement.column_text(2), statement.column_blob(3)});
  }
  return {};
}

// Empties the organisation's records and the database references still waiting for a document, so
// that neither outlives the other. The log, the entities and the undone marks are kept.
sqlite::Result<void> State::clear_records(std::string_view org_id) {
  VARLO_TRY(statements_->clear_records.reset().bind(1, org_id).run());
  return statements_->clear_pending_refs.reset().bind(1, org_id).run();
}

// Remembers which database goes with a document until take_pending_database_ref collects it.
sqlite::Result<void> State::put_pending_database_ref(std::string_view org_id, std::string_view document_id,
                                                     std::string_view database_id) {
  return statements_->put_pending_ref.reset().bind(1, org_id).bind(2, document_id).bind(3, database_id).run();
}

// Returns the database id once: the row is deleted as it is read, so a second call gives none.
sqlite::Result<std::optional<std::string>> State::take_pending_database_ref(std::string_view org_id,
                                                                            std::string_view document_id) {
  auto& statement = statements_->take_pending_ref.reset().bind(1, org_id).bind(2, document_id);
  std::optional<std::string> database_id;
  // The id is copied here because the next step makes the column's memory invalid.
  if (VARLO_TRY(statement.step())) database_id = statement.column_text(0);
  while (VARLO_TRY(statement.step())) {
  }
  statement.reset();
  return database_id;
}

// Marks the group's operations undone, or removes the marks. If a group holds cursors 4, 5 and 9,
// undoing adds those three rows to undone_ops and redoing deletes them; the log itself does not
// change. A group id not found in the organisation changes nothing and is no error.
sqlite::Result<void> State::mark_group(std::string_view org_id, std::string_view group_id, bool undone) {
  auto& statement = undone ? statements_->mark_undone : statements_->mark_redone;
  return statement.reset().bind(1, org_id).bind(2, group_id).run();
}

// Returned as a set so that someone walking the log can test each cursor directly; the rows come
// in no promised order.
sqlite::Result<std::unordered_set<std::uint64_t>> State::undone_cursors(std::string_view org_id) {
  auto& statement = statements_->undone_of.reset().bind(1, org_id);
  std::unordered_set<std::uint64_t> cursors;
  while (VARLO_TRY(statement.step())) cursors.insert(static_cast<std::uint64_t>(statement.column_int(0)));
  return cursors;
}

// ---- access: grants and role overrides ----

sqlite::Result<std::optional<std::string>> State::record_creator(std::string_view org_id, EntityKind kind,
                                                                 std::string_view id) {
  // No value means no record; an empty string means a record stored without a creator.
  return single_text(
      statements_->record_creator.reset().bind(1, org_id).bind(2, static_cast<std::int64_t>(kind)).bind(3, id));
}

// Returns the role's id and slug from one query. Overrides are keyed by the id, so the slug alone
// would not be enough to find them.
sqlite::Result<std::optional<MemberRole>> State::member_role(std::string_view org_id, std::string_view user_id) {
  auto& statement = statements_->member_role.reset().bind(1, org_id).bind(2, user_id);
  std::optional<MemberRole> role;
  if (VARLO_TRY(statement.step())) role = MemberRole{statement.column_text(0), statement.column_text(1)};
  statement.reset();
  return role;
}

// Settled grants come before pending ones. For an invited address the email is the grant's own;
// for a user it comes from the profile, and a user without a stored profile still appears, with
// empty name, email and picture.
sqlite::Result<std::vector<Grant>> State::grants_on(std::string_view kind, std::string_view resource_id) {
  auto& statement = statements_->grants_on.reset().bind(1, kind).bind(2, resource_id);
  std::vector<Grant> grants;
  while (VARLO_TRY(statement.step())) {
    grants.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2),
                      avatar::picture_address(statement.column_text(3), picture_origin_), statement.column_text(4), statement.column_int(5) != 0,
                      statement.column_text(6)});
  }
  return grants;
}

// User id and email are both part of the key, so the subject must carry the same pair the grant
// was stored with; the right user id with a different email finds nothing.
sqlite::Result<std::optional<std::string>> State::find_grant(std::string_view kind, std::string_view resource_id,
                                                             const GrantSubject& subject) {
  return single_text(statements_->find_grant.reset().bind(1, kind).bind(2, resource_id).bind(3, subject.user_id).bind(
      4, subject.email));
}

// Pending follows from the subject: an empty user id gives 1, a grant to an address that is
// waiting for its user, and otherwise 0. Pending grants count for neither member counts nor roles.
// A repeated grant changes only the role.
sqlite::Result<void> State::put_grant(std::string_view org_id, std::string_view kind, std::string_view resource_id,
                                      const GrantSubject& subject, std::string_view role, std::string_view granted_at) {
  return statements_->put_grant.reset()
      .bind(1, org_id)
      .bind(2, kind)
      .bind(3, resource_id)
      .bind(4, subject.user_id)
      .bind(5, subject.email)
      .bind(6, role)
      .bind(7, std::int64_t{subject.user_id.empty() ? 1 : 0})
      .bind(8, granted_at)
      .run();
}

sqlite::Result<bool> State::erase_grant(std::string_view kind, std::string_view resource_id,
                                        const GrantSubject& subject) {
  // single_text may stop after one row because the four bound values are the table's whole key, so
  // at most one grant can match.
  auto erased = VARLO_TRY(single_text(
      statements_->erase_grant.reset().bind(1, kind).bind(2, resource_id).bind(3, subject.user_id).bind(4, subject.email)));
  // The returned role serves only as the sign that a grant was there.
  return erased.has_value();
}

sqlite::Result<std::int64_t> State::count_grants(std::string_view kind, std::string_view resource_id) {
  auto& statement = statements_->count_grants.reset().bind(1, kind).bind(2, resource_id);
  // COUNT yields a row even when nothing matches, so a resource without grants gives 0 through the
  // column.
  const std::int64_t count = VARLO_TRY(statement.step()) ? statement.column_int(0) : 0;
  statement.reset();
  return count;
}

namespace {

// Rows of (kind, resource id, text) keyed "kind\nid".
sqlite::Result<std::unordered_map<std::string, std::string>> keyed_texts(sqlite::Statement& statement) {
  // Keys are built by resource_key, the same function OrgRecords uses for its lookups, so the two
  // sides agree. emplace keeps the first text if a key were to repeat.
  std::unordered_map<std::string, std::string> by_resource;
  while (VARLO_TRY(statement.step())) {
    by_resource.emplace(resource_key(statement.column_text(0), statement.column_text(1)), statement.column_text(2));
  }
  return by_resource;
}

}  // namespace

// Maps each resource to the role granted to this user. Resources without a grant are absent, which
// the reader must take as no grant rather than as an empty role.
sqlite::Result<std::unordered_map<std::string, std::string>> State::user_grants(std::string_view org_id,
                                                                                std::string_view user_id) {
  return keyed_texts(statements_->user_grants.reset().bind(1, org_id).bind(2, user_id));
}

// Counts settled grants per resource. A space with three users and one pending invitation maps to
// 3; one with only invitations is missing from the map and means 0.
sqlite::Result<std::unordered_map<std::string, std::int64_t>> State::grant_counts(std::string_view org_id) {
  auto& statement = statements_->grant_counts.reset().bind(1, org_id);
  std::unordered_map<std::string, std::int64_t> counts;
  while (VARLO_TRY(statement.step())) {
    counts.emplace(resource_key(statement.column_text(0), statement.column_text(1)), statement.column_int(2));
  }
  return counts;
}

// Lists the overrides in the same order as the roles in directory(): built-in first, then by name.
// The join leaves out an override whose role does not exist.
sqlite::Result<std::vector<RoleOverride>> State::overrides_on(std::string_view kind, std::string_view resource_id) {
  auto& statement = statements_->overrides_on.reset().bind(1, kind).bind(2, resource_id);
  std::vector<RoleOverride> overrides;
  while (VARLO_TRY(statement.step())) {
    overrides.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2),
                         statement.column_text(3), statement.column_text(4)});
  }
  return overrides;
}

// Returns the level set for exactly this resource and role; an override on an enclosing collection
// or space is not considered here.
sqlite::Result<std::optional<std::string>> State::find_override(std::string_view kind, std::string_view resource_id,
                                                                std::string_view role_id) {
  return single_text(statements_->find_override.reset().bind(1, kind).bind(2, resource_id).bind(3, role_id));
}

// Sets the level whether or not an override exists. For an existing one, granted_at is ignored and
// the first date stays.
sqlite::Result<void> State::put_override(std::string_view org_id, std::string_view kind, std::string_view resource_id,
                                         std::string_view role_id, std::string_view level,
                                         std::string_view granted_at) {
  return statements_->put_override.reset()
      .bind(1, org_id)
      .bind(2, kind)
      .bind(3, resource_id)
      .bind(4, role_id)
      .bind(5, level)
      .bind(6, granted_at)
      .run();
}

// Never creates an override: false tells the caller that there was none to change. Setting the
// level it already has still counts as updated.
sqlite::Result<bool> State::update_override(std::string_view kind, std::string_view resource_id,
                                            std::string_view role_id, std::string_view level) {
  auto updated = VARLO_TRY(single_text(
      statements_->update_override.reset().bind(1, kind).bind(2, resource_id).bind(3, role_id).bind(4, level)));
  return updated.has_value();
}

// False when there was no override. The three values form the table's key, so at most one row
// goes.
sqlite::Result<bool> State::erase_override(std::string_view kind, std::string_view resource_id,
                                           std::string_view role_id) {
  auto erased =
      VARLO_TRY(single_text(statements_->erase_override.reset().bind(1, kind).bind(2, resource_id).bind(3, role_id)));
  return erased.has_value();
}

// All overrides of one role in an organisation, keyed like user_grants, so that OrgRecords can
// search both maps in the same way.
sqlite::Result<std::unordered_map<std::string, std::string>> State::overrides_of_role(std::string_view org_id,
                                                                                      std::string_view role_id) {
  return keyed_texts(statements_->overrides_of_role.reset().bind(1, org_id).bind(2, role_id));
}

}  // namespace devserver
