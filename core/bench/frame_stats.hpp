#pragma once

#include <span>

#include "core/bench/benchmark.hpp"

namespace pelvaro::bench {

// The figures of one measurement's frame times (milliseconds, recording order). Values that are
// not finite or not above zero are left out; none left fails with
// "Es wurden keine Frames aufgezeichnet.".
Result<Stats> frame_stats(std::span<const double> frame_times);

} // namespace pelvaro::bench
