#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/base/core_error.hpp"
#include "core/base/result.hpp"
#include "core/store/database.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::test {

// Fails the test with the error's text when a Result holds an error.
#define ASSERT_OK(expr)                                                                                                \
    do {                                                                                                               \
        auto&& ok_result_ = (expr);                                                                                    \
        ASSERT_TRUE(ok_result_.has_value()) << ::pelvaro::base::format_core_error(ok_result_.error());                 \
    } while (0)

// The value of a Result that must succeed; a failure ends the test with the error's text.
template <class T> T must(base::Result<T> result) {
    if (!result)
        throw std::runtime_error(base::format_core_error(result.error()));
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The error text of a Result that must have failed.
template <class R> std::string error_text(const R& result) {
    if (result.has_value())
        return "<no error>";
    return base::format_core_error(result.error());
}

// A database in a temporary folder, stamped by a fake clock.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = store::open_database(dir / "pelvaro.db", clock);
        ASSERT_TRUE(opened.has_value()) << base::format_core_error(opened.error());
        db = std::move(*opened);
    }

    TempDir dir;
    FakeClock clock;
    std::unique_ptr<store::Database> db;
};

} // namespace pelvaro::test
