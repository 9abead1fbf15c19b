/*
 * Stores profiles as JSON text in the profiles table and fills it with a starter set. A save goes
 * through settle_profile, which needs no storage, and then write_profile inside a write
 * transaction. Reading goes through load_locked; load_profiles remembers its result and
 * get_profile searches that list. Seeding takes the same two steps per profile, but puts the whole
 * set and its mark into one transaction.
 */
#include "core/engine/profile_store.hpp"

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/base/uuid.hpp"

namespace pelvaro::engine {
namespace {

// Equal positions are settled by rowid. One row that does not parse fails the whole load, so
// callers get the full list or an error.
Result<std::vector<Profile>> load_locked(store::Database::Lock& lock) {
    auto stmt = TRY(lock->prepare("SELECT data FROM profiles ORDER BY position, rowid"));
    std::vector<Profile> profiles;
    while (TRY(stmt.step()))
        profiles.push_back(TRY(profile_from_text(TRY(stmt.column_text(0)))));
    return profiles;
}

// Trims, validates and settles the consent; touches no storage.
Result<Profile> settle_profile(Profile profile, bool consent) {
    // Trimmed before validation and before the name check in write_profile, so both judge the name
    // as it will be stored.
    profile.name = std::string(base::trim(profile.name));
    TRY(validate_profile(profile));

    if (profile.auto_mode != AutoMode::auto_) {
        profile.auto_consent.reset();
    } else if (consent) {
        // Binds the consent to the measures, programs and restore flags as they are now. The id
        // and times that write_profile adds later are not part of the fingerprint.
        profile.auto_consent = compute_fingerprint(profile);
    } else if (!auto_consent_valid(profile)) {
        // Without fresh consent the one already in the profile must still hold; otherwise the save
        // is refused.
        return base::fail(
            base::message_error("Die direkte automatische Aktivierung muss für diesen Profilstand bestätigt werden."));
    }
    return profile;
}

// The name check and the write. The caller holds a write transaction, so that no store of
// another thread or process comes between them with the same name.
Result<Profile> write_profile(store::Database::Lock& lock, const base::Clock& clock, Profile profile) {
    // Names that differ just in case collide. The profile's own row is passed over by id, so a
    // save may change „gaming“ to „Gaming“.
    auto lower = base::to_lower(profile.name);
    for (const auto& stored : TRY(load_locked(lock)))
        if (stored.id != profile.id && base::to_lower(stored.name) == lower)
            return base::fail(base::message_error(fmt::format("Ein Profil namens „{}“ gibt es schon.", profile.name)));

    // Set before the id branch, because a new profile copies it into created_at.
    profile.updated_at = base::now_rfc3339(clock);
    if (profile.id.empty()) {
        profile.id = base::new_uuid_v4();
        profile.created_at = profile.updated_at;
    }
    // A new row goes to the end: in an empty table COALESCE turns NULL into 0 and the position
    // becomes 1, after a highest position of 5 it becomes 6. A known id gets new data and keeps
    // its position.
    auto stmt =
        TRY(lock->prepare("INSERT INTO profiles(id,position,data) VALUES(?1,(SELECT COALESCE(MAX(position),0)+1 "
                          "FROM profiles),?2)\n         ON CONFLICT(id) DO UPDATE SET data=?2"));
    TRY(stmt.bind(1, std::string_view(profile.id)));
    // Made after id and times are set, since load_locked reads back nothing but this text.
    auto text = profile_text(profile);
    TRY(stmt.bind(2, std::string_view(text)));
    TRY(stmt.run());
    return profile;
}

Result<bool> is_seeded(store::Database::Lock& lock) {
    auto stmt = TRY(lock->prepare("SELECT 1 FROM settings WHERE key='seeded'"));
    return TRY(stmt.step());
}

Result<void> mark_seeded(store::Database::Lock& lock) {
    auto stmt =
        TRY(lock->prepare("INSERT INTO settings VALUES('seeded','1') ON CONFLICT(key) DO UPDATE SET value='1'"));
    return stmt.run();
}

struct DefaultProfile {
    std::string_view name, description, icon, color, kind;
    std::int32_t priority;
    std::vector<Game> games;
    std::vector<std::string_view> measures;
    std::vector<ProgramRule> programs;
};

// write_profile appends, so this order becomes the list order: positions 1 to 5 in an empty table.
// Two names equal in lower case would make the second write fail and stop the seeding.
std::vector<DefaultProfile> default_profiles() {
    using B = Behavior;
    return {
        {"Rainbow Six Siege",
         "Schließt stats.cc, Brave, Claude und WSL. Medal bleibt für Clips offen.",
         "crosshair",
         "#8B5CF6",
         "gaming",
         10,
         {{"Rainbow Six Siege", "RainbowSix.exe"}},
         {"power.plan", "win.gamemode"},
         {
             {"stats.cc", "stats.cc.exe", std::nullopt, B::close},
             {"Brave", "brave.exe", std::nullopt, B::close},
             {"Claude", "claude.exe", "WindowsApps\\Claude_", B::close},
             {"WSL", "wsl", std::nullopt, B::close},
             {"Medal", "Medal.exe", std::nullopt, B::keep},
             {"Ubisoft Connect", "upc.exe", std::nullopt, B::keep},
             {"Steam", "steam.exe", std::nullopt, B::keep},
             {"Discord", "Discord.exe", std::nullopt, B::optional},
             {"OBS Studio", "obs64.exe", std::nullopt, B::optional},
         }},
        {"Allgemeines Gaming",
         "Sanfte Einstellungen für jedes Spiel.",
         "gamepad",
         "#A78BFA",
         "gaming",
         0,
         {},
         {"win.gamemode", "gaming.windowed"},
         {}},
        {"Maximale Performance",
         "Energieplan Höchstleistung, keine Hintergrundaufnahme.",
         "bolt",
         "#F59E0B",
         "performance",
         0,
         {},
         {"power.plan", "cpu.minstate", "win.gamemode", "win.transparency", "rec.background"},
         {}},
        {"Streaming",
         "OBS wird gestartet, Discord bleibt offen.",
         "broadcast",
         "#EC4899",
         "streaming",
         0,
         {},
         {"win.gamemode"},
         {{"OBS Studio", "obs64.exe", std::nullopt, B::start}, {"Discord", "Discord.exe", std::nullopt, B::keep}}},
        {"Desktop", "Normalbetrieb ohne Änderungen.", "desktop", "#64748B", "desktop", 0, {}, {}, {}},
    };
}

} // namespace

// The id stays empty, which marks the profile as new for write_profile, and auto_mode stays at
// ask, so storing it needs no consent.
Profile new_default_profile(std::string_view name, std::string_view description, std::string_view icon,
                            std::string_view color, std::string_view kind) {
    Profile p;
    p.name = std::string(name);
    p.description = std::string(description);
    p.icon = std::string(icon);
    p.color = std::string(color);
    p.kind = std::string(kind);
    return p;
}

Result<Profile> store_profile(store::Database& db, Profile profile, bool consent) {
    profile = TRY(settle_profile(std::move(profile), consent));
    auto lock = db.lock();
    // Takes SQLite's write lock now, before write_profile reads the names. Declared after the
    // lock, the transaction also ends before the lock is released.
    auto transaction = TRY(store::sqlite::Transaction::begin_immediate(lock.connection()));
    profile = TRY(write_profile(lock, db.clock(), std::move(profile)));
    TRY(transaction.commit());
    return profile;
}

Result<std::vector<Profile>> load_profiles(store::Database& db) {
    auto lock = db.lock();
    // Every tick of the loop reads them: parsed again only after a change.
    return lock.remembered<std::vector<Profile>>("profiles", load_locked);
}

Result<Profile> get_profile(store::Database& db, std::string_view id) {
    for (auto& profile : TRY(load_profiles(db)))
        if (profile.id == id)
            return std::move(profile);
    return base::fail(base::message_error("Das Profil wurde nicht gefunden."));
}

// Sessions of the profile stay, so the restore code must cope with a profile that is gone. An
// unknown id matches no row and is no error.
Result<void> remove_profile(store::Database& db, std::string_view id) {
    auto lock = db.lock();
    for (const char* sql : {"DELETE FROM profiles WHERE id=?1", "DELETE FROM prompts WHERE profile_id=?1"}) {
        auto stmt = TRY(lock->prepare(sql));
        TRY(stmt.bind(1, id));
        TRY(stmt.run());
    }
    return {};
}

Result<void> seed_default_profiles(store::Database& db) {
    // One transaction from the look at "seeded" to setting it: a second process that starts
    // at the same moment waits, then finds the set complete.
    auto lock = db.lock();
    auto transaction = TRY(store::sqlite::Transaction::begin_immediate(lock.connection()));
    // Once the mark is set nothing is added, so a default the user has deleted does not come back.
    if (TRY(is_seeded(lock)))
        return transaction.commit();
    // A default whose name is taken already (an interrupted seeding, or the user's own profile)
    // is left out, so that a half-seeded database completes the set instead of failing every start.
    auto stored = TRY(load_locked(lock));
    for (const auto& d : default_profiles()) {
        auto lower = base::to_lower(d.name);
        if (std::ranges::any_of(stored, [&](const Profile& p) { return base::to_lower(p.name) == lower; }))
            continue;
        auto profile = new_default_profile(d.name, d.description, d.icon, d.color, d.kind);
        profile.priority = d.priority;
        profile.games = d.games;
        for (auto id : d.measures)
            profile.measures.push_back(MeasureRef{std::string(id), true});
        profile.programs = d.programs;
        auto written = settle_profile(std::move(profile), false);
        if (written)
            written = write_profile(lock, db.clock(), std::move(*written));
        if (!written) {
            // the defaults stored before it stay, "seeded" stays unset
            (void)transaction.commit();
            return base::fail(std::move(written).error());
        }
    }
    // Set in the same transaction as the profiles, so set and mark are committed together.
    TRY(mark_seeded(lock));
    return transaction.commit();
}

} // namespace pelvaro::engine
