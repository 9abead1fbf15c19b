#pragma once

// Frame-time tables (CSV files as capture tools write them) and INI-style game reports, read from
// text. No file access here: the import and the runner hand in the text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::bench {

// The frame times of one program's swap chain, in file order.
struct FrameStream {
    std::string application;
    std::string swap_chain;
    std::vector<double> frames; // milliseconds
};

// What a table yields: the busiest stream's frame times and its application ("" when the table
// names none).
struct FrameTable {
    std::vector<double> frames; // milliseconds, file order
    std::string application;
};

// The frame-time column of the busiest stream. Rows that do not give a frame time between 0 and
// 10000 ms (both excluded) are skipped silently.
base::Result<FrameTable> parse_frametime_csv(std::string_view text);

// The stream with the most frame times; among equals the one that came first. No streams: empty.
FrameTable largest_frame_stream(std::vector<FrameStream> streams);

// The number after "key=" on the first such line whose value parses; none when that number is not
// finite and greater than 0, or when no line has one.
std::optional<double> ini_number(std::string_view text, std::string_view key);

// A number as the tables and reports write it: optional sign, digits, decimal point, exponent,
// "inf" or "NaN"; nothing around it. A number too large or too small for 64 bits is infinite or 0.
std::optional<double> parse_float(std::string_view text);

} // namespace pelvaro::bench
