/*
 * Opens the platform's machine on request and returns its address, or null.
 */
#include "supervisor/context.hpp"

namespace pelvaro::supervisor {

platform::Machine* default_machine() {
    if (!platform::open_machine())
        return nullptr;
    return &platform::machine();
}

} // namespace pelvaro::supervisor
