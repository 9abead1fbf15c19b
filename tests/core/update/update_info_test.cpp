/*
 * Fills the settings store by hand and checks the UpdateInfo that get_update_info derives from it
 * for the current version 0.12.0, without a server. cache() stores a manifest in the form
 * cached_manifest reads, put() sets single keys such as snooze or failed version, and info() works
 * out the answer anew on each call. A test can therefore change one setting and ask again.
 */
#include "core/update/update_info.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/base/time_text.hpp"
#include "core/store/settings.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/time_zone.hpp"
#include "tests/support/update_fixtures.hpp"

namespace pelvaro::update {
namespace {

using namespace std::chrono_literals;
using test::valid_release;

class UpdateInfoTest : public test::StoreTest {
protected:
    void put(std::string_view key, std::string_view value) { ASSERT_OK(store::set_setting(*db, key, value)); }
    // Writes straight to the key of the manifest's own channel, with no signature or sequence
    // involved.
    void cache(const Manifest& manifest) {
        put(manifest_key(manifest.channel), base::json::write_compact(write_json(manifest)));
    }
    // Gives a time relative to the fake clock in the stored text form; a negative offset lies in
    // the past.
    std::string at(std::chrono::seconds offset) { return base::format_rfc3339_local(clock.wall_now() + offset); }
    UpdateInfo info() { return get_update_info(*db, "0.12.0", clock); }

    test::ScopedTimeZone zone{test::kBerlin};
    // Around the current 0.12.0 this holds one newer release and two older ones, not in ascending
    // order, so picking by position would give wrong answers.
    Manifest listed = test::manifest_of({valid_release("0.11.0"), valid_release("0.13.0"), valid_release("0.11.2")});
};

TEST_F(UpdateInfoTest, WithoutACachedManifest) {
    UpdateInfo i = info();
    EXPECT_EQ(i.current, "0.12.0");
    EXPECT_TRUE(i.configured) << "the default server is set";
    EXPECT_EQ(i.channel, "stable");
    EXPECT_EQ(i.checked, std::nullopt);
    EXPECT_EQ(i.available, std::nullopt);
    EXPECT_EQ(i.previous, std::nullopt);
    EXPECT_TRUE(i.history.empty());
    EXPECT_FALSE(i.failed);
    EXPECT_FALSE(i.snoozed);
}

TEST_F(UpdateInfoTest, SnoozeCountsOnlyWhileItLiesAhead) {
    EXPECT_FALSE(info().snoozed) << "absent";
    struct Case {
        const char* what;
        std::chrono::seconds snooze;
        bool with_manifest;
        bool snoozed;
    };
    // The comparison is strict: an offset of 0s has already run out, 1s still counts. The third
    // row shows that a snooze holds even with no manifest cached.
    const Case cases[] = {
        {"in the past", -1s, false, false},
        {"this very second", 0s, false, false},
        {"in the future", 1s, false, true},
        {"a day ahead, with an offer", 86400s, true, true},
        {"in the past, with an offer", -86400s, true, false},
    };
    for (const auto& c : cases) {
        put(kSnoozeKey, at(c.snooze));
        // Once cached, the manifest stays for the rest of the loop, so the rows without one have
        // to come first.
        if (c.with_manifest)
            cache(listed);
        EXPECT_EQ(info().snoozed, c.snoozed) << c.what;
    }
}

TEST_F(UpdateInfoTest, OffersTheNewestAndTheWayBack) {
    cache(listed);
    put(kCheckedKey, "2026-12-20T14:03:05+01:00");
    // 0.11.0 is listed and therefore wins, although 0.11.2 is the greater version below 0.12.0.
    put(kPreviousKey, "0.11.0");
    UpdateInfo i = info();
    EXPECT_EQ(i.available, valid_release("0.13.0"));
    EXPECT_EQ(i.previous, valid_release("0.11.0")) << "the version the user came from";
    EXPECT_EQ(i.history, listed.releases) << "in the manifest's order";
    EXPECT_EQ(i.checked, "2026-12-20T14:03:05+01:00");
    EXPECT_FALSE(i.failed);
    EXPECT_FALSE(i.snoozed);

    // 0.10.0 is not in the manifest, so the choice falls to the greatest release below 0.12.0,
    // which is 0.11.2.
    put(kPreviousKey, "0.10.0");
    EXPECT_EQ(info().previous, valid_release("0.11.2")) << "not listed: the greatest below";
}

TEST_F(UpdateInfoTest, AFailedOrLeftVersionIsSnoozedWhateverTheSnoozeSays) {
    cache(listed);
    // The snooze ran out an hour ago, so a true snoozed below can only come from the failed or
    // left version.
    put(kSnoozeKey, at(-3600s));
    struct Case {
        std::string_view key;
        const char* value;
        bool failed;
        bool snoozed;
    };
    // The stored text must equal the offered version 0.13.0 exactly: a trailing space or a short
    // \"0.13\" does not count. A failed version sets both flags, a left one only snoozed.
    const Case cases[] = {
        {kFailedKey, "0.13.0", true, true}, {kFailedKey, "0.13.0 ", false, false}, {kFailedKey, "0.11.0", false, false},
        {kLeftKey, "0.13.0", false, true},  {kLeftKey, "0.13", false, false},
    };
    for (const auto& c : cases) {
        // Both keys are cleared so that a match from an earlier row cannot leak into this one.
        put(kFailedKey, "");
        put(kLeftKey, "");
        put(c.key, c.value);
        UpdateInfo i = info();
        EXPECT_EQ(i.failed, c.failed) << c.key << "=" << c.value;
        EXPECT_EQ(i.snoozed, c.snoozed) << c.key << "=" << c.value;
    }
}

TEST_F(UpdateInfoTest, UsesTheChosenChannelsCache) {
    cache(listed);
    Manifest beta = test::manifest_of({valid_release("0.14.0-beta.1", "beta")}, 3, "beta");
    cache(beta);
    // Both channels have a cache by now, so the history shows which one the setting picked.
    put("app", R"({"updateChannel":"beta","updateChannelsUnlocked":true,"updateUrl":"   "})");
    UpdateInfo i = info();
    EXPECT_EQ(i.channel, "beta");
    EXPECT_EQ(i.history, beta.releases);
    EXPECT_TRUE(i.configured) << "white space counts as set";

    put("app", R"({"updateUrl":""})");
    EXPECT_FALSE(info().configured);
}

TEST_F(UpdateInfoTest, AnUnreadableCacheCountsAsNone) {
    // Valid JSON that lacks the rest of a manifest is treated like an absent cache instead of
    // raising an error.
    put(manifest_key("stable"), "{\"format\":1}");
    EXPECT_EQ(cached_manifest(*db, "stable"), std::nullopt);
    EXPECT_TRUE(info().history.empty());
    cache(listed);
    EXPECT_EQ(cached_manifest(*db, "stable"), listed);
    // A cached stable manifest does not stand in for the missing beta one.
    EXPECT_EQ(cached_manifest(*db, "beta"), std::nullopt);
}

TEST_F(UpdateInfoTest, JsonFormHasTheKeysInOrder) {
    // The only release is newer than 0.12.0, so there is an offer but no way back, and previous
    // becomes null.
    Manifest one = test::manifest_of({valid_release("0.13.0")});
    cache(one);
    auto json = update_info_to_json(info());
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    // Comparing the whole list fixes the order and also catches an extra or missing key; absent
    // values stay as null.
    EXPECT_EQ(keys, (std::vector<std::string>{"current", "configured", "channel", "checked", "available", "snoozed",
                                              "failed", "previous", "history"}));
    EXPECT_TRUE(json["checked"].is_null());
    EXPECT_TRUE(json["previous"].is_null());
    EXPECT_EQ(base::json::write_compact(json["available"]), base::json::write_compact(write_json(one.releases[0])));
    EXPECT_EQ(json["history"].size(), 1u);
}

} // namespace
} // namespace pelvaro::update
