/*
 * Assembles the shell, builds its configuration and runs it until it ends, turning the outcome
 * into an exit code. The callbacks given to the builder connect setup, command calls and the exit
 * to the rest of the program, so they are registered before run. The configuration comes from
 * run_with_stack, which moves the factory's work to a thread with a larger stack and waits for it.
 */
#include "app/compose/run_app.hpp"

#include <pthread.h>

#include <cstring>
#include <fmt/format.h>
#include <optional>

#include "app/bench/benchmark_runner.hpp"
#include "app/compose/command_bodies.hpp"
#include "app/compose/setup.hpp"
#include "app/state/arguments.hpp"
#include "app/state/data_dir.hpp"
#include "app/state/start_error.hpp"

namespace pelvaro::app {

namespace {

// Passes the factory in and the result out of the thread. The result is optional because it stays
// empty until run_context_job has filled it.
struct ContextJob {
    const ContextFactory* factory;
    std::optional<Result<std::shared_ptr<const AppContext>>> result;
};

void* run_context_job(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    job->result.emplace((*job->factory)());
    return nullptr;
}

} // namespace

void end_app(AppHandle& handle) {
    // Without a state there are no runs to end, for example when the shell stops before setup.
    if (auto app = handle.state())
        end_runs_for_exit(*app, kExitWaitForRuns);
}

Result<std::shared_ptr<const AppContext>> run_with_stack(std::size_t stack_bytes, const ContextFactory& f) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return base::fail(base::io_error_from_errno(rc));
    ContextJob job{&f, std::nullopt};
    pthread_t thread;
    // pthread functions return their error number instead of setting errno, so rc is kept. A
    // refused stack size skips the creation and is reported below.
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc == 0)
        rc = pthread_create(&thread, &attr, run_context_job, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return base::fail(base::io_error_from_errno(rc));
    // The thread works on job, which lives in this function's frame, so the function must not
    // return before the join. Afterwards the result is filled.
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

int run_app(SelfInfo& self, ShellBuilder& builder, const ContextFactory& generate_context) {
    auto token = update_token(self.arguments());

    if (wants_single_instance(self))
        builder.add_single_instance(on_second_instance);
    builder.add_file_dialogs();
    builder.add_global_shortcuts();
    builder.add_notifications();
    builder.add_window_state(WindowStateOptions{.denied_labels = {"prompt", "overlay"}});
    builder.add_login_autostart({std::string(kAutostartArgument)});
    // The token is copied into the callback, which runs later, once the shell sets itself up.
    builder.on_setup([token](AppHandle& handle) { setup_app(token, handle); });
    builder.on_ipc(
        [](IpcCall call, AppHandle& handle) { handle_ipc_call(std::move(call), handle, builtin_command_bodies()); });
    builder.on_exit(end_app);

    auto context = run_with_stack(kContextStackBytes, generate_context);
    // A failed configuration ends before the shell runs, so the message goes to the error stream.
    if (!context) {
        fmt::print(stderr, "Pelvaro: Die Konfiguration konnte nicht erstellt werden: {}\n",
                   base::format_core_error(context.error()));
        return kExitFatal;
    }

    if (auto ran = builder.run(std::move(*context)); !ran) {
        builder.show_start_error(format_start_error(ran.error()));
        return kExitStartFailed;
    }
    return kExitNormal;
}

} // namespace pelvaro::app
