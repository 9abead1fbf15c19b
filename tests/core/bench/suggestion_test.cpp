#include <gtest/gtest.h>

#include "core/bench/usage.hpp"
#include "core/system/measures/measures.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::bench {
namespace {

using test::must;

class Suggestions : public test::SimTest {};

// A measure away from its recommended value is suggested with its current value; once applied, or
// where it cannot be used (no NVIDIA driver on this machine), it is not.
TEST_F(Suggestions, OnlyMeasuresThatCanStillBeOptimised) {
    test::ScopedElevation elevated;
    const system::MeasureDef* open = nullptr;
    for (const auto& m : system::measure_catalogue()) {
        auto suggestion = suggested_measure(m);
        auto reading = must(system::read_measure(m.id));
        if (reading.unavailable || system::is_measure_optimized(m.id, reading.value)) {
            EXPECT_FALSE(suggestion) << m.id;
            continue;
        }
        ASSERT_TRUE(suggestion) << m.id;
        EXPECT_EQ(*suggestion,
                  (MeasureSuggestion{std::string(m.title), system::describe_measure_value(m.id, reading.value),
                                     std::string(m.optimized_label)}));
        if (!open && m.kind == system::MeasureKind::registry)
            open = &m;
    }
    EXPECT_FALSE(suggested_measure(*system::find_measure("nvidia.power")));

    ASSERT_TRUE(open) << "a fresh machine has a registry measure left to optimise";
    auto current = must(system::read_measure(open->id));
    ASSERT_OK(system::apply_measure(open->id, must(system::measure_target(open->id, current.value))));
    EXPECT_FALSE(suggested_measure(*open));
}

} // namespace
} // namespace pelvaro::bench
