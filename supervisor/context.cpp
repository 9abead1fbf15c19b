#include "supervisor/context.hpp"

namespace pelvaro::supervisor {

platform::Machine* default_machine() {
    try {
        return &platform::machine();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace pelvaro::supervisor
