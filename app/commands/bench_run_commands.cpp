/*
 * Connects the window's commands to the benchmark run: starting passes the arguments on to
 * start_benchmark, while stopping and asking for the status go through the shared bench_run.
 */
#include "app/commands/bench_run_commands.hpp"

#include "app/bench/benchmark_start.hpp"
#include "app/state/app.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

Result<Value> bench_start(CommandInputs& in) {
    TRY(start_benchmark(in.handle(), in.arg<std::string>("exe"), in.arg<std::string>("game"),
                        in.arg<std::string>("source"), in.arg<std::uint32_t>("seconds"),
                        in.arg<std::uint32_t>("delay")));
    return Value(nullptr);
}

// The run's thread sees the flag within one step; nothing is waited for here.
Result<Value> bench_stop(CommandInputs& in) {
    const bool discard = in.arg<bool>("discard");
    // Without a run this does nothing and still succeeds. Discarding throws the run away; a plain
    // stop ends the delay or the recording early.
    in.app().bench_run.with([&](BenchRun& run) {
        if (run)
            (discard ? run->discard : run->stop)->store(true);
    });
    return Value(nullptr);
}

Result<Value> bench_status(CommandInputs& in) {
    auto run = in.app().bench_run.get();
    // An idle state is answered with null, not with an error.
    return run ? write_json(run->status) : Value(nullptr);
}

} // namespace

void add_bench_run_commands(CommandBodies& bodies) {
    bodies.set("bench_start", bench_start).set("bench_stop", bench_stop).set("bench_status", bench_status);
}

} // namespace pelvaro::app
