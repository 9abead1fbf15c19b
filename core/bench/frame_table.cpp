#include "core/bench/frame_table.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/base/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelvaro::bench {
namespace {

constexpr double kMaxFrameTime = 10000;

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Trims Unicode white space; only an end that is not ASCII takes the slow way.
std::string_view trim_white(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    if (!text.empty() &&
        (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80))
        return base::trim(text);
    return text;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Lower-casing a line and then looking for these ASCII words gives the same answer as comparing
// ASCII-folded: no other character lower-cases to one of their letters alone.
bool equal_folded(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower_word[i])
            return false;
    return true;
}

bool contains_folded(std::string_view text, std::string_view lower_word) {
    if (text.size() < lower_word.size())
        return false;
    for (std::size_t i = 0; i + lower_word.size() <= text.size(); ++i)
        if (ascii_lower(text[i]) == lower_word[0] && equal_folded(text.substr(i, lower_word.size()), lower_word))
            return true;
    return false;
}

// Calls f(line) for each line: split at "\n", one "\r" before it dropped, a last line without "\n"
// included. f returns false to stop.
template <class F> void for_each_line(std::string_view text, F&& f) {
    std::size_t at = 0;
    while (at < text.size()) {
        const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
        std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
        std::string_view line = text.substr(at, end - at);
        if (found && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!f(line, found ? end + 1 : text.size()))
            return;
        at = found ? end + 1 : text.size();
    }
}

// A column name as it is compared: trimmed, without the double quotes some tools put round it.
std::string_view bare_name(std::string_view piece) {
    std::string_view name = trim_white(piece);
    while (!name.empty() && name.front() == '"')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == '"')
        name.remove_suffix(1);
    return name;
}

// A header whose names are quoted counts as well, so that a table with a quoted "FrameTime" is
// read like one with a quoted "MsBetweenPresents".
bool is_header_line(std::string_view line) {
    if (contains_folded(line, "msbetweenpresents"))
        return true;
    std::size_t at = 0;
    while (true) {
        std::size_t next = line.find_first_of(",;", at);
        std::string_view piece = line.substr(at, next == line.npos ? line.npos : next - at);
        if (equal_folded(bare_name(piece), "frametime"))
            return true;
        if (next == line.npos)
            return false;
        at = next + 1;
    }
}

std::vector<std::string> column_names(std::string_view header, char delimiter) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (true) {
        std::size_t next = header.find(delimiter, at);
        names.push_back(base::to_lower(bare_name(header.substr(at, next == header.npos ? header.npos : next - at))));
        if (next == header.npos)
            return names;
        at = next + 1;
    }
}

std::optional<std::size_t> column_of(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    return std::nullopt;
}

// Which stream a row belongs to; the texts point into the table's text.
struct StreamKey {
    std::string_view application;
    std::string_view swap_chain;
    bool operator==(const StreamKey&) const = default;
};

struct StreamKeyHash {
    std::size_t operator()(const StreamKey& key) const {
        std::size_t a = std::hash<std::string_view>{}(key.application);
        std::size_t b = std::hash<std::string_view>{}(key.swap_chain);
        return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
};

// The ends of fields and lines (each delimiter and "\n") in order, found sixteen bytes at a time.
class FieldEnds {
public:
    FieldEnds(const char* end, char delimiter) : end_(end), delimiter_(delimiter) {}

    // The next call gives the first end at or after p.
    void start_at(const char* p) {
        block_ = p;
        mask_ = block_mask(p);
    }

    // The next end; the end of the text when there is none.
    const char* next() {
        while (mask_ == 0) {
            if (end_ - block_ <= 16)
                return end_;
            block_ += 16;
            mask_ = block_mask(block_);
        }
        const char* at = block_ + std::countr_zero(mask_);
        mask_ &= mask_ - 1;
        return at;
    }

private:
    std::uint32_t block_mask(const char* p) const {
#if defined(__SSE2__)
        if (end_ - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(delimiter_)),
                                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
            return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
        }
#endif
        std::uint32_t mask = 0;
        const std::ptrdiff_t n = std::min<std::ptrdiff_t>(16, end_ - p);
        for (std::ptrdiff_t i = 0; i < n; ++i)
            if (p[i] == delimiter_ || p[i] == '\n')
                mask |= 1u << i;
        return mask;
    }

    const char* block_ = nullptr;
    const char* const end_;
    std::uint32_t mask_ = 0;
    const char delimiter_;
};

// The frame time of one field; with ";" between fields a decimal comma is a point.
std::optional<double> frame_time_of(std::string_view field, bool decimal_comma, std::string& scratch) {
    if (decimal_comma && field.find(',') != field.npos) {
        scratch.assign(field);
        for (char& c : scratch)
            if (c == ',')
                c = '.';
        field = scratch;
    }
    auto value = parse_float(field);
    if (!value || !(*value > 0 && *value < kMaxFrameTime))
        return std::nullopt;
    return value;
}

// Digits with at most one point and at most 15 digits, as frame times are written: the digits as
// an integer and a power of ten are both exact, so one division rounds correctly.
std::optional<double> plain_decimal(const char* begin, const char* end) {
    static constexpr double kPowers[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                         1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    std::uint64_t digits = 0;
    int count = 0;
    int decimals = -1;
    for (const char* p = begin; p != end; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = digits * 10 + static_cast<unsigned>(*p - '0');
            if (++count > 15)
                return std::nullopt;
            if (decimals >= 0)
                ++decimals;
        } else if (*p == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return std::nullopt;
        }
    }
    if (count == 0)
        return std::nullopt;
    return static_cast<double>(digits) / kPowers[decimals < 0 ? 0 : decimals];
}

} // namespace

std::optional<double> parse_float(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '+' || *begin == '-'))
            return std::nullopt;
    }
    if (begin == end)
        return std::nullopt;
    // from_chars also takes "nan(...)", which is no number here
    const char* word = begin + (*begin == '-' ? 1 : 0);
    if (word != end && (*word == 'n' || *word == 'N') && end - word != 3)
        return std::nullopt;
    if (auto simple = plain_decimal(begin, end))
        return simple;
    double value = 0;
    auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (stop != end)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // beyond the range: a negative exponent or no digit before the point makes it tiny
        std::string_view digits(word, static_cast<std::size_t>(end - word));
        std::size_t exponent = digits.find_first_of("eE");
        bool tiny = exponent != digits.npos ? exponent + 1 < digits.size() && digits[exponent + 1] == '-'
                                            : digits.find_first_of("123456789") > digits.find('.');
        double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return *begin == '-' ? -magnitude : magnitude;
    }
    if (error != std::errc{})
        return std::nullopt;
    return value;
}

std::optional<double> ini_number(std::string_view text, std::string_view key) {
    std::optional<double> result;
    for_each_line(text, [&](std::string_view line, std::size_t) {
        line = trim_white(line);
        if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=')
            return true;
        auto value = parse_float(trim_white(line.substr(key.size() + 1)));
        if (!value)
            return true;
        if (std::isfinite(*value) && *value > 0)
            result = *value;
        return false;
    });
    return result;
}

FrameTable largest_frame_stream(std::vector<FrameStream> streams) {
    FrameStream* best = nullptr;
    for (auto& stream : streams)
        if (!best || stream.frames.size() > best->frames.size())
            best = &stream;
    if (!best)
        return {};
    return FrameTable{std::move(best->frames), std::move(best->application)};
}

base::Result<FrameTable> parse_frametime_csv(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);

    std::string_view header;
    std::size_t body = text.npos;
    for_each_line(text, [&](std::string_view line, std::size_t next) {
        if (!is_header_line(line))
            return true;
        header = line;
        body = next;
        return false;
    });
    if (body == text.npos)
        return base::fail(base::message_error("Die Datei enthält keine Frametime-Spalte."));

    auto semicolons = std::count(header.begin(), header.end(), ';');
    auto commas = std::count(header.begin(), header.end(), ',');
    const char delimiter = semicolons > commas ? ';' : ',';
    const auto names = column_names(header, delimiter);
    auto frame_column = column_of(names, "frametime");
    if (!frame_column)
        frame_column = column_of(names, "msbetweenpresents");
    if (!frame_column)
        return base::fail(base::message_error("Die Datei enthält keine Frametime-Spalte."));
    const std::size_t frame_at = *frame_column;
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const std::size_t app_at = column_of(names, "application").value_or(kNone);
    const std::size_t chain_at = column_of(names, "swapchainaddress").value_or(kNone);
    std::size_t last_wanted = frame_at;
    if (app_at != kNone)
        last_wanted = std::max(last_wanted, app_at);
    if (chain_at != kNone)
        last_wanted = std::max(last_wanted, chain_at);

    std::vector<FrameStream> streams;
    std::unordered_map<StreamKey, std::size_t, StreamKeyHash> stream_of;
    // rows of one stream tend to follow one another
    StreamKey last_key;
    std::size_t last_stream = kNone;
    std::string scratch;

    // One pass over the rows: the field ends are found sixteen bytes at a time up to the last
    // wanted column, the rest of the line is skipped in one search for its end.
    const char* p = text.data() + body;
    const char* const end = text.data() + text.size();
    FieldEnds ends(end, delimiter);
    ends.start_at(p);
    while (p < end) {
        std::string_view frame_field, app_field, chain_field;
        bool has_frame_field = false;
        std::size_t column = 0;
        const char* field = p;
        const char* line_end;
        while (true) {
            const char* q = ends.next();
            const bool last_of_line = q == end || *q == '\n';
            std::size_t length = static_cast<std::size_t>(q - field);
            if (last_of_line && q != end && length > 0 && field[length - 1] == '\r')
                --length;
            if (column == frame_at) {
                frame_field = {field, length};
                has_frame_field = true;
            }
            if (column == app_at)
                app_field = {field, length};
            if (column == chain_at)
                chain_field = {field, length};
            if (last_of_line) {
                line_end = q;
                break;
            }
            if (column == last_wanted) {
                const void* newline = std::memchr(q, '\n', static_cast<std::size_t>(end - q));
                line_end = newline ? static_cast<const char*>(newline) : end;
                if (line_end != end)
                    ends.start_at(line_end + 1);
                break;
            }
            ++column;
            field = q + 1;
        }
        p = line_end == end ? end : line_end + 1;

        if (!has_frame_field)
            continue;
        auto value = frame_time_of(frame_field, delimiter == ';', scratch);
        if (!value)
            continue;
        StreamKey key{app_field, chain_field};
        if (last_stream == kNone || !(key == last_key)) {
            auto [found, added] = stream_of.try_emplace(key, streams.size());
            if (added)
                streams.push_back(FrameStream{std::string(app_field), std::string(chain_field), {}});
            last_key = key;
            last_stream = found->second;
        }
        streams[last_stream].frames.push_back(*value);
    }

    if (streams.empty())
        return base::fail(base::message_error("Die Datei enthält keine gültigen Frames."));
    return largest_frame_stream(std::move(streams));
}

} // namespace pelvaro::bench
