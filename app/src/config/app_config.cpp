/*
 * Builds the configuration in two passes. The environment name picks a dotenv file, whose pairs go
 * into the process environment, and then each field is read back from that environment with a
 * default behind it. The load has to come before the field reads, or the file's values would miss
 * the record.
 */
#include "config/app_config.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/utf8.hpp"
#include "config/dotenv.hpp"

namespace app {

namespace {

// A variable that is missing or not UTF-8 counts as absent; an empty one is present.
std::optional<std::string> read_variable(const char* key) {
  const char* value = std::getenv(key);
  if (value == nullptr || !base::utf8::is_valid(value)) return std::nullopt;
  return std::string{value};
}

std::string read_or(const char* key, const char* fallback) { return read_variable(key).value_or(fallback); }

void load_dotenv(const std::string& environment) {
  std::error_code error;
  const std::filesystem::path start = std::filesystem::current_path(error);
  if (error) return;
  if (environment == app_config::kProduction) {
    dotenv::load(start, ".env.production");
    return;
  }
  // A name such as "staging" tries .env.staging first and goes on to .env when that file is
  // missing or has a malformed line. Pairs applied before that line stay set and win over the same
  // keys in .env. Production has no such second try.
  if (!dotenv::load(start, ".env." + environment)) dotenv::load(start, ".env");
}

}  // namespace

AppConfig AppConfig::from_env() {
  static std::mutex mutex;
  std::lock_guard lock{mutex};

  // Read before the dotenv load, so a QV_ENV inside a dotenv file changes neither the choice of
  // file nor the defaults of this call.
  const std::string environment = read_variable(app_config::kEnvironmentVariable).value_or(app_config::kProduction);
  load_dotenv(environment);
  const bool is_production = environment == app_config::kProduction;

  AppConfig config;
  config.search_api_url =
      read_or("SEARCH_API_URL", is_production ? app_config::kProductionApiUrl : app_config::kLocalApiUrl);
  // The auth server is the search server unless named apart.
  config.auth_api_url = read_variable("AUTH_API_URL").value_or(config.search_api_url);
  config.sync_ws_url = read_or("SYNC_WS_URL", is_production ? app_config::kProductionSyncWsUrl
                                                              : app_config::kLocalSyncWsUrl);
  config.collab_ws_url = read_or("COLLAB_WS_URL", is_production ? app_config::kProductionCollabWsUrl
                                                                  : app_config::kLocalCollabWsUrl);
  config.note_store_dir = read_or("NOTE_STORE_DIR", is_production ? app_config::kProductionStoreDir
                                                                    : app_config::kDevelopmentStoreDir);
  config.update_bucket_name = read_or("UPDATE_BUCKET_NAME", app_config::kUpdateBucketName);
  config.update_region = read_or("UPDATE_REGION", app_config::kUpdateRegion);
  return config;
}

}  // namespace app
