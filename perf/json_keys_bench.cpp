// Reading objects with very many keys, as a hostile share file would hold them, against reading an
// array of numbers of the same size: the duplicate check and the insert must not make it quadratic.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "core/base/json.hpp"

namespace {

using namespace pelvaro;

constexpr std::size_t kShareFileBytes = 1048576;

// Pads with blanks, so both texts of a pair have exactly the same size.
std::string padded(std::string text, std::size_t size) {
    if (text.size() < size)
        text.append(size - text.size(), ' ');
    return text;
}

// 130,000 keys of three letters: `"abc":0,` is eight bytes, about 1 MiB in all.
std::string short_keys_object() {
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text = "{";
    for (std::size_t i = 0; i < 130000; ++i) {
        text += '"';
        text += letters[i % letters.size()];
        text += letters[i / letters.size() % letters.size()];
        text += letters[i / letters.size() / letters.size()];
        text += "\":0,";
    }
    text.back() = '}';
    return padded(std::move(text), kShareFileBytes);
}

std::string fifty_thousand_keys_object() {
    std::string text = "{";
    for (std::size_t i = 0; i < 50000; ++i)
        text += "\"key" + std::to_string(100000 + i) + "\":" + std::to_string(i) + ",";
    text.back() = '}';
    return text;
}

std::string numbers_array(std::size_t size) {
    std::string text = "[";
    while (text.size() + 8 < size)
        text += "1234567,";
    text.back() = ']';
    return padded(std::move(text), size);
}

void read(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto value = base::json::parse(text);
        if (!value) {
            state.SkipWithError("not read");
            return;
        }
        benchmark::DoNotOptimize(value);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ShortKeysObject(benchmark::State& state) {
    read(state, short_keys_object());
}
void BM_ShortKeysArray(benchmark::State& state) {
    read(state, numbers_array(short_keys_object().size()));
}
void BM_FiftyThousandKeysObject(benchmark::State& state) {
    read(state, fifty_thousand_keys_object());
}
void BM_FiftyThousandKeysArray(benchmark::State& state) {
    read(state, numbers_array(fifty_thousand_keys_object().size()));
}

BENCHMARK(BM_ShortKeysObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortKeysArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftyThousandKeysObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftyThousandKeysArray)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
