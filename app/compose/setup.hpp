#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"

namespace pelvaro::app {

// Starts the automation loop for the rest of the process; tests of the start-up hand in their own.
using LoopStarter = std::function<Result<void>(AppHandle& handle)>;
Result<void> start_loop_thread(AppHandle& handle);

// The start-up step, run once on the main thread when the shell is ready. It ends the process
// when it cannot go on: code 4 when App cannot be built while an update token was given, the
// start-error box (code 1) without one, code 101 when a later step fails.
void setup_app(const std::optional<std::string>& token, AppHandle& handle,
               const LoopStarter& start_loop = start_loop_thread);

// Everything after App is built, up to the automation loop; its error ends the start with 101.
Result<void> start_app(const std::optional<std::string>& token, AppHandle& handle, std::shared_ptr<App> app,
                       const LoopStarter& start_loop = start_loop_thread);

// The running instance, when the program is started again; the new command line has no effect.
void on_second_instance(AppHandle& handle, const std::vector<std::string>& arguments, const std::filesystem::path& cwd);

} // namespace pelvaro::app
