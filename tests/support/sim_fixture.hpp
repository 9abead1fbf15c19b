#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "pelvaro/platform/machine.hpp"
#include "pelvaro/sim/sim_machine.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::test {

// The value of a platform call that must succeed; a failure ends the test with the code.
template <class T> T must(platform::OsResult<T> result) {
    if (!result)
        throw std::runtime_error("OS error " + std::to_string(result.error().code));
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// A simulated machine that must open; a failure ends the test with its reason.
inline std::shared_ptr<platform::sim::SimMachine> open_sim(const std::filesystem::path& dir) {
    auto machine = platform::sim::SimMachine::open(dir);
    if (!machine)
        throw std::runtime_error(machine.error());
    return std::move(*machine);
}

// Sets the elevation marker of this process while it lives.
class ScopedElevation {
public:
    ScopedElevation() { setenv(platform::kElevationMarker, "1", 1); }
    ~ScopedElevation() { unsetenv(platform::kElevationMarker); }
};

// A freshly seeded simulated machine in a temporary folder, installed as the machine of the process.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv(platform::kElevationMarker);
        sim = open_sim(dir / "sim");
        platform::use_machine(sim);
    }
    void TearDown() override { platform::use_machine(nullptr); }

    TempDir dir;
    std::shared_ptr<platform::sim::SimMachine> sim;
};

} // namespace pelvaro::test
