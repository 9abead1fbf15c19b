// A write that reports success but does not take: the value read back decides, not the write.

#include <gtest/gtest.h>

#include "core/engine/activation.hpp"
#include "core/engine/restore.hpp"
#include "core/store/log.hpp"
#include "core/system/measures/measures.hpp"
#include "tests/support/engine_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::engine {
namespace {

using base::json::Value;
using test::must;

class ReadBack : public test::FakeEngineFixture {
protected:
    // The base set-up has to run first, because the session is stored through the db it provides.
    // Each test starts with this one empty session.
    void SetUp() override {
        FakeEngineFixture::SetUp();
        session = must(start_session(*db, "p", "Profil", "Von Hand"));
    }
    // The next write of EnableTransparency reports success and changes nothing.
    void ignore_next_write() {
        // Code 0 makes the faulty write look successful. The count of 1 confines the fault to a
        // single write, so a later write in the same test takes effect again.
        sim->add_fault({.operation = "registry.set", .target = "EnableTransparency", .code = 0, .count = 1});
    }
    Value transparency() { return must(system::read_measure("win.transparency")).value; }
    // Loads the item from the store on each call, so a check sees the stored status and not an old
    // copy. The at(0) relies on the session holding the single item these tests create.
    SessionItem item() { return must(load_session_items(*db, session)).at(0); }
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (const auto& e : must(store::query_log(*db, "error", "", 10)))
            out.push_back(e.area + ": " + e.message);
        return out;
    }

    std::string session;
};

TEST_F(ReadBack, ANewValueWindowsDidNotTakeFailsTheItem) {
    ignore_next_write();
    // The call itself succeeds although its item fails, so the failure shows up in the stored item
    // and in the error log, not in the returned result.
    ASSERT_OK(apply_measure_items(*engine, *db, session, {"win.transparency"}, false));
    EXPECT_EQ(item().status, "failed");
    EXPECT_EQ(item().message, "Windows hat den neuen Wert nicht übernommen.");
    EXPECT_EQ(item().original, Value::array({1}));
    // The item keeps the value it aimed for, 0, even though Windows still holds the original 1.
    EXPECT_EQ(item().applied, Value::array({0}));
    EXPECT_EQ(transparency(), Value::array({1}));
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Optimierung: Transparenzeffekte aus: Windows hat den neuen Wert nicht übernommen."});

    // a failed item is never restored
    std::lock_guard lock(engine->engine_lock);
    EXPECT_EQ(must(restore_session(*engine, *db, session, false)).items.at(0).status, "failed");
}

TEST_F(ReadBack, AnOriginalWindowsDidNotTakeIsOfferedAgain) {
    ASSERT_OK(apply_measure_items(*engine, *db, session, {"win.transparency"}, false));
    ASSERT_EQ(item().status, "applied");
    ASSERT_EQ(transparency(), Value::array({0}));

    // The fault is set after the switch-on, so it hits the write that should turn 0 back into 1.
    ignore_next_write();
    ASSERT_OK(restore_measure_items(*engine, *db, {item()}, false, false));
    EXPECT_EQ(item().status, "restore_failed");
    EXPECT_EQ(item().message, "Der ursprüngliche Wert wurde nicht übernommen.");
    EXPECT_EQ(transparency(), Value::array({0}));
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Optimierung: Transparenzeffekte aus: Der ursprüngliche Wert wurde nicht übernommen."});

    // the value is still the one the program set, so a retry writes it back
    ASSERT_OK(restore_measure_items(*engine, *db, {item()}, false, false));
    EXPECT_EQ(item().status, "restored");
    EXPECT_EQ(item().message, "Ursprünglicher Wert wiederhergestellt.");
    EXPECT_EQ(transparency(), Value::array({1}));
}

} // namespace
} // namespace pelvaro::engine
