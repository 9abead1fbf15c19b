/*
 * Parses JSON text into values that keep their member order, writes them back, compares them and
 * converts them to plain types. parse tries FastReader first; when that gives up, StrictBuilder
 * reads the text again through the library and supplies the value or the exact error. Writing
 * works alike, with CompactWriter first and the library's dump behind it. Both fast paths must
 * produce just what the library would, so limits such as the nesting depth and the duplicate check
 * have to stay equal on both sides. The read_json overloads report a mismatch without its place,
 * which with_context adds step by step.
 */
#include "core/base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "core/base/text.hpp"

namespace pelvaro::base::json {
namespace {

// No record of ours nests more than a few levels; a bound keeps the recursive copy, compare and
// writer off deep values from outside.
constexpr std::size_t kMaxDepth = 128;

// Builds the value while refusing a key that its object already holds.
class StrictBuilder final : public nlohmann::json_sax<Value> {
public:
    // The open entries of stack_ point into this tree, so it may be moved out only after parsing
    // has ended.
    Value root;
    // Set by each callback here that returns false, since the library itself only reports that
    // parsing stopped.
    std::optional<JsonError> error;

    bool null() override { return add(Value(nullptr)); }
    bool boolean(bool v) override { return add(Value(v)); }
    bool number_integer(number_integer_t v) override { return add(Value(v)); }
    bool number_unsigned(number_unsigned_t v) override { return add(Value(v)); }
    bool number_float(number_float_t v, const string_t& literal) override {
        // the library falls back to a double for an integer beyond 64 bits; that would change its kind
        if (literal.find_first_of(".eE") == string_t::npos) {
            // 18446744073709551616, one more than 64 bits hold, arrives here as a double with its
            // digits as the literal. Having no point or exponent, it is refused instead of being
            // stored rounded.
            error = JsonError{fmt::format("invalid value: integer `{}` out of range", literal)};
            error->path = path_to_next();
            return false;
        }
        return add(Value(v));
    }
    bool string(string_t& v) override { return add(Value(std::move(v))); }
    // JSON text has no binary values, but the library's interface requires the override.
    bool binary(binary_t& v) override { return add(Value::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Value::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        // The set keeps its own copy of the key, because the string itself is moved into key_ to
        // wait for its value.
        if (!stack_.back().keys.insert(k).second) {
            error = JsonError{fmt::format("duplicate field `{}`", shorten_text(k))};
            return false;
        }
        key_ = std::move(k);
        return true;
    }

    // The library hands its exception over here instead of throwing it; returning false ends the
    // parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = from_library(ex.what());
        return false;
    }

private:
    using Members = Value::object_t::Container;

    struct Open {
        // Points into the tree under root. It stays valid because a parent's container gets no
        // further item until this child is closed and popped, so it cannot reallocate in between.
        Value* value;
        std::set<std::string, std::less<>> keys; // of an object, for the duplicate check
    };
    // The containers not yet closed, outermost first. Its size is the current nesting depth.
    std::vector<Open> stack_;
    // The key last read, held until its value arrives; place() moves it away, and key() assigns it
    // again before the next member.
    std::string key_;

    // Puts the value where the text has it: as the root, at the end of the innermost array, or
    // under key_ in the innermost object. The returned address lets open() keep filling a
    // container in its final place.
    Value* place(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Value& top = *stack_.back().value;
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        // key() has ruled out a duplicate; the map's own insert would search all members again
        auto& members = static_cast<Members&>(*top.get_ptr<Value::object_t*>());
        members.emplace_back(std::move(key_), std::move(v));
        return &members.back().second;
    }
    bool add(Value v) {
        place(std::move(v));
        return true;
    }
    bool open(Value v) {
        // Checked before the container is placed: with 128 open, the 129th is refused. FastReader
        // draws the line at the same depth.
        if (stack_.size() == kMaxDepth) {
            error = JsonError{fmt::format("nesting deeper than {} levels", kMaxDepth)};
            return false;
        }
        stack_.push_back({place(std::move(v)), {}});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    // Where the next value would go, in the form of record errors: "a[1].b".
    std::string path_to_next() const {
        std::string path;
        for (std::size_t i = 0; i < stack_.size(); ++i) {
            const Value& level = *stack_[i].value;
            bool last = i + 1 == stack_.size();
            if (level.is_array()) {
                // In the innermost array the next value is not there yet, so its index is the
                // size. In an outer array the open child is already the last item, hence size
                // minus one.
                path += fmt::format("[{}]", last ? level.size() : level.size() - 1);
            } else {
                if (!path.empty())
                    path += '.';
                // The innermost object has only the waiting key, while an outer one already holds
                // the open child as its last member. For {"a":[1,{"b": the levels give "a", "[1]"
                // and ".b", together "a[1].b".
                path += last ? key_ : (--level.end()).key();
            }
        }
        return path;
    }

    // "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error ..."
    static JsonError from_library(std::string_view what) {
        if (auto bracket = what.find("] "); what.starts_with("[json.exception.") && bracket != what.npos)
            what.remove_prefix(bracket + 2);
        // the library quotes what it last read, raw bytes included
        std::string text = utf8_lossy(what);
        JsonError e{text};
        unsigned long line = 0, column = 0;
        int consumed = 0;
        if (std::sscanf(text.c_str(), "parse error at line %lu, column %lu: %n", &line, &column, &consumed) == 2 &&
            consumed > 0) {
            e.message = text.substr(static_cast<std::size_t>(consumed));
            e.line = line;
            e.column = column;
        }
        return e;
    }
};

// The default range fits any continuation byte; utf8_sequence_length narrows it for the second
// byte after certain lead bytes.
bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

// The bytes of the well-formed UTF-8 sequence of two to four bytes at p, or 0: no overlong form,
// no surrogate, nothing beyond U+10FFFF, as the library's reader and writer judge it.
std::size_t utf8_sequence_length(const char* p, const char* end) {
    auto left = static_cast<std::size_t>(end - p);
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    // Read before any length check, so p must not equal end; both callers make sure of it.
    unsigned char lead = at(0);
    // C0 and C1 could only start overlong forms and are left out. They, like a continuation byte
    // in the lead position, fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && continuation(at(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a second byte below A0 would encode a character that fits in two bytes. After
        // ED one above 9F would give a surrogate: ED A0 80 is U+D800.
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return left >= 3 && continuation(at(1), low, high) && continuation(at(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 8F BF BF would be U+FFFF, which three bytes can hold, and F4 90 80 80 would be
        // U+110000, past the last code point.
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && continuation(at(1), low, high) && continuation(at(2)) && continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

// The texts the program wrote itself are read along a path of its own, several times faster than
// the library's: it knows no errors and gives up on anything it is not sure of (escapes of code
// points, a fault of any kind), and the library then reads the text again with its exact error.
// Where it does not give up it builds the very value the library would.
class FastReader {
public:
    // Keeps pointers into the text without copying it, so the text must outlive the reader.
    explicit FastReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Value> read() {
        Value root;
        skip_space();
        if (!value(root, 0))
            return std::nullopt;
        skip_space();
        // Any rest after the value, a NUL byte included, sends the text to the library, which
        // words the error.
        if (p_ != end_)
            return std::nullopt;
        return root;
    }

private:
    using Members = Value::object_t::Container;
    // Up to this many members a key is checked against the others one by one.
    static constexpr std::size_t kLinearKeys = 16;
    static constexpr std::size_t kReservedMembers = 8;

    // The next unread byte. It moves only forward and not past end_, and it is compared with end_
    // before it is read.
    const char* p_;
    const char* end_;

    void skip_space() {
        // Just the four characters JSON allows between tokens; isspace would also let vertical tab
        // and form feed through.
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(std::string_view word) {
        // The length is compared first so that the view cannot reach past the end. What follows
        // the word is not checked here: in "truex" the "x" fails in after_item or at the end of
        // read().
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // Reads one value starting exactly at p_, so callers skip white space first. On failure `out`
    // may be half filled, which does no harm because read() then discards the whole tree.
    bool value(Value& out, std::size_t depth) {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{':
            // `depth` counts the containers around this value, 0 for the root. The 128th container
            // sees 127 and passes, the next sees 128 and fails, which also bounds the recursion.
            return depth < kMaxDepth && object(out, depth + 1);
        case '[':
            return depth < kMaxDepth && array(out, depth + 1);
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = Value(std::move(text));
            return true;
        }
        case 't':
            out = Value(true);
            return literal("true");
        case 'f':
            out = Value(false);
            return literal("false");
        case 'n':
            out = Value(nullptr);
            return literal("null");
        default:
            // Takes whatever starts no other value; number() fails at once unless a minus sign or
            // a digit comes first.
            return number(out);
        }
    }

    bool object(Value& out, std::size_t depth) {
        ++p_;
        out = Value::object();
        auto& members = static_cast<Members&>(*out.get_ptr<Value::object_t*>());
        // room for a record's few fields at once, rather than growing four times
        members.reserve(kReservedMembers);
        std::set<std::string, std::less<>> keys; // only for a big object
        skip_space();
        // The empty object needs its own check because the loop insists on a key. That same demand
        // refuses a comma before the closing brace.
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            std::string key;
            if (p_ == end_ || *p_ != '"' || !string(key))
                return false;
            // The first sixteen members are compared directly, which spares small objects the set.
            // At the seventeenth key the set is filled once from the members so far, and from then
            // on each new key is inserted. A duplicate gives up here, and StrictBuilder then names
            // it in its error.
            if (members.size() < kLinearKeys) {
                for (const auto& member : members)
                    if (member.first == key)
                        return false;
            } else {
                if (keys.empty())
                    for (const auto& member : members)
                        keys.insert(member.first);
                if (!keys.insert(key).second)
                    return false;
            }
            skip_space();
            if (p_ == end_ || *p_ != ':')
                return false;
            ++p_;
            skip_space();
            // The member is added first and its value read in place. The reference survives the
            // recursion because nothing else is added to this object until the value is complete.
            members.emplace_back(std::move(key), Value());
            if (!value(members.back().second, depth))
                return false;
            if (auto next = after_item('}'); next != Next::more)
                return next == Next::closed;
        }
    }

    bool array(Value& out, std::size_t depth) {
        ++p_;
        out = Value::array();
        auto& items = *out.get_ptr<Value::array_t*>();
        skip_space();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            // A null placeholder that value() overwrites. After a trailing comma, as in "[1,]",
            // value() meets the bracket and fails, so the placeholder is never returned.
            items.emplace_back();
            if (!value(items.back(), depth))
                return false;
            if (auto next = after_item(']'); next != Next::more)
                return next == Next::closed;
        }
    }

    // `broken` stands for the end of the text as well as for a wrong character; both make the
    // reader give up.
    enum class Next { more, closed, broken };

    // What follows an object's member or an array's item: a comma and more, the closing mark, or
    // anything else.
    Next after_item(char close) {
        skip_space();
        if (p_ == end_)
            return Next::broken;
        if (*p_ == close) {
            ++p_;
            return Next::closed;
        }
        if (*p_ != ',')
            return Next::broken;
        ++p_;
        // Needed because neither the key check in object() nor value() skips leading space itself.
        skip_space();
        return Next::more;
    }

    // Starts on the opening quote and ends just past the closing one, appending the decoded text
    // to `out`. Stretches of plain ASCII are copied in one go; only escapes and multi-byte
    // characters are handled singly.
    bool string(std::string& out) {
        ++p_;
        for (;;) {
            const char* run = p_;
            while (p_ != end_) {
                // As a plain char, bytes from 0x80 up may be negative and would pass for control
                // characters.
                auto c = static_cast<unsigned char>(*p_);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                    break;
                ++p_;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_)
                return false;
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            // JSON does not allow raw control characters inside a string, so a line break or NUL
            // here is left to the library to report.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                // A backslash as the last byte has no partner to read.
                if (end_ - p_ < 2)
                    return false;
                char escaped = 0;
                switch (p_[1]) {
                case '"':
                case '\\':
                case '/':
                    escaped = p_[1];
                    break;
                case 'b':
                    escaped = '\b';
                    break;
                case 'f':
                    escaped = '\f';
                    break;
                case 'n':
                    escaped = '\n';
                    break;
                case 'r':
                    escaped = '\r';
                    break;
                case 't':
                    escaped = '\t';
                    break;
                default: // \u and what is no escape at all
                    return false;
                }
                out += escaped;
                p_ += 2;
                continue;
            }
            // The sequence is checked whole before copying, so ill-formed UTF-8 does not get into
            // a value by this path.
            std::size_t length = utf8_sequence_length(p_, end_);
            if (length == 0)
                return false;
            out.append(p_, length);
            p_ += length;
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Wants at least one digit, which is what refuses "-", "1." and "1e".
    bool digits() {
        if (p_ == end_ || !digit(*p_))
            return false;
        while (p_ != end_ && digit(*p_))
            ++p_;
        return true;
    }

    bool number(Value& out) {
        const char* start = p_;
        // p_ may be read here because value() has already ruled out the end of the text.
        bool negative = *p_ == '-';
        if (negative)
            ++p_;
        if (p_ == end_)
            return false;
        // A leading zero stands alone: "01" is read as 0, and the remaining "1" is then refused by
        // whoever expects a comma, a closing mark or the end.
        if (*p_ == '0')
            ++p_;
        else if (!digits())
            return false;
        bool floating = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits())
                return false;
            floating = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                return false;
            floating = true;
        }
        // the library reads with strtod, strtoll and strtoull; from_chars rounds the same and is
        // exact; a number out of range is left to the library, with its own result or error
        if (floating)
            return from_chars<double>(start, out);
        // The sign picks the stored type as the library does: "5" becomes unsigned, "-5" signed,
        // and "-0" the signed integer 0.
        if (negative)
            return from_chars<std::int64_t>(start, out);
        return from_chars<std::uint64_t>(start, out);
    }

    template <class Number> bool from_chars(const char* start, Value& out) {
        Number n{};
        auto [end, ec] = std::from_chars(start, p_, n);
        // Success requires that exactly the scanned characters were used. 18446744073709551616
        // fails with a range error and then reaches StrictBuilder, which refuses it by name.
        if (ec != std::errc{} || end != p_)
            return false;
        out = Value(n);
        return true;
    }
};

// The library takes a NUL byte for the end of the text; one after a complete value is trailing text.
std::optional<JsonError> nul_after_value(std::string_view text) {
    auto at = text.find('\0');
    if (at == text.npos)
        return std::nullopt;
    auto line_start = text.rfind('\n', at);
    auto line = 1 + static_cast<std::size_t>(std::ranges::count(text.substr(0, at), '\n'));
    // Columns count bytes from 1. In "{}" followed by NUL the position is 2 and the column 3;
    // after a line break the distance to that break is already counted from 1.
    auto column = line_start == text.npos ? at + 1 : at - line_start;
    return JsonError{"syntax error while parsing value - unexpected '<U+0000>'; expected end of input", line, column};
}

template <class Int> Result<void> read_integer(const Value& value, Int& out, std::string_view expected) {
    using Limits = std::numeric_limits<Int>;
    // Must come before the next test, because is_number_integer is also true for unsigned values.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(Limits::max()))
            return fail(json_error(fmt::format("invalid value: integer `{}`, expected {}", v, expected)));
        out = static_cast<Int>(v);
        return {};
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // Non-negative values are compared as unsigned so that a 64-bit unsigned limit is not
        // misread. A negative one needs a signed target: -5 fails for u32, and -2147483649 fails
        // for i32 because it lies one below the minimum.
        bool fits = v >= 0 ? static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(Limits::max())
                           : Limits::is_signed && v >= static_cast<std::int64_t>(Limits::min());
        if (!fits)
            return fail(json_error(fmt::format("invalid value: integer `{}`, expected {}", v, expected)));
        out = static_cast<Int>(v);
        return {};
    }
    // A floating point number ends here even when it is whole, so 2.0 is not accepted as an
    // integer.
    return invalid_type(value, expected);
}

std::string dump(const Value& value, int indent) {
    // An indent of -1 means compact. The `false` keeps characters beyond ASCII as they are, and
    // the handler replaces ill-formed bytes where the library's default would throw.
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The compact text byte for byte as the library writes it (raw UTF-8, "/" unescaped, ill-formed
// bytes replaced), about twice as fast. A value it does not know (binary data) is left to the
// library.
class CompactWriter {
public:
    // Complete only when write() returned true; after false it holds a torn text that must be
    // dropped.
    std::string out;

    bool write(const Value& value) {
        switch (value.type()) {
        case Value::value_t::object: {
            const auto& members = static_cast<const Members&>(*value.get_ptr<const Value::object_t*>());
            out += '{';
            bool first = true;
            for (const auto& [key, member] : members) {
                if (!first)
                    out += ',';
                first = false;
                string(key);
                out += ':';
                if (!write(member))
                    return false;
            }
            out += '}';
            return true;
        }
        case Value::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : *value.get_ptr<const Value::array_t*>()) {
                if (!first)
                    out += ',';
                first = false;
                if (!write(item))
                    return false;
            }
            out += ']';
            return true;
        }
        case Value::value_t::string:
            string(*value.get_ptr<const std::string*>());
            return true;
        case Value::value_t::boolean:
            out += *value.get_ptr<const bool*>() ? "true" : "false";
            return true;
        case Value::value_t::null:
            out += "null";
            return true;
        case Value::value_t::number_integer:
            return integer(*value.get_ptr<const std::int64_t*>());
        case Value::value_t::number_unsigned:
            return integer(*value.get_ptr<const std::uint64_t*>());
        case Value::value_t::number_float: {
            double v = *value.get_ptr<const double*>();
            // JSON has no notation for NaN or infinity, and the library writes null for them as
            // well.
            if (!std::isfinite(v)) {
                out += "null";
                return true;
            }
            char buffer[64];
            // The library's own routine, not std::to_chars, which would print 1.0 as "1"; read
            // back, that would be an integer.
            char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, v);
            out.append(buffer, static_cast<std::size_t>(end - buffer));
            return true;
        }
        default:
            return false;
        }
    }

private:
    using Members = Value::object_t::Container;

    template <class Int> bool integer(Int v) {
        // The longest 64-bit number, -9223372036854775808 or 18446744073709551615, takes 20
        // characters, so the buffer cannot run short.
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        out.append(buffer, static_cast<std::size_t>(end - buffer));
        return ec == std::errc{};
    }

    void string(const std::string& text) {
        // Remembered so that everything written for this text, the opening quote included, can be
        // taken back if an ill-formed byte turns up.
        const std::size_t start = out.size();
        out += '"';
        const char* p = text.data();
        const char* end = p + text.size();
        while (p != end) {
            const char* run = p;
            while (p != end) {
                auto c = static_cast<unsigned char>(*p);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                    break;
                ++p;
            }
            out.append(run, static_cast<std::size_t>(p - run));
            if (p == end)
                break;
            auto c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                std::size_t length = utf8_sequence_length(p, end);
                if (length == 0) {
                    // the library's replacement of ill-formed bytes, for this text alone
                    out.resize(start);
                    // dump() writes its own quotes, hence the return without adding the closing
                    // one.
                    out += dump(Value(text), -1);
                    return;
                }
                out.append(p, length);
                p += length;
                continue;
            }
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                constexpr std::string_view hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
            }
            // Steps over the one byte just escaped; the multi-byte branch has advanced already and
            // skips this.
            ++p;
        }
        out += '"';
    }
};

} // namespace

Result<Value> parse(std::string_view text) {
    if (auto value = FastReader(text).read())
        return std::move(*value);
    return detail::parse_with_library(text);
}

namespace detail {

Result<Value> parse_with_library(std::string_view text) {
    StrictBuilder builder;
    // The `true` makes the library refuse anything after the value, and the `false` keeps comments
    // an error.
    bool ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    if (!ok || builder.error)
        return fail(builder.error.value_or(JsonError{"invalid JSON"}));
    // a NUL anywhere else has already failed: inside a string, or where a value was still due
    if (auto nul = nul_after_value(text))
        return fail(std::move(*nul));
    return std::move(builder.root);
}

} // namespace detail

std::string write_compact(const Value& value) {
    CompactWriter writer;
    if (writer.write(value))
        return std::move(writer.out);
    // Starts over from the whole value, since the fast text breaks off at the binary data.
    return dump(value, -1);
}

std::string write_pretty(const Value& value) {
    return dump(value, 2);
}

// Goes by the sign and not by how the number is stored, so a signed 5 and an unsigned 5 are the
// same kind. Gives nullopt for whatever is not a number.
std::optional<NumberKind> number_kind(const Value& value) {
    if (value.is_number_unsigned())
        return NumberKind::non_negative;
    if (value.is_number_integer())
        return value.get<std::int64_t>() < 0 ? NumberKind::negative : NumberKind::non_negative;
    if (value.is_number_float())
        return NumberKind::floating;
    return std::nullopt;
}

bool json_equal(const Value& a, const Value& b) {
    auto ka = number_kind(a);
    auto kb = number_kind(b);
    // If only one side is a number, the other's kind is nullopt and the two differ. The kinds also
    // keep 1 and 1.0 apart.
    if (ka || kb) {
        if (ka != kb)
            return false;
        switch (*ka) {
        case NumberKind::non_negative:
            // A signed value is known to be at least 0 here, so the conversion keeps it unchanged.
            return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        case NumberKind::negative:
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        case NumberKind::floating:
            // The usual rules for doubles apply: 0.0 equals -0.0, and a NaN equals nothing.
            return a.get<double>() == b.get<double>();
        }
    }
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Value::value_t::array:
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                  [](const Value& x, const Value& y) { return json_equal(x, y); });
    case Value::value_t::object:
        // With equal sizes and no repeated keys, finding each member of `a` in `b` is enough, and
        // the order of the members does not matter.
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !json_equal(it.value(), *other))
                return false;
        }
        return true;
    default:
        return a == b; // null, boolean, string (byte for byte), binary
    }
}

CoreError json_error(std::string message) {
    // messages quote keys and texts of values that may have been built from any bytes
    return JsonError{utf8_lossy(message)};
}

std::string describe(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null:
        return "null";
    case Value::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Value::value_t::string:
        // a value from outside may be megabytes long; the message only has to recognise it
        return fmt::format("string {}", dump(Value(shorten_text(value.get_ref<const std::string&>())), -1));
    case Value::value_t::number_unsigned:
    case Value::value_t::number_integer:
        return fmt::format("integer `{}`", dump(value, -1));
    case Value::value_t::number_float:
        return fmt::format("floating point `{}`", dump(value, -1));
    case Value::value_t::array:
        return "sequence";
    case Value::value_t::object:
        return "map";
    default:
        return "binary data";
    }
}

// Reading the text "5" as a u32 gives: invalid type: string "5", expected u32.
Result<void> invalid_type(const Value& value, std::string_view expected) {
    return fail(json_error(fmt::format("invalid type: {}, expected {}", describe(value), expected)));
}

Result<void> read_json(const Value& value, bool& out) {
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    out = value.get<bool>();
    return {};
}

Result<void> read_json(const Value& value, std::string& out) {
    if (!value.is_string())
        return invalid_type(value, "a string");
    out = value.get<std::string>();
    return {};
}

// The name passed here appears only in the error: 4294967296 gives "invalid value: integer
// `4294967296`, expected u32".
Result<void> read_json(const Value& value, std::uint32_t& out) {
    return read_integer(value, out, "u32");
}
Result<void> read_json(const Value& value, std::int32_t& out) {
    return read_integer(value, out, "i32");
}
Result<void> read_json(const Value& value, std::uint64_t& out) {
    return read_integer(value, out, "u64");
}
Result<void> read_json(const Value& value, std::int64_t& out) {
    return read_integer(value, out, "i64");
}

Result<void> read_json(const Value& value, double& out) {
    // Integers are accepted too. Beyond 2^53 they may be rounded: 9007199254740993 becomes
    // 9007199254740992.
    if (!value.is_number())
        return invalid_type(value, "f64");
    out = value.get<double>();
    return {};
}

// Takes any value, null included, as a full copy, so it cannot fail on a type.
Result<void> read_json(const Value& value, Value& out) {
    out = value;
    return {};
}

namespace detail {

CoreError with_context(std::string_view step, CoreError error) {
    // Only JSON errors carry a path; any other kind is handed back unchanged.
    const auto* e = error.as<JsonError>();
    if (e == nullptr)
        return error;
    JsonError inner = *e;
    // a step is a field name or a map key, and a key can come from outside
    auto text = utf8_lossy(shorten_text(step));
    // Steps arrive from the innermost outwards and each goes in front. "[2]", then "items", then
    // "overlay" grow to "[2]", "items[2]" and "overlay.items[2]"; no dot is set before a bracket.
    if (inner.path.empty())
        inner.path = std::move(text);
    else
        inner.path = fmt::format("{}{}{}", text, inner.path.starts_with("[") ? "" : ".", inner.path);
    return inner;
}

std::string index_step(std::size_t index) {
    // Counted from 0. The opening bracket is what tells with_context to leave out the dot.
    return fmt::format("[{}]", index);
}

Result<void> check_unknown_keys(const Value& object, const std::vector<std::string_view>& names) {
    // Stops at the first member, in their stored order, that `names` lacks. The value must be an
    // object, since iterators over other types have no key.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::ranges::find(names, std::string_view(it.key())) == names.end())
            return fail(json_error(fmt::format("unknown field `{}`", shorten_text(it.key()))));
    }
    return {};
}

} // namespace detail
} // namespace pelvaro::base::json
