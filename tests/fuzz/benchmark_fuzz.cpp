// A stored benchmark's data text from any bytes: a record that reads is written as a text that
// reads to the same record, and writing that again gives the same text.

#include "core/bench/benchmark.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto benchmark = bench::read_benchmark(fuzz::as_text(data, size));
    if (!benchmark) {
        require(benchmark.error().kind() == base::CoreErrorKind::json, "a data text fails with another kind");
        fuzz::require_readable(benchmark.error());
        return 0;
    }
    auto text = bench::write_benchmark(*benchmark);
    auto again = bench::read_benchmark(text);
    require(again.has_value(), "a written benchmark does not read back");
    require(*again == *benchmark, "a written benchmark reads back as another");
    require(bench::write_benchmark(*again) == text, "writing again changes the text");
    return 0;
}
