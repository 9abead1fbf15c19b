/*
 * Tests the path from signed manifest bytes to the release that gets chosen. verify_manifest is
 * given a public key, the raw bytes, a Base64 signature and a channel, and yields a parsed
 * manifest or one fixed error. To reach the checks behind the signature, the tests alter a
 * manifest first and sign it afterwards; to test the signature itself, they alter the bytes or the
 * signature after signing. Further tests cover the rules for a release, the reading of keys, the
 * joining of addresses and the choice of a newer or an earlier release.
 */
#include "core/update/manifest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/update_fixtures.hpp"

namespace pelvaro::update {
namespace {

using test::error_text;
using test::must;
using test::valid_release;

constexpr const char* kBadSignature = "Die Signatur des Manifests ist ungültig. Das Update wird abgelehnt.";
constexpr const char* kUnreadableSignature = "Die Signatur des Manifests ist nicht lesbar.";
constexpr const char* kBadPath = "Das Manifest enthält einen ungültigen Dateipfad.";
constexpr const char* kBadFile = "Das Manifest enthält ungültige Dateiangaben.";
constexpr const char* kBadVersion = "Das Manifest enthält ungültige Versionsangaben.";

std::string from_hex(std::string_view hex) {
    std::string bytes;
    // Takes two digits at a time, so \"ed\" becomes the byte 0xED. The condition i + 1 < size
    // leaves out an unpaired last digit, and text that is no number makes stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Little-endian 256-bit sum, for the scalar S + L that only lenient verifiers accept.
std::string add_le(std::string_view a, std::string_view b) {
    // The result has the length of a, and b must be at least as long. A carry out of the last byte
    // is dropped; with S below the group order the sum stays under 2^254, so nothing is lost in 32
    // bytes.
    std::string sum(a.size(), '\0');
    unsigned carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Through unsigned char, because a plain char may be negative from 0x80 on. For example,
        // 0xFF + 0x01 gives 0x100: the byte 0x00 is stored and 1 is carried into the next one.
        unsigned s = static_cast<unsigned char>(a[i]) + static_cast<unsigned char>(b[i]) + carry;
        sum[i] = static_cast<char>(s & 0xFF);
        carry = s >> 8;
    }
    return sum;
}

// The order of the Ed25519 base point, little endian.
const std::string kGroupOrder = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
// Encodings of small-order points: the identity and (0, -1).
const std::string kIdentity = from_hex("0100000000000000000000000000000000000000000000000000000000000000");
// The field prime 2^255 - 19 is ed ff ... 7f in little endian; one less, which is -1 in the field,
// starts with ec.
const std::string kMinusOne = from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");

class ManifestTest : public ::testing::Test {
protected:
    // Supplies the key pair. The tests sign with it and the helper below verifies with its public
    // half, so both sides match unless a test changes something.
    test::ManifestSigner signer;
    std::string body = test::manifest_text(test::manifest_of({valid_release("0.13.0"), valid_release("0.11.0")}));

    // Fills in the matching key and the usual channel. Bytes and signature stay separate arguments
    // so that a test can make them disagree.
    Result<Manifest> verify(std::string_view bytes, std::string_view signature, std::string_view channel = "stable") {
        return verify_manifest(signer.public_key(), bytes, signature, channel);
    }
};

TEST_F(ManifestTest, AcceptsTheSignedBytes) {
    auto manifest = must(verify(body, signer.sign(body)));
    EXPECT_EQ(manifest, test::manifest_of({valid_release("0.13.0"), valid_release("0.11.0")}));
    // White space around the signature is ignored. The manifest itself gets no such leniency, as
    // the cases with an added blank in the next test show.
    EXPECT_TRUE(verify(body, signer.sign(body) + "\n").has_value()) << "a trailing line break is allowed";
    EXPECT_TRUE(verify(body, "  " + signer.sign(body) + "\r\n").has_value());
}

TEST_F(ManifestTest, RefusesForgedAndMalformedSignatures) {
    std::string good = signer.signature_bytes(body);
    // An Ed25519 signature has 64 bytes: the point R in the first 32 and the scalar S in the last
    // 32. Splitting them lets the cases swap one half and keep the other valid.
    std::string r = good.substr(0, 32), s = good.substr(32);
    struct Case {
        const char* attack;
        std::string bytes;
        std::string signature;
        const char* expected;
    };
    // Two messages are told apart: a text that does not decode to exactly 64 bytes is unreadable,
    // while 64 bytes that do not fit are a bad signature. 64 bytes take 88 Base64 characters with
    // two of padding, so the first 86 are the text without it. S + L equals S modulo the group
    // order and would satisfy the equation, so it is refused by range and not by arithmetic.
    const std::vector<Case> cases{
        {"manifest changed after signing (one space added)", body + " ", signer.sign(body), kBadSignature},
        {"one blank inside the manifest", " " + body, signer.sign(body), kBadSignature},
        {"63 decoded bytes", body, test::to_base64(good.substr(0, 63)), kUnreadableSignature},
        {"65 decoded bytes", body, test::to_base64(good + "x"), kUnreadableSignature},
        {"not Base64", body, "!" + signer.sign(body).substr(1), kUnreadableSignature},
        {"a byte beyond ASCII", body, "\xbe" + signer.sign(body).substr(1), kUnreadableSignature},
        {"Base64 without padding", body, signer.sign(body).substr(0, 86), kUnreadableSignature},
        {"empty", body, "", kUnreadableSignature},
        {"non-canonical S (S + L)", body, test::to_base64(r + add_le(s, kGroupOrder)), kBadSignature},
        {"small-order R (identity)", body, test::to_base64(kIdentity + s), kBadSignature},
        {"small-order R (0, -1)", body, test::to_base64(kMinusOne + s), kBadSignature},
        {"signature of another text", body, signer.sign(body + " "), kBadSignature},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(verify(c.bytes, c.signature)), c.expected) << c.attack;
}

TEST_F(ManifestTest, RefusesASmallOrderKeyThatWouldMatchAnyManifest) {
    // With the identity as key, R = identity and S = 0 satisfy the unchecked equation for every message.
    auto key = must(parse_public_key(test::to_base64(kIdentity)));
    // The key was parsed without an error just before, so parse_public_key does not filter such
    // points and the refusal has to come from verify_manifest.
    EXPECT_EQ(error_text(verify_manifest(key, body, test::to_base64(kIdentity + std::string(32, '\0')), "stable")),
              kBadSignature);
}

TEST_F(ManifestTest, RefusesManifestsOfAnotherFormatOrChannel) {
    auto signed_variant = [&](std::function<void(Manifest&)> change, std::string_view channel = "stable") {
        // The change is made before signing, so the signature is valid and the error comes from
        // the checks that follow it.
        Manifest m = test::manifest_of({valid_release("0.13.0")});
        change(m);
        std::string text = test::manifest_text(m);
        return error_text(verify(text, signer.sign(text), channel));
    };
    const char* newer = "Das Update-Manifest hat ein neueres Format. Bitte Pelvaro von Hand aktualisieren.";
    // A format below the supported one gets the same sentence as one above it.
    EXPECT_EQ(signed_variant([](Manifest& m) { m.format = 0; }), newer);
    EXPECT_EQ(signed_variant([](Manifest& m) { m.format = 2; }), newer);
    EXPECT_EQ(signed_variant([](Manifest& m) { m.channel = "beta"; }), "Das Manifest gehört zu einem anderen Kanal.");
    // The manifest is unchanged and says \"stable\"; the caller asks for \"Stable\". Channel names
    // are compared with regard to case.
    EXPECT_EQ(signed_variant([](Manifest&) {}, "Stable"), "Das Manifest gehört zu einem anderen Kanal.");
    EXPECT_EQ(signed_variant([](Manifest& m) { m.releases.push_back(valid_release("0.14")); }),
              "„0.14“ ist keine gültige Versionsnummer.")
        << "one bad release fails the whole manifest";
}

TEST_F(ManifestTest, ReadsTheManifestStrictly) {
    // Signs whatever text it is given, since the errors tested here appear when parsing, after the
    // signature has been accepted.
    auto signed_error = [&](const std::string& text) { return error_text(verify(text, signer.sign(text))); };
    std::string release = base::json::write_compact(write_json(valid_release("0.13.0")));
    EXPECT_EQ(signed_error(R"({"format":1,"format":1,"channel":"stable","sequence":1,"createdAt":"x","releases":[]})"),
              "Daten sind nicht lesbar: duplicate field `format`");
    EXPECT_EQ(signed_error(R"({"format":1,"channel":"stable","sequence":-1,"createdAt":"x","releases":[]})"),
              "Daten sind nicht lesbar: sequence: invalid value: integer `-1`, expected u64");
    // This is 2^32 + 1. Cut down to 32 bits it would become 1, the supported format, so the range
    // has to be checked before the number is narrowed.
    EXPECT_EQ(signed_error(R"({"format":4294967297,"channel":"stable","sequence":1,"createdAt":"x","releases":[]})"),
              "Daten sind nicht lesbar: format: invalid value: integer `4294967297`, expected u32");
    // A number written with a fraction is refused even though its value is whole.
    EXPECT_EQ(signed_error(R"({"format":1.0,"channel":"stable","sequence":1,"createdAt":"x","releases":[]})"),
              "Daten sind nicht lesbar: format: invalid type: floating point `1.0`, expected u32");
    EXPECT_EQ(signed_error(R"({"format":1,"channel":"stable","sequence":1,"releases":[]})"),
              "Daten sind nicht lesbar: missing field `createdAt`");

    // Cuts the closing brace off the written release, adds an unknown key and closes it again, so
    // unknown keys are tried inside a release as well as at the top level.
    std::string extra = R"({"releases":[)" + release.substr(0, release.size() - 1) +
                        R"(,"mirror":"x"}],"sequence":9,"createdAt":"x","channel":"stable","format":1,"note":0})";
    auto manifest = must(verify(extra, signer.sign(extra)));
    EXPECT_EQ(manifest.sequence, 9u) << "keys in any order, unknown keys skipped";
    EXPECT_EQ(manifest.releases.at(0), valid_release("0.13.0"));
}

TEST(ReleaseTest, ValidatesEveryRule) {
    auto with = [](std::function<void(Release&)> change) {
        // Starts from a release that passes all rules and changes one thing, so the error belongs
        // to that change.
        Release r = valid_release("1.3.0");
        change(r);
        return error_text(validate_release(r));
    };
    struct Case {
        const char* what;
        std::function<void(Release&)> change;
        std::string expected;
    };
    // The path must be releases/, then the release's own version, then a plain file name with a
    // lower-case .exe ending. For version 1.3.0 this refuses the folder 1.2.0, a deeper folder, a
    // parent step, a blank and a backslash.
    const std::vector<Case> cases{
        {"version", [](Release& r) { r.version = "1.3"; }, "„1.3“ ist keine gültige Versionsnummer."},
        {".EXE", [](Release& r) { r.file = "releases/1.3.0/x.EXE"; }, kBadPath},
        {"another version's folder", [](Release& r) { r.file = "releases/1.2.0/x.exe"; }, kBadPath},
        {"outside releases/", [](Release& r) { r.file = "setups/1.3.0/x.exe"; }, kBadPath},
        {"a deeper folder", [](Release& r) { r.file = "releases/1.3.0/sub/x.exe"; }, kBadPath},
        {"climbing out", [](Release& r) { r.file = "releases/1.3.0/../x.exe"; }, kBadPath},
        {"no name", [](Release& r) { r.file = "releases/1.3.0/.exe/"; }, kBadPath},
        {"a blank in the name", [](Release& r) { r.file = "releases/1.3.0/a b.exe"; }, kBadPath},
        {"a backslash", [](Release& r) { r.file = "releases/1.3.0/a\\b.exe"; }, kBadPath},
        {"no folder", [](Release& r) { r.file = "x.exe"; }, kBadPath},
        {"short digest", [](Release& r) { r.sha256 = std::string(63, 'a'); }, kBadFile},
        {"long digest", [](Release& r) { r.sha256 = std::string(65, 'a'); }, kBadFile},
        {"digest not hex", [](Release& r) { r.sha256 = std::string(63, 'a') + "g"; }, kBadFile},
        {"size 0", [](Release& r) { r.size = 0; }, kBadFile},
        {"size above 500 MiB", [](Release& r) { r.size = kMaxInstallerSize + 1; }, kBadFile},
        {"schema 0", [](Release& r) { r.schema = 0; }, kBadVersion},
        {"negative schema", [](Release& r) { r.schema = -1; }, kBadVersion},
        {"unknown channel", [](Release& r) { r.channel = "nightly"; }, kBadVersion},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with(c.change), c.expected) << c.what;

    // The other side of the limits: the largest size itself, upper-case hex digits, and dots,
    // plus, minus and underscore in the name. The last case changes version and path together,
    // because the folder has to carry the full version with its pre-release and build parts.
    for (auto change : std::vector<std::function<void(Release&)>>{
             [](Release& r) { r.size = kMaxInstallerSize; },
             [](Release& r) { r.sha256 = std::string(32, 'F') + std::string(32, '0'); },
             [](Release& r) { r.file = "releases/1.3.0/Pelvaro-1.3.0+b_x.Setup.exe"; },
             [](Release& r) { r.channel = "preview"; },
             [](Release& r) { r.version = "1.3.0-rc.1+7", r.file = "releases/1.3.0-rc.1+7/a.exe"; },
         })
        EXPECT_EQ(with(change), "<no error>");
}

TEST(ReleaseTest, NotesAreOptionalAndWrittenWhole) {
    auto release = must(base::json::parse(
        R"({"version":"1.0.0","channel":"beta","date":"d","schema":2,"file":"releases/1.0.0/a.exe","size":5,)"
        R"("sha256":"x","notes":{"fixes":["ü"]}})"));
    Release read;
    // The digest is just \"x\" here and is still read: read_json looks at the shape,
    // validate_release at the content.
    ASSERT_OK(read_json(release, read));
    EXPECT_EQ(read.notes, (Notes{.fixes = {"ü"}}));
    // Keys of notes that were missing in the input are written as an empty text or empty lists.
    EXPECT_EQ(base::json::write_compact(write_json(read)),
              R"({"version":"1.0.0","channel":"beta","date":"d","schema":2,"file":"releases/1.0.0/a.exe","size":5,)"
              R"("sha256":"x","notes":{"summary":"","features":[],"changes":[],"fixes":["ü"],"knownIssues":[]}})");

    release.erase("notes");
    // Reads into the same object again, which still holds the fixes from before. The next check
    // shows that absent notes clear the old ones and do not leave them standing.
    ASSERT_OK(read_json(release, read));
    EXPECT_EQ(read.notes, Notes{});
    release.erase("sha256");
    EXPECT_EQ(error_text(read_json(release, read)), "Daten sind nicht lesbar: missing field `sha256`");
}

TEST(PublicKeyTest, ParsesOnlyAValidEd25519Key) {
    test::ManifestSigner signer;
    auto key = must(parse_public_key(" " + signer.public_key_text() + "\n"));
    EXPECT_EQ(key.bytes, signer.public_key().bytes);
    // Decoding and usability are separate steps: this key is accepted here and refused when a
    // manifest is verified with it.
    EXPECT_TRUE(parse_public_key(test::to_base64(kIdentity)).has_value()) << "small-order points decode";

    std::string text = signer.public_key_text();
    // The last character carries two bits past the 32 bytes; they must be zero.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 43 characters carry 258 bits for the 256 of a key, so in a valid text the last of them has
    // two zero bits at its end and an index divisible by 4. The next letter of the alphabet sets
    // one of these spare bits and leaves the 32 bytes unchanged; there is always a next one, as
    // index 63 is not divisible by 4.
    std::string trailing_bits = text.substr(0, 42) + alphabet[alphabet.find(text[42]) + 1] + "=";
    // A valid key with a byte beyond ASCII where '/' stands.
    std::string beyond_ascii = "5AMJmM/VrR\xbejwWn5VqoLnrhhm1mSvWEsKvQo68efjfA=";
    // The counterpart of beyond_ascii with the slash in place. It parses, so the refusal below is
    // due to that one byte.
    EXPECT_TRUE(parse_public_key("5AMJmM/VrR/jwWn5VqoLnrhhm1mSvWEsKvQo68efjfA=").has_value());
    for (std::string bad : {
             std::string(),
             text.substr(0, 43),                                          // padding missing
             text.substr(0, 43) + "==",                                   // too much padding
             test::to_base64(std::string(31, '\1')),                      // 31 bytes
             test::to_base64(std::string(33, '\1')),                      // 33 bytes
             std::string("AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="), // y = 2 is on no point
             std::string("7f///////////////////////////////////////38="), // y = p is not reduced
             std::string("AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA="), // x = 0 with the sign bit set
             text.substr(0, 20) + "-" + text.substr(21),                  // URL alphabet
             beyond_ascii,
             trailing_bits,
         })
        EXPECT_EQ(error_text(parse_public_key(bad)), "Ungültiger öffentlicher Schlüssel.") << bad;
}

TEST(UpdateUrlTest, JoinsBaseAndPath) {
    auto url = [](std::string base) {
        return update_url(UpdateConfig{.base_url = std::move(base)}, "manifests/x.json");
    };
    EXPECT_EQ(must(url("https://u.example")), "https://u.example/manifests/x.json");
    // Blanks around the base and all slashes at its end are removed before a single slash is put
    // in, so the address does not end up with a doubled one.
    EXPECT_EQ(must(url(" https://u.example/base// ")), "https://u.example/base/manifests/x.json");
    // A base of blanks counts as not configured and gives an error instead of an address without a
    // host.
    for (std::string empty : {"", "   ", "\t\n"})
        EXPECT_EQ(error_text(url(empty)), "Es ist noch kein Update-Server eingerichtet.");
}

std::vector<std::string> versions_of(const std::vector<Release>& releases) {
    std::vector<std::string> v;
    for (const auto& r : releases)
        v.push_back(r.version);
    return v;
}

Manifest listing(std::vector<std::string> versions) {
    std::vector<Release> releases;
    // Keeps the given order and does not check the versions, so tests can also list an unusable
    // one such as \"bad\".
    for (auto& v : versions)
        releases.push_back(valid_release(v));
    return test::manifest_of(std::move(releases));
}

TEST(ReleaseChoiceTest, NewestReleaseAbove) {
    // The beta is chosen over 0.12.1: a pre-release ranks below its own version 0.13.0 but above
    // all of 0.12.
    EXPECT_EQ(newest_release_above(listing({"0.11.0", "0.13.0-beta.1", "0.12.1"}), "0.12.0")->version, "0.13.0-beta.1");
    // The running version itself is not above, and 0.12.0-rc.1 ranks below 0.12.0.
    EXPECT_EQ(newest_release_above(listing({"0.12.0", "0.11.0", "0.12.0-rc.1"}), "0.12.0"), std::nullopt);
    // If the running version cannot be read there is nothing to compare with, so the result is
    // empty and not the newest entry.
    EXPECT_EQ(newest_release_above(listing({"0.13.0"}), "no version"), std::nullopt);
    // An unreadable entry in the list is passed over; it does not spoil the choice among the
    // others.
    EXPECT_EQ(newest_release_above(listing({"bad", "0.12.1"}), "0.12.0")->version, "0.12.1");

    Manifest twice = listing({"0.13.0", "0.13.0"});
    // The changed date is what tells two entries with the same version apart.
    twice.releases[1].date = "later";
    EXPECT_EQ(newest_release_above(twice, "0.12.0")->date, "later") << "of equal versions the later one wins";
}

TEST(ReleaseChoiceTest, PreviousRelease) {
    auto previous = [](std::vector<std::string> versions, std::optional<std::string_view> preferred) {
        // The running version is fixed at 0.12.0; the second argument of the lambda is the version
        // to prefer, if there is one.
        auto r = previous_release(listing(std::move(versions)), "0.12.0", preferred);
        return r ? r->version : "none";
    };
    // The preferred version wins although 0.11.9 is newer.
    EXPECT_EQ(previous({"0.11.0", "0.11.2", "0.11.9"}, "0.11.2"), "0.11.2");
    EXPECT_EQ(previous({"0.11.0", "0.11.9"}, "0.11.2"), "0.11.9") << "the preferred one is not listed";
    EXPECT_EQ(previous({"0.11.0", "0.13.0"}, "0.13.0"), "0.11.0") << "a preferred version above is ignored";
    EXPECT_EQ(previous({"0.11.0", "0.12.0"}, "0.12.0"), "0.11.0") << "the running version is no way back";
    // Without a preference the highest version below the running one is taken. The release
    // candidate of 0.12.0 lies below 0.12.0 and above 0.11.5.
    EXPECT_EQ(previous({"0.12.0-rc.1", "0.11.5"}, std::nullopt), "0.12.0-rc.1");
    EXPECT_EQ(previous({"0.12.0", "0.13.0"}, std::nullopt), "none");

    Manifest twice = listing({"0.11.0", "0.11.0"});
    twice.releases[1].date = "later";
    // The two ways of searching treat equal versions differently: looking for the highest keeps
    // the later entry, looking for the preferred one stops at the first.
    EXPECT_EQ(previous_release(twice, "0.12.0", std::nullopt)->date, "later");
    EXPECT_EQ(previous_release(twice, "0.12.0", "0.11.0")->date, "2026-12-20") << "the first listed preferred one";
    // \"0.12\" lacks its third part and is no valid version, so there is no way back to offer even
    // though older releases are listed.
    EXPECT_EQ(previous_release(twice, "0.12", std::nullopt), std::nullopt);
}

TEST(ManifestRecordTest, WritesEveryKeyInOrder) {
    // The largest unsigned 64-bit number. A detour through double would round it to ...616, so the
    // exact digits show that integers are written as integers.
    Manifest m = test::manifest_of({}, 18446744073709551615u);
    EXPECT_EQ(base::json::write_compact(write_json(m)),
              R"({"format":1,"channel":"stable","sequence":18446744073709551615,"createdAt":"2026-12-20T10:00:00Z",)"
              R"("releases":[]})");
    // Parsing keeps the order of the list, which matters because the choice between equal versions
    // depends on it.
    EXPECT_EQ(versions_of(must(parse_manifest(test::manifest_text(listing({"1.0.0", "0.9.0"})))).releases),
              (std::vector<std::string>{"1.0.0", "0.9.0"}));
}

} // namespace
} // namespace pelvaro::update
