// The run-time configuration: server addresses, the data folder's name and the release bucket. Each value comes
// from the process environment, else from a dotenv file chosen by the environment name "QV_ENV", else from a
// default that differs between "production" and every other name. Reading it has no errors: whatever is missing,
// unreadable or malformed falls back silently.
//
// Thread-safety: `from_env` may be called from any thread; calls are serialised among themselves because the
// dotenv load writes the process environment.
#pragma once

#include <string>

namespace app {

struct AppConfig {
  std::string auth_api_url;
  std::string sync_ws_url;
  std::string collab_ws_url;
  // One folder name under the application-support folder (AppPaths), not a path.
  std::string note_store_dir;
  std::string search_api_url;
  std::string update_bucket_name;
  std::string update_region;

  // Reads the environment afresh. The first call may add the dotenv file's variables to the environment (never
  // replacing one), so later calls in the same run give the same record.
  static AppConfig from_env();

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

namespace app_config {

inline constexpr const char* kEnvironmentVariable = "QV_ENV";
inline constexpr const char* kProduction = "production";

// Deployment values of the production service.
inline constexpr const char* kProductionApiUrl = "https://api.varlo.app";
inline constexpr const char* kProductionSyncWsUrl = "wss://api.varlo.app/sync";
inline constexpr const char* kProductionCollabWsUrl = "wss://api.varlo.app";
inline constexpr const char* kUpdateBucketName = "varlo-desktop-releases";
inline constexpr const char* kUpdateRegion = "us-west-2";

// The local backend (scripts/backend) on the loopback address.
inline constexpr const char* kLocalApiUrl = "http://127.0.0.1:8080";
inline constexpr const char* kLocalSyncWsUrl = "ws://127.0.0.1:8080/sync";
inline constexpr const char* kLocalCollabWsUrl = "ws://127.0.0.1:1234";

inline constexpr const char* kProductionStoreDir = "Varlo";
inline constexpr const char* kDevelopmentStoreDir = "varlo-dev";

}  // namespace app_config

}  // namespace app
