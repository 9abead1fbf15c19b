#pragma once

#include <string>
#include <vector>

#include "pelvaro/platform/processes.hpp"

namespace pelvaro::test {

struct ProgramRun {
    int exit_code = -1; // -1 when a signal ended it or it could not start
    std::string out;
    std::string err;
};

// Runs a program with an argument vector (no shell) and collects what it prints.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments) {
    auto run = platform::run_captured(program, arguments);
    if (!run)
        return {};
    return {run->exit_code, std::move(run->out), std::move(run->err)};
}

} // namespace pelvaro::test
