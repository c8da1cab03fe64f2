// Helpers for errors as values. Every fallible operation returns std::expected<T, E>
// with a component-specific E; VARLO_TRY propagates the error without ceremony.
#pragma once

#include <expected>
#include <utility>

// Evaluates `expr` (a std::expected); on error returns it from the enclosing function,
// otherwise yields the value. Uses a GNU statement expression, which g++ and clang accept.
#define VARLO_TRY(expr)                                              \
  __extension__({                                                    \
    auto&& varlo_try_result_ = (expr);                               \
    if (!varlo_try_result_.has_value()) [[unlikely]]                 \
      return std::unexpected(std::move(varlo_try_result_).error());  \
    std::move(varlo_try_result_).value();                            \
  })

namespace base {

// Converts the error of `result` with `convert`, keeping the value.
template <class T, class E, class F>
auto map_error(std::expected<T, E> result, F&& convert)
    -> std::expected<T, std::invoke_result_t<F, E>> {
  if (result) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(result).value();
    }
  }
  return std::unexpected(std::forward<F>(convert)(std::move(result).error()));
}

}  // namespace base
