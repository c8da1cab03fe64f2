// One visitor out of several lambdas, for std::visit over the message variants.
#pragma once

namespace app::native_app {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace app::native_app
