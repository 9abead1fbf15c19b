// The request reader compiled as in the shipped program, without the benchmark's routes.

#include <gtest/gtest.h>

#include "app/shell/gtk/ipc_request.hpp"

namespace pelvaro::app {
namespace {

IpcRequest request(std::string_view uri) {
    return {.method = "POST",
            .uri = uri,
            .origin = "pelvaro://localhost",
            .page_uri = "pelvaro://localhost/index.html",
            .label = "main",
            .content_type = "text/plain;charset=UTF-8",
            .body = "{}"};
}

TEST(IpcRequestReleaseBuild, HasNoBenchRoutesEvenWhenAskedFor) {
    EXPECT_FALSE(bench_routes_built());
    // Ordinary names then, which the dispatcher refuses as unknown commands.
    for (const char* name : {"__bench_echo", "__bench_main_cpu"}) {
        auto read = read_ipc_request(request(std::string("ipc://localhost/") + name), true);
        ASSERT_TRUE(std::holds_alternative<IpcCommand>(read)) << name;
        EXPECT_EQ(std::get<IpcCommand>(read).command, name);
    }
}

} // namespace
} // namespace pelvaro::app
