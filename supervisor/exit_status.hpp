#pragma once

#include <cstdint>
#include <string>

namespace pelvaro::supervisor {

// How a process ended, for the log and the outcome: "exit code: 2", or for codes with bit 31 set
// (the exception codes of crashed programs) the hexadecimal form "exit code: 0xc0000005".
std::string exit_status_text(std::uint32_t code);

} // namespace pelvaro::supervisor
