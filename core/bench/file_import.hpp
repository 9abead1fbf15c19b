#pragma once

// Turns a file made elsewhere into a benchmark: a frame-time table (CSV) or a Rainbow Six Siege
// report (".ini"). The benchmark is not stored.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/bench/benchmark.hpp"

namespace pelvaro::bench {

inline constexpr std::uint64_t kImportLimitBytes = 200ull << 20;

struct ImportedFile {
    Benchmark benchmark;
    std::vector<double> frames; // milliseconds, file order; empty for a game report
};

// createdAt is the file's last-write time, so an unchanged file imported twice gives the same
// record apart from its id.
Result<ImportedFile> import_benchmark_file(const std::filesystem::path& path);

// Whether the bytes are well-formed UTF-8 (what decoding leaves unchanged).
bool is_utf8(std::string_view bytes);

} // namespace pelvaro::bench
