// Prints the command table as JSON, [{"name": ..., "keys": [...]}, ...], for the check against
// the frontend's api.
#include <fmt/core.h>

#include "app/ipc/command_table.hpp"

int main() {
    fmt::print("[");
    for (std::size_t i = 0; i < pelvaro::app::kCommandCount; ++i) {
        const auto& def = pelvaro::app::kCommandTable[i];
        fmt::print("{}{{\"name\":\"{}\",\"keys\":[", i == 0 ? "" : ",", def.name);
        const auto args = def.args();
        for (std::size_t k = 0; k < args.size(); ++k)
            fmt::print("{}\"{}\"", k == 0 ? "" : ",", args[k].key);
        fmt::print("]}}");
    }
    fmt::print("]\n");
}
