/*
 * Drives check_for_update against a local HTTPS server that offers a manifest and a separate
 * signature, and checks both the result and the settings store. publish_signed signs with the key
 * the config trusts, while publish serves whatever pair it is given, so a test can make the two
 * disagree. Three settings carry state from one check to the next: the channel's sequence, its
 * cached manifest and the time of the check. An accepted check writes them, and a refused one has
 * to leave them as they were.
 */
#include "core/update/update_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/time_text.hpp"
#include "core/store/settings.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/time_zone.hpp"
#include "tests/support/update_fixtures.hpp"

namespace pelvaro::update {
namespace {

using test::error_text;
using test::must;
using test::valid_release;

class UpdateCheckTest : public test::StoreTest {
protected:
    // Serving a path again replaces its earlier body. The loop over refused cases relies on that
    // to swap manifest and signature between checks.
    void publish(const std::string& manifest, const std::string& signature, std::string channel = "stable") {
        server.serve("/manifests/" + channel + ".json", manifest);
        server.serve("/manifests/" + channel + ".json.sig", signature);
    }
    // The signature covers the exact bytes, so the text is built once and the same string is both
    // signed and served.
    void publish_signed(const Manifest& manifest) {
        std::string text = test::manifest_text(manifest);
        publish(text, signer.sign(text), manifest.channel);
    }
    std::optional<std::string> stored(std::string_view key) { return must(store::get_setting(*db, key)); }
    // A snapshot to compare before and after a refused check. On a fresh store its three entries
    // are nullopt.
    std::vector<std::optional<std::string>> kept_state() {
        return {stored("update.sequence.stable"), stored("update.manifest.stable"), stored("update.checked")};
    }
    Result<Manifest> check(std::string_view channel = "stable") { return check_for_update(config, *db, channel); }

    test::ScopedTimeZone zone{test::kBerlin};
    test::HttpsServer server;
    test::ManifestSigner signer;
    // Reads the server's URL and certificate and the signer's public key, so both members must be
    // declared above it.
    UpdateConfig config{
        .base_url = server.url("/"), .certificate_text = server.ca_pem(), .public_key = signer.public_key_text()};
    // Sequence 41 is the baseline: 40 is refused after it, 41 is accepted again, and a stored 42
    // makes this manifest too old.
    Manifest first = test::manifest_of({valid_release("0.13.0"), valid_release("0.11.0")}, 41);
};

TEST_F(UpdateCheckTest, StoresTheAcceptedManifest) {
    publish_signed(first);
    EXPECT_EQ(must(check()), first);
    EXPECT_EQ(stored("update.sequence.stable"), "41");
    EXPECT_EQ(stored("update.manifest.stable"), base::json::write_compact(write_json(first)));
    // The fake clock moves only when a test advances it, so the time read here equals the one the
    // check stored.
    EXPECT_EQ(stored("update.checked"), base::now_rfc3339(clock));
    EXPECT_EQ(cached_manifest(*db, "stable"), first);
    EXPECT_EQ(stored("update.sequence.beta"), std::nullopt);
}

TEST_F(UpdateCheckTest, RefusesAttacksAndKeepsTheLastGoodState) {
    publish_signed(first);
    ASSERT_OK(check());
    // Without this hour a refused check that wrote its time would store the same text as before
    // and go unnoticed.
    clock.advance(std::chrono::hours(1));
    const auto before = kept_state();

    std::string good = test::manifest_text(first);
    // Changes a copy and signs the changed text with the right key. The signature holds, so the
    // refusal has to come from a rule about the content.
    auto signed_with = [&](std::function<void(Manifest&)> change) {
        Manifest m = first;
        change(m);
        std::string text = test::manifest_text(m);
        return std::pair{text, signer.sign(text)};
    };
    struct Case {
        const char* attack;
        std::pair<std::string, std::string> published;
        std::string expected;
    };
    // The first three cases break the signature: one extra space is enough, and a cut signature is
    // still well-formed Base64 but decodes to 63 bytes. The other five are signed correctly and
    // break a content rule, such as sequence 40 after the stored 41.
    const std::vector<Case> cases{
        {"manifest changed after signing (one space added)",
         {good + " ", signer.sign(good)},
         "Die Signatur des Manifests ist ungültig. Das Update wird abgelehnt."},
        {"63 decoded bytes",
         {good, test::to_base64(signer.signature_bytes(good).substr(0, 63))},
         "Die Signatur des Manifests ist nicht lesbar."},
        {"a signature that is no UTF-8", {good, signer.sign(good) + "\xff"}, "Die Signatur ist nicht lesbar."},
        {"rollback to an older sequence", signed_with([](Manifest& m) { m.sequence = 40; }),
         "Der Server liefert einen älteren Stand als zuletzt gesehen. Das Update wird abgelehnt."},
        {"another channel's manifest", signed_with([](Manifest& m) { m.channel = "beta"; }),
         "Das Manifest gehört zu einem anderen Kanal."},
        {"format 2", signed_with([](Manifest& m) { m.format = 2; }),
         "Das Update-Manifest hat ein neueres Format. Bitte Pelvaro von Hand aktualisieren."},
        {"an installer of 0 bytes", signed_with([](Manifest& m) { m.releases[1].size = 0; }),
         "Das Manifest enthält ungültige Dateiangaben."},
        {"a release file outside its folder",
         signed_with([](Manifest& m) { m.releases[0].file = "releases/0.11.0/x.exe"; }),
         "Das Manifest enthält einen ungültigen Dateipfad."},
    };
    for (const auto& c : cases) {
        publish(c.published.first, c.published.second);
        EXPECT_EQ(error_text(check()), c.expected) << c.attack;
        EXPECT_EQ(kept_state(), before) << c.attack << ": nothing may be stored";
    }

    // Only the signature is missing here; the manifest of the last case is still served.
    server.serve("/manifests/stable.json.sig", "", 404);
    EXPECT_EQ(error_text(check()), "Die Datei wurde auf dem Server nicht gefunden (404).");
    // The 1024 spaces alone use up the limit, so the signature in front of them pushes the body
    // over it.
    publish(good, signer.sign(good) + std::string(1024, ' '));
    // rfind with position 0 tests for a prefix, which leaves the detail in the parentheses open.
    EXPECT_EQ(error_text(check()).rfind("Sichere Verbindung fehlgeschlagen (", 0), 0u)
        << "a signature above 1024 bytes";
    EXPECT_EQ(kept_state(), before);
}

TEST_F(UpdateCheckTest, AcceptsTheEqualSequenceAndATrailingLineBreak) {
    publish_signed(first);
    ASSERT_OK(check());
    clock.advance(std::chrono::hours(1));

    Manifest same_sequence = first;
    // The content changes while the sequence stays 41. Only a lower number is a rollback, so this
    // manifest is accepted and replaces the cached one.
    same_sequence.releases.pop_back();
    std::string text = test::manifest_text(same_sequence);
    publish(text, signer.sign(text) + "\n");
    EXPECT_EQ(must(check()), same_sequence);
    EXPECT_EQ(stored("update.sequence.stable"), "41");
    EXPECT_EQ(cached_manifest(*db, "stable"), same_sequence);
    EXPECT_EQ(stored("update.checked"), base::now_rfc3339(clock)) << "the time of this check";
}

TEST_F(UpdateCheckTest, EachChannelKeepsItsOwnSequence) {
    publish_signed(first);
    ASSERT_OK(check());
    Manifest beta = test::manifest_of({valid_release("0.14.0-beta.1", "beta")}, 3, "beta");
    publish_signed(beta);
    EXPECT_EQ(must(check("beta")), beta) << "a lower sequence on another channel is no rollback";
    EXPECT_EQ(stored("update.sequence.beta"), "3");
    EXPECT_EQ(stored("update.sequence.stable"), "41");
}

TEST_F(UpdateCheckTest, AnUnreadableStoredSequenceAcceptsAny) {
    // A successful check stores 41, so each pass writes its bad value first. Read as numbers,
    // \"+50\" and the value beyond 64 bits would exceed 41 and cause a refusal; acceptance shows
    // that they count as unreadable.
    for (std::string stored_value : {"abc", "-5", "+50", "99999999999999999999", ""}) {
        ASSERT_OK(store::set_setting(*db, "update.sequence.stable", stored_value));
        publish_signed(first);
        EXPECT_TRUE(check().has_value()) << stored_value;
    }
    // The counterpart to the loop: 42 is readable and above the published 41, so the check fails.
    ASSERT_OK(store::set_setting(*db, "update.sequence.stable", "42"));
    EXPECT_FALSE(check().has_value());
}

TEST_F(UpdateCheckTest, FailsBeforeAnyRequestWithoutServerOrKey) {
    publish_signed(first);
    config.base_url = "   ";
    EXPECT_EQ(error_text(check()), "Es ist noch kein Update-Server eingerichtet.");
    // The URL works again, so the key is the only thing left to fail. The hit count below shows
    // that it is examined before the manifest is requested.
    config.base_url = server.url("/");
    config.public_key = "";
    EXPECT_EQ(error_text(check()), "Ungültiger öffentlicher Schlüssel.");
    EXPECT_EQ(server.hits("/manifests/stable.json"), 0);
    EXPECT_EQ(kept_state(), (std::vector<std::optional<std::string>>(3)));
}

TEST_F(UpdateCheckTest, ASignatureByAnotherKeyIsRefused) {
    // A well-formed signature over the right text, but from a key pair the config does not know.
    // The message is the same as for a changed manifest.
    test::ManifestSigner stranger;
    std::string text = test::manifest_text(first);
    publish(text, stranger.sign(text));
    EXPECT_EQ(error_text(check()), "Die Signatur des Manifests ist ungültig. Das Update wird abgelehnt.");
    EXPECT_EQ(stored("update.sequence.stable"), std::nullopt);
}

} // namespace
} // namespace pelvaro::update
