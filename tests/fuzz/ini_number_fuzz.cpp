// The report reader's number lookup on any text: a value it gives is finite and above 0, CR LF
// line ends change nothing, and a usable first line always wins.

#include <cmath>
#include <string>

#include "core/base/text.hpp"
#include "core/bench/frame_table.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = base::utf8_lossy(fuzz::as_text(data, size));
    for (const char* key : {"Fps", "LowestFps", "RawFrameCounts", ""}) {
        auto value = bench::ini_number(text, key);
        if (value)
            require(std::isfinite(*value) && *value > 0, "an unusable number was given");

        std::string windows;
        for (char c : text)
            windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
        require(bench::ini_number(windows, key) == value, "CR LF line ends change the number");

        require(bench::ini_number(std::string(key) + "=12.5\n" + text, key) == 12.5, "a usable first line lost");
    }
    return 0;
}
