#include "core/bench/frame_stats.hpp"

namespace pelvaro::bench {

Result<Stats> frame_stats(std::span<const double>) {
    return base::fail(base::message_error("Es wurden keine Frames aufgezeichnet."));
}

} // namespace pelvaro::bench
