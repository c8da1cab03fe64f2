// The numbered document references the model uses: "#N" names the N-th document of the
// last listing handed to the model, anything else is taken as the document's id. Safe to
// call from any thread (the list is behind a mutex).
#pragma once

#include <agent_tools/error.hpp>

#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace agent_tools {

class DocumentRefs {
 public:
  // Replaces the list (#1 is the first id); an empty list makes every "#N" fail.
  void set(std::vector<std::string> document_ids);

  // The id that `reference` names: blanks around it ignored, "#N" (an optional "+" and
  // decimal digits) looked up in the list, any other text as it stands (empty stays empty,
  // for the caller's form check to refuse). Errors quote the argument as given.
  std::expected<std::string, ToolError> resolve(std::string_view reference) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> document_ids_;
};

}  // namespace agent_tools
