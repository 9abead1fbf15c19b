// The frame-time table reader on any text: it keeps only frame times between 0 and 10000 ms, fails
// only with its two texts, and a byte-order mark with CR LF line ends reads like the plain text.
// The import's own UTF-8 check agrees with the decoder on the same bytes.

#include <string>

#include "core/base/text.hpp"
#include "core/bench/file_import.hpp"
#include "core/bench/frame_table.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::as_text(data, size);
    const bool valid = base::is_valid_utf8(bytes);
    require(bench::is_utf8(bytes) == valid, "the UTF-8 check disagrees with the decoder");

    const std::string text = valid ? std::string(bytes) : base::utf8_lossy(bytes);
    auto table = bench::parse_frametime_csv(text);
    if (!table) {
        const auto message = base::format_core_error(table.error());
        require(message == "Die Datei enthält keine Frametime-Spalte." ||
                    message == "Die Datei enthält keine gültigen Frames.",
                "a failure with another text");
    } else {
        require(!table->frames.empty(), "a table without frames was read");
        for (double frame : table->frames)
            require(frame > 0 && frame < 10000, "a frame time out of range was kept");
        require(base::is_valid_utf8(table->application), "the application is not UTF-8");
    }

    if (text.find('\r') != text.npos || text.starts_with("\xEF\xBB\xBF"))
        return 0;
    std::string windows = "\xEF\xBB\xBF";
    for (char c : text)
        windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto again = bench::parse_frametime_csv(windows);
    require(again.has_value() == table.has_value(), "CR LF or the mark change whether the table reads");
    if (table)
        require(again->frames == table->frames && again->application == table->application,
                "CR LF or the mark change what the table reads");
    else
        require(base::format_core_error(again.error()) == base::format_core_error(table.error()),
                "CR LF or the mark change the failure");
    return 0;
}
