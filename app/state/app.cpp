/*
 * Assembles the App from its parts, returning the first error met, so callers get either a
 * complete state or none. The data folder is decided early because both the database and the
 * update outcome are looked up under it. The database has to be open before profiles are seeded
 * into it and program places are read from it.
 */
#include "app/state/app.hpp"

#include "app/state/data_dir.hpp"
#include "core/engine/profile_store.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::app {

Result<std::unique_ptr<App>> build_app_state(SelfInfo& self, const base::Clock& clock) {
    // Everything below and every thread after it asks the machine; it must be there first.
    if (auto opened = platform::open_machine(); !opened)
        return base::fail(base::message_error(opened.error()));
    auto data_dir = decide_data_dir(self);
    auto db = TRY(store::open_database(data_dir / kDatabaseFile, clock));
    TRY(engine::seed_default_profiles(*db));
    auto install_dir = TRY(self.program_path()).parent_path();
    auto places = TRY(engine::load_program_places(*db));
    auto engine = engine::new_engine((install_dir / kHelperProgram).string(), std::move(places));
    // Reached only after the last step that can return an error, so a failed start ends before
    // this call.
    auto outcome = update::take_outcome(data_dir / kUpdatesFolder);
    return std::make_unique<App>(std::move(db), std::move(engine), std::move(data_dir), std::move(install_dir),
                                 std::move(outcome));
}

} // namespace pelvaro::app
