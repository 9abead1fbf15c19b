/*
 * Carries failures as values: a function returns Result<T>, hands back an error through fail and
 * passes a callee's error upward with TRY. TRY is a GCC and Clang statement expression whose
 * return leaves the innermost function or lambda, so that one must return a Result too.
 */
#pragma once

#include <expected>
#include <utility>

#include "core/base/core_error.hpp"

namespace pelvaro::base {

template <class T = void> using Result = std::expected<T, CoreError>;

// The std::unexpected converts to a Result of whatever value type the caller returns.
inline std::unexpected<CoreError> fail(CoreError error) {
    return std::unexpected(std::move(error));
}

} // namespace pelvaro::base

// Evaluates a Result; returns its error from the enclosing function or yields its value.
#define TRY(expr)                                                                                                      \
    ({                                                                                                                 \
        auto&& try_result_ = (expr);                                                                                   \
        if (!try_result_) [[unlikely]]                                                                                 \
            return std::unexpected(std::move(try_result_).error());                                                    \
        std::move(try_result_).value();                                                                                \
    })
