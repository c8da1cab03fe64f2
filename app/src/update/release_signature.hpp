// The check that a downloaded release is ours: an ed25519 signature over the whole archive, made with the release
// key, against the public key the configuration names.
//
// Thread-safety: pure functions.
#pragma once

#include <expected>
#include <string_view>

#include "update/update.hpp"

namespace app::update {

// `public_key` is the base64 text of the 32 key bytes ("UPDATE_PUBLIC_KEY"), `signature` the 64 signature bytes of
// the ".sig" object.
std::expected<void, UpdateError> verify_release(std::string_view archive, std::string_view signature,
                                                std::string_view public_key);

}  // namespace app::update
