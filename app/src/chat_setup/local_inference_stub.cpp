/*
 * Yields a fixed error text when run, with no download or request.
 */
#include "chat_setup/local_inference_stub.hpp"

namespace app::chat_setup {

runtime::Task<std::expected<void, std::string>> local_inference_stub() {
  co_return std::unexpected(std::string(kLocalInferenceRemoved));
}

}  // namespace app::chat_setup
