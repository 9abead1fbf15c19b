/*
 * Turns a process exit code into text, in hexadecimal when bit 31 is set.
 */
#include "supervisor/exit_status.hpp"

#include <fmt/format.h>

namespace pelvaro::supervisor {

std::string exit_status_text(std::uint32_t code) {
    if (code & 0x80000000u)
        return fmt::format("exit code: {:#x}", code);
    return fmt::format("exit code: {}", code);
}

} // namespace pelvaro::supervisor
