#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "app/ports/app_handle.hpp"
#include "app/ports/self_info.hpp"
#include "app/ports/shell_builder.hpp"
#include "core/base/result.hpp"

namespace pelvaro::app {

using ContextFactory = std::function<Result<std::shared_ptr<const AppContext>>()>;

// Building the configuration walks deep structures; it gets a stack of its own this large.
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Reads the command line, assembles the shell, builds the configuration on a thread of its own
// and runs the shell. Returns the exit code when the shell returns or could not start.
int run_app(SelfInfo& self, ShellBuilder& builder, const ContextFactory& generate_context);

// How long the end waits for a benchmark run to notice it; a run sees it within one step.
inline constexpr std::chrono::seconds kExitWaitForRuns{5};

// Before the process ends: a benchmark run still going is thrown away and its thread waited for.
void end_app(AppHandle& handle);

// Runs f on a new thread with the given stack size and waits for it.
Result<std::shared_ptr<const AppContext>> run_with_stack(std::size_t stack_bytes, const ContextFactory& f);

} // namespace pelvaro::app
