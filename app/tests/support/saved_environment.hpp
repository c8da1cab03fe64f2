// Puts the named environment variables back as they were (set to their old value, or unset) when it goes, so a
// test may change them freely.
#pragma once

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app_test {

class SavedEnvironment {
 public:
  explicit SavedEnvironment(std::vector<std::string> names) : names_(std::move(names)) {
    for (const auto& name : names_) {
      if (const char* value = std::getenv(name.c_str())) saved_[name] = value;
    }
  }
  ~SavedEnvironment() {
    for (const auto& name : names_) {
      if (auto found = saved_.find(name); found != saved_.end()) {
        setenv(name.c_str(), found->second.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

  void unset_all() const {
    for (const auto& name : names_) unsetenv(name.c_str());
  }

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::string> saved_;
};

}  // namespace app_test
