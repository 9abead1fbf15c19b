/*
 * Pins down the table of measures: its size, its ends, its flags and the lookup by id.
 */
#include "core/system/measures/measure_catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace pelvaro::system {
namespace {

TEST(MeasureCatalogue, OrderAndFlags) {
    auto catalogue = measure_catalogue();
    // ASSERT, because front and back below need a catalogue that is not empty.
    ASSERT_EQ(catalogue.size(), 18u);
    EXPECT_EQ(catalogue.front().id, "power.plan");
    EXPECT_EQ(catalogue.back().id, "net.delivery");

    std::set<std::string_view> admin, reboot, ids;
    for (const auto& m : catalogue) {
        ids.insert(m.id);
        if (m.admin)
            admin.insert(m.id);
        if (m.reboot)
            reboot.insert(m.id);
    }
    // A set drops duplicates, so 18 ids from 18 entries means that every id is unique.
    EXPECT_EQ(ids.size(), 18u);
    EXPECT_EQ(admin,
              (std::set<std::string_view>{"gpu.hags", "svc.search", "svc.sysmain", "svc.spooler", "net.delivery"}));
    EXPECT_EQ(reboot, std::set<std::string_view>{"gpu.hags"});
    ASSERT_EQ(find_measure("rec.gamedvr")->depends.size(), 1u);
    EXPECT_EQ(find_measure("rec.gamedvr")->depends[0], "rec.background");
}

TEST(MeasureCatalogue, FindIsExact) {
    ASSERT_NE(find_measure("power.plan"), nullptr);
    EXPECT_EQ(find_measure("power.plan")->title, "Energieplan Höchstleistung");
    // The lookup neither folds case nor trims spaces, and autostart ids are not part of the table.
    for (const char* id : {"POWER.PLAN", "power.plan ", "", "autostart:user:Steam"})
        EXPECT_EQ(find_measure(id), nullptr) << id;
}

} // namespace
} // namespace pelvaro::system
