// The Secret Service backend of the session store, through libsecret. Kept apart from the
// other stores: GLib's headers stay in this one file.
#include <base/utf8.hpp>
#include <libsecret/secret.h>

#include <memory>

#include "platform/secret_store.hpp"

namespace app::platform {

namespace {

// Matched by its attribute alone, so that an item written by another client of the
// service (secret-tool) under the same attribute is found too.
const SecretSchema* session_schema() {
  static const SecretSchema schema = {
      "app.varlo.SessionTokens",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{SecretServiceStore::kAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHolder = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

std::string failure(std::string_view action, const GError* error) {
  std::string text = "Secret Service: failed to ";
  text += action;
  text += ": ";
  text += error != nullptr ? error->message : "unknown error";
  return text;
}

constexpr int kProbeTimeoutMs = 2000;

// Whether something owns the Secret Service's name on the session bus now. Asking does not
// start one: a service that would first have to be activated may well prompt or fail.
bool service_is_running(GDBusConnection* bus) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kProbeTimeoutMs, nullptr, &raw_error);
  ErrorHolder error(raw_error);
  if (reply == nullptr) return false;
  gboolean has_owner = FALSE;
  g_variant_get(reply, "(b)", &has_owner);
  g_variant_unref(reply);
  return has_owner == TRUE;
}

}  // namespace

std::unique_ptr<SecretServiceStore> SecretServiceStore::connect(const std::filesystem::path& data_folder) {
  GError* raw_error = nullptr;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  ErrorHolder error(raw_error);
  if (!bus) return nullptr;
  // GLib ends the process when its shared session bus goes away; the application outlives
  // a desktop session's keyring going down (and tests end their private bus early).
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  if (!service_is_running(bus.get())) return nullptr;
  raw_error = nullptr;
  std::unique_ptr<SecretService, ObjectUnref> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
  error.reset(raw_error);
  if (!service) return nullptr;
  // Items go to the default collection; without one, writes would fail every time.
  raw_error = nullptr;
  std::unique_ptr<SecretCollection, ObjectUnref> collection(
      secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                       &raw_error));
  error.reset(raw_error);
  if (!collection) return nullptr;
  return std::unique_ptr<SecretServiceStore>(
      new SecretServiceStore(base::utf8::decode_lossy(data_folder.native())));
}

std::expected<std::optional<SessionTokens>, std::string> SecretServiceStore::read() const {
  GError* raw_error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(session_schema(), nullptr, &raw_error, kAttribute, data_folder_.c_str(), nullptr);
  ErrorHolder error(raw_error);
  if (error) return std::unexpected(failure("read the session", error.get()));
  if (secret == nullptr) return std::nullopt;
  auto tokens = decode_session_tokens(secret);
  // The secret is wiped, not only freed.
  secret_password_free(secret);
  if (!tokens) return std::unexpected(std::string("Secret Service: the stored session is unreadable"));
  return tokens;
}

std::expected<void, std::string> SecretServiceStore::write(const SessionTokens& tokens) {
  // One item holds both tokens, so the pair changes at once.
  std::string secret = encode_session_tokens(tokens);
  GError* raw_error = nullptr;
  const gboolean stored =
      secret_password_store_sync(session_schema(), SECRET_COLLECTION_DEFAULT, "Varlo session", secret.c_str(), nullptr,
                                 &raw_error, kAttribute, data_folder_.c_str(), nullptr);
  ErrorHolder error(raw_error);
  std::fill(secret.begin(), secret.end(), '\0');
  if (!stored) return std::unexpected(failure("store the session", error.get()));
  return {};
}

std::expected<void, std::string> SecretServiceStore::erase() {
  GError* raw_error = nullptr;
  // False without an error only means there was nothing to remove.
  secret_password_clear_sync(session_schema(), nullptr, &raw_error, kAttribute, data_folder_.c_str(), nullptr);
  ErrorHolder error(raw_error);
  if (error) return std::unexpected(failure("remove the session", error.get()));
  return {};
}

}  // namespace app::platform
