// vokt-sim: look at and change the simulated Windows machine that Pelvaro runs on here.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/system/monitor/shm_parsers.hpp"
#include "pelvaro/platform/guid.hpp"
#include "pelvaro/platform/hex.hpp"
#include "pelvaro/platform/machine.hpp"
#include "pelvaro/sim/sim_machine.hpp"

// Runs one command against a simulated machine kept in a directory. main takes off an optional
// --dir, opens the SimMachine and gives the remaining words to Cli, whose run finds the first word
// in kVerbs and calls that verb's method. The verbs share a cursor over the words and read and
// check all of them before they change the machine, so a mistyped command changes nothing halfway.
// The verbs that imitate monitoring programs build their shared memory through Publication. A
// UsageError ends in exit code 2; other exceptions, and things asked for but not found, end in 1.
extern char** environ;

namespace {

using namespace pelvaro::platform;
using sim::SimMachine;

// The help text around the verbs' own lines.
constexpr std::string_view kUsageHead = R"(Aufruf: vokt-sim [--dir ORDNER] BEFEHL ...

Der Ordner ist sonst VOKT_SIM_DIR oder "pelvaro-sim" im XDG-State-Ordner.

)";
// The raw string opens with a line break, which leaves a blank line between the last verb's lines
// and this note, and it lets the backslashes stand unescaped.
constexpr std::string_view kUsageFoot = R"(
SCHLÜSSEL beginnt mit HKCU\ oder HKLM\ (auch HKEY_CURRENT_USER\, HKEY_LOCAL_MACHINE\).
)";

// Thrown for words the user got wrong. main catches it ahead of std::exception, adds the hint to
// --help and exits with 2 instead of 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Publication::put copies a value's bytes just as they lie in this process, so the host's byte
// order becomes that of the memory.
static_assert(std::endian::native == std::endian::little, "the shared memories are little-endian");

// from_chars ignores the locale: "59.94" is read in full, while "59,94" stops at the comma and is
// refused.
double parse_decimal(std::string_view text, std::string_view what) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "60fps" fails at the "f". The finite check is needed
    // because from_chars also accepts "inf" and "nan".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw UsageError(fmt::format("„{}“ ist keine gültige Zahl für {}.", text, what));
    return value;
}

// A shared memory as the monitoring programs publish it: made afresh (readers of the old one keep
// theirs), filled, and the signature written last so that no reader takes a half-filled memory.
class Publication {
public:
    // Creates, sizes and maps the memory. Once this returns, fd_ and data_ are valid for the
    // object's whole life; on an error fail() throws instead.
    Publication(std::string name, std::size_t size) : name_(std::move(name)), size_(size) {
        shm_unlink(name_.c_str());
        // O_EXCL makes the call fail, rather than share the object, when another writer has
        // created the same name since the unlink.
        fd_ = shm_open(name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
        if (fd_ < 0)
            fail();
        // A new object has length 0, and touching a mapping beyond its end would raise SIGBUS. The
        // bytes gained here are zero, so fields that are never written read as 0 and the signature
        // stays 0 until it is published.
        if (ftruncate(fd_, static_cast<off_t>(size)) != 0)
            fail();
        void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (address == MAP_FAILED)
            fail();
        data_ = static_cast<std::uint8_t*>(address);
    }
    // Gives up the mapping and the descriptor but leaves the name, so the memory outlives this
    // process until someone unlinks it. afterburner and hwinfo depend on that.
    ~Publication() {
        munmap(data_, size_);
        close(fd_);
    }
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // The type of the argument decides how many bytes are written, which is why callers cast to
    // the field's exact width. memcpy needs no alignment; offset plus the size of the value must
    // stay within size_.
    template <class T> void put(std::uint64_t offset, T value) { std::memcpy(data_ + offset, &value, sizeof value); }
    // Writes no terminating NUL. The text ends properly because the memory starts out zeroed and
    // the caller keeps the text shorter than its field.
    void put_text(std::uint64_t offset, std::string_view text) {
        std::memcpy(data_ + offset, text.data(), text.size());
    }
    // For a field that a reader polls while it changes.
    void publish_u32(std::uint64_t offset, std::uint32_t value) {
        // The release store makes everything put before it visible to a reader that loads this
        // field with acquire. atomic_ref needs an aligned object, and the mapping starts on a page
        // boundary, so offset must be a multiple of 4.
        std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(data_ + offset))
            .store(value, std::memory_order_release);
    }
    // Only while the name still stands for this memory: another writer may have published anew.
    void remove() {
        struct stat own {
        }, named{};
        int fd = shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0)
            return;
        // Device and inode together identify an object. If a second rtss has published under the
        // same name, the name leads to another inode than fd_ does, and the newer memory is left
        // alone.
        bool same =
            fstat(fd_, &own) == 0 && fstat(fd, &named) == 0 && own.st_ino == named.st_ino && own.st_dev == named.st_dev;
        close(fd);
        if (same)
            shm_unlink(name_.c_str());
    }

private:
    // Cleans up by hand, because the destructor does not run for an object whose constructor
    // throws.
    [[noreturn]] void fail() {
        // Kept first, since close and shm_unlink may overwrite errno before the message is built.
        int error = errno;
        if (fd_ >= 0)
            close(fd_);
        shm_unlink(name_.c_str());
        throw std::runtime_error(
            fmt::format("Der gemeinsame Speicher {} lässt sich nicht anlegen: {}", name_, std::strerror(error)));
    }

    std::string name_;
    std::size_t size_;
    // -1 means that nothing has been opened yet; fail() then skips the close.
    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
};

// The start time of a running process (from /proc), so that a process id taken over by another
// program does not count as the same process; none once it ended.
std::optional<std::uint64_t> process_start(std::uint32_t pid) {
    // The file cannot be opened when no process has this id, so that case gives none. A zombie or
    // dead process (state Z or X) counts as ended too, although its id may still be listed.
    std::FILE* file = std::fopen(fmt::format("/proc/{}/stat", pid).c_str(), "r");
    if (file == nullptr)
        return std::nullopt;
    char buffer[1024];
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    std::string_view text(buffer, n);
    // the name between the parentheses may hold blanks and parentheses itself
    auto close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> fields;
    // Skips the parenthesis and the blank after it. For "42 (a) b) S 1 ..." the last parenthesis
    // is the one before " S", so fields[0] is "S".
    for (std::size_t at = close + 2; at < text.size();) {
        auto blank = text.find(' ', at);
        fields.push_back(text.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at));
        if (blank == std::string_view::npos)
            break;
        at = blank + 1;
    }
    // fields from the state on: the state is the first, the start time the twentieth
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    // The state is field 3 of the stat line and the start time field 22, hence index 22 - 3 = 19.
    // The number counts clock ticks since boot; callers only compare it for equality.
    std::uint64_t start = 0;
    std::from_chars(fields[19].data(), fields[19].data() + fields[19].size(), start);
    return start;
}

// Removes the RTSS memory when its entry belongs to `pid`: RTSS drops a program that ended.
void remove_rtss_entry(SimMachine& m, std::uint32_t pid) {
    using namespace pelvaro::system;
    auto name = m.shared_memory().posix_name(kRtssMemoryName);
    int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    std::uint32_t first = 0, owner = 0;
    // The header tells where the first entry begins, and the process id lies kRtssPidAt behind
    // that. A short read, as from a memory that is too small, counts as no match, and the memory
    // stays.
    bool read = pread(fd, &first, sizeof first, kRtssFirstEntryAt) == sizeof first &&
                pread(fd, &owner, sizeof owner, static_cast<off_t>(first + kRtssPidAt)) == sizeof owner;
    close(fd);
    // rtss publishes a single entry per memory, so dropping the entry means dropping the whole
    // memory. One that shows another process is kept.
    if (read && owner == pid)
        shm_unlink(name.c_str());
}

// The type that a signal handler may write to; volatile makes the loop in rtss read it afresh for
// each frame.
volatile sig_atomic_t stop_requested = 0;

// With this handler in place the signals no longer kill the process, so rtss leaves its loop and
// can still remove its memory. The flag is looked at once per frame, so at 1 fps the end can take
// about a second.
extern "C" void request_stop(int) {
    stop_requested = 1;
}

// Changes ASCII letters only, whatever the locale. The bytes of UTF-8 letters such as "ä" pass
// through unchanged, so "ä" and "Ä" remain different in comparisons.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Splits at the first backslash: "hklm\Software\X" gives local_machine and "Software\X". Without a
// backslash the whole text is the root and the rest is empty, which stands for the root itself.
std::pair<Hive, std::string> parse_key(std::string_view text) {
    auto slash = text.find('\\');
    auto root = upper(text.substr(0, slash));
    std::string rest = slash == std::string_view::npos ? "" : std::string(text.substr(slash + 1));
    if (root == "HKCU" || root == "HKEY_CURRENT_USER")
        return {Hive::current_user, rest};
    if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE")
        return {Hive::local_machine, rest};
    throw UsageError(fmt::format("Unbekannter Registry-Zweig „{}“.", text.substr(0, slash)));
}

// Reads decimal or 0x-prefixed hex from 0 to max. "0x1F" gives 31, and "010" gives 10, not an
// octal 8. Callers pass a max that fits their target type, so their casts lose nothing.
std::uint64_t parse_number(std::string_view text, std::uint64_t max, std::string_view what) {
    try {
        std::size_t used = 0;
        std::string s(text);
        int base = s.starts_with("0x") || s.starts_with("0X") ? 16 : 10;
        // stoull accepts a minus sign and wraps, which would turn "-1" into the largest 64-bit
        // number.
        if (s.empty() || s[0] == '-')
            throw std::invalid_argument("negative");
        auto value = std::stoull(s, &used, base);
        // used is the count of characters read; for "12abc" it is 2 of 5, so trailing text is
        // refused. This exception and those of stoull derive from logic_error, so one handler
        // turns them all into a UsageError.
        if (used != s.size() || value > max)
            throw std::out_of_range("range");
        return value;
    } catch (const std::logic_error&) {
        throw UsageError(fmt::format("„{}“ ist keine gültige Zahl für {}.", text, what));
    }
}

// The signed counterpart of parse_number, needed because the poll counts take -1. It reads decimal
// only: "0x10" stops after the 0 and is refused.
int parse_int(std::string_view text, std::string_view what) {
    try {
        std::size_t used = 0;
        std::string s(text);
        int value = std::stoi(s, &used);
        if (used != s.size())
            throw std::invalid_argument("rest");
        return value;
    } catch (const std::logic_error&) {
        throw UsageError(fmt::format("„{}“ ist keine gültige Zahl für {}.", text, what));
    }
}

Guid parse_guid_arg(std::string_view text) {
    auto guid = parse_guid(text);
    if (!guid)
        throw UsageError(fmt::format("„{}“ ist keine GUID.", text));
    return *guid;
}

// Drops blanks and commas before decoding, so "01,0a ff" and "010aff" both give the three bytes 01
// 0A FF.
std::vector<std::uint8_t> parse_hex(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ',')
            digits.push_back(c);
    // Checking each digit first allows two different messages: once this loop has passed, a
    // refusal by decode_hex is reported as an odd number of digits.
    for (char c : digits)
        if (hex_digit_value(c) < 0)
            throw UsageError(fmt::format("„{}“ ist keine Hex-Ziffer.", c));
    auto bytes = decode_hex(digits);
    if (!bytes)
        throw UsageError("Binärdaten brauchen eine gerade Zahl von Hex-Ziffern.");
    return *bytes;
}

// Apart from "none", these names are the ones make_value accepts, so a type shown by reg get can
// be typed into reg set.
std::string type_name(RegType type) {
    switch (type) {
    case RegType::sz:
        return "sz";
    case RegType::expand_sz:
        return "expand_sz";
    case RegType::multi_sz:
        return "multi_sz";
    case RegType::dword:
        return "dword";
    case RegType::dword_big_endian:
        return "dword_be";
    case RegType::qword:
        return "qword";
    case RegType::binary:
        return "binary";
    case RegType::none:
        return "none";
    }
    // The switch has no default, so a type without a case gets here and shows as "type" and its
    // number.
    return fmt::format("type{}", static_cast<std::uint32_t>(type));
}

// Turns the raw bytes into text by type. A number whose data does not have the size of its type,
// such as a dword of 3 bytes, is shown as hex instead of being misread.
std::string show_value(const RegValue& v) {
    const auto& b = v.data;
    switch (v.type) {
    case RegType::sz:
    case RegType::expand_sz:
        return decode_utf16le(b);
    case RegType::multi_sz: {
        // NUL-separated texts, shown one after another with " | "
        std::string out;
        std::vector<std::uint8_t> part;
        // Walks over UTF-16 units of two bytes; the bound i + 1 keeps a stray last byte from being
        // read as half a unit. The units of "a", NUL, "b", NUL, NUL come out as "a | b".
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            if (b[i] == 0 && b[i + 1] == 0) {
                // A NUL with no text before it is the second of the closing pair and ends the
                // list; what follows is not shown.
                if (part.empty())
                    break;
                out += (out.empty() ? "" : " | ") + decode_utf16le(part);
                part.clear();
            } else {
                part.push_back(b[i]);
                part.push_back(b[i + 1]);
            }
        }
        return out;
    }
    case RegType::dword:
        // Lowest byte first: 2A 00 00 00 gives 42. The top byte is widened to unsigned before its
        // shift, so FF FF FF FF prints as 4294967295 and not as a negative number.
        if (b.size() == 4)
            return std::to_string(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24));
        break;
    case RegType::dword_big_endian:
        // Highest byte first, so here 00 00 00 2A is 42.
        if (b.size() == 4)
            return std::to_string((std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
        break;
    case RegType::qword:
        if (b.size() == 8) {
            std::uint64_t value = 0;
            // Goes from the last byte down to the first, so that b[7] ends up highest and b[0]
            // lowest.
            for (int i = 7; i >= 0; --i)
                value = (value << 8) | b[static_cast<std::size_t>(i)];
            return std::to_string(value);
        }
        break;
    default:
        break;
    }
    return encode_hex(b);
}

// Builds the value for reg set from the words after the type. The type decides how many words are
// allowed: multi_sz takes one text per word, binary takes one or none, the others exactly one.
RegValue make_value(std::string_view type, const std::vector<std::string>& data) {
    // Called only in the branch that was chosen, so the count is not checked for multi_sz.
    // Unquoted text such as sz Hallo Welt is refused here instead of being cut to its first word.
    auto one = [&]() -> const std::string& {
        if (data.size() != 1)
            throw UsageError(fmt::format("Der Typ {} braucht genau einen Wert.", type));
        return data[0];
    };
    if (type == "sz")
        return reg_text(one());
    if (type == "expand_sz")
        return reg_text(one(), RegType::expand_sz);
    if (type == "multi_sz")
        return reg_multi_text(data);
    if (type == "dword")
        return reg_dword(static_cast<std::uint32_t>(parse_number(one(), 0xFFFFFFFFu, "dword")));
    if (type == "dword_be")
        return reg_dword_big_endian(static_cast<std::uint32_t>(parse_number(one(), 0xFFFFFFFFu, "dword_be")));
    if (type == "qword")
        return reg_qword(parse_number(one(), ~std::uint64_t{0}, "qword"));
    if (type == "binary")
        return reg_binary(parse_hex(data.empty() ? std::string() : one()));
    throw UsageError(fmt::format("Unbekannter Typ „{}“.", type));
}

// Covers more states than service set accepts, since a service can also be listed while it is
// starting or stopping. An unlisted state shows as its number.
std::string state_name(std::uint32_t state) {
    switch (state) {
    case service_state::stopped:
        return "stopped";
    case service_state::start_pending:
        return "start_pending";
    case service_state::stop_pending:
        return "stop_pending";
    case service_state::running:
        return "running";
    case service_state::paused:
        return "paused";
    }
    return std::to_string(state);
}

// Uses the words that --start-type takes, so demand shows as "manual".
std::string start_name(std::uint32_t start) {
    switch (start) {
    case service_start::automatic:
        return "auto";
    case service_start::demand:
        return "manual";
    case service_start::disabled:
        return "disabled";
    }
    return std::to_string(start);
}

// Verb needs the name for its member pointer before Cli is defined, and Cli in turn holds a table
// of Verb.
class Cli;

// Ties a command word to its help lines and its method, so that help and dispatch come from the
// same table.
struct Verb {
    std::string_view name;
    std::string_view usage; // its lines of the help text
    // Takes no arguments, because the method fetches its words through the cursor in Cli. The
    // result becomes the exit code of the program.
    int (Cli::*run)();
};

// Holds the words of one command and a cursor that only moves forward, so an object is good for a
// single run. It refers to the machine without owning it; main keeps the machine alive meanwhile.
class Cli {
public:
    Cli(SimMachine& m, std::vector<std::string> args) : m_(m), args_(std::move(args)) {}

    int run();

    // One entry per verb, in the order of the help text.
    static const Verb kVerbs[];

private:
    // The verbs; each reads the rest of its words itself.
    int broadcasts() {
        done();
        for (const auto& b : m_.broadcasts())
            fmt::print("{}\t{}\n", b.id, b.area);
        return 0;
    }

    int opened() {
        done();
        // A missing folder prints as an empty third column, so each line keeps its two tabs for
        // scripts that split on them.
        for (const auto& o : m_.opened())
            fmt::print("{}\t{}\t{}\n", o.file, o.arguments, o.folder.value_or(""));
        return 0;
    }

    int version() {
        auto path = next("einen Pfad");
        auto name = next("einen Namen");
        auto value = next("einen Wert");
        // Comes before the change, so that a surplus word is reported while the machine is still
        // as it was.
        done();
        m_.set_version_string(path, name, value);
        return 0;
    }

    int elevation() {
        // The argument only completes the message when the word is missing ("Es fehlt decline.");
        // the comparison then refuses any other word.
        if (next("decline") != "decline")
            throw UsageError("Erwartet: elevation decline N.");
        int count = parse_int(next("eine Anzahl"), "die Anzahl");
        done();
        m_.decline_elevations(count);
        return 0;
    }

    // The results of shm_unlink are ignored, so a memory that does not exist is no error and the
    // command can be repeated. Programs that have one of them mapped, a running rtss included,
    // keep their mapping; only the name goes.
    int shm() {
        if (next("remove") != "remove")
            throw UsageError("Erwartet: shm remove.");
        done();
        for (auto name :
             {pelvaro::system::kRtssMemoryName, pelvaro::system::kMahmMemoryName, pelvaro::system::kHwinfoMemoryName})
            shm_unlink(m_.shared_memory().posix_name(name).c_str());
        return 0;
    }

    int path_of() {
        auto path = next("einen Pfad");
        done();
        fmt::print("{}\n", m_.environment().native_path(path).string());
        return 0;
    }

private:
    // Takes the next word or fails. `what` completes the sentence "Es fehlt ...", so callers pass
    // it with its German article.
    std::string next(std::string_view what) {
        if (pos_ >= args_.size())
            throw UsageError(fmt::format("Es fehlt {}.", what));
        return args_[pos_++];
    }
    // Takes the next word if there is one. The option loops of service and presentmon end on the
    // empty result.
    std::optional<std::string> maybe() {
        if (pos_ >= args_.size())
            return std::nullopt;
        return args_[pos_++];
    }
    // Fails on the first unread word and does not move the cursor. A verb with a fixed number of
    // words calls this once it has read the last one.
    void done() {
        if (pos_ < args_.size())
            throw UsageError(fmt::format("Unerwartetes Argument „{}“.", args_[pos_]));
    }
    // Takes all remaining words, even ones that look like options, and leaves the cursor at the
    // end.
    std::vector<std::string> rest() {
        std::vector<std::string> out(args_.begin() + static_cast<std::ptrdiff_t>(pos_), args_.end());
        pos_ = args_.size();
        return out;
    }

    // All four subcommands begin with a key, so it is read before they part ways.
    int reg() {
        auto sub = next("reg get, set, delete oder list");
        auto [hive, key] = parse_key(next("einen Schlüssel"));
        if (sub == "get") {
            auto name = maybe();
            done();
            // Tests whether a name was given, not whether it is empty: reg get KEY "" asks for the
            // unnamed default value, while reg get KEY lists all values of the key.
            if (name) {
                auto value = m_.registry_value(hive, key, *name);
                if (!value) {
                    fmt::print(stderr, "vokt-sim: Der Wert „{}“ ist nicht vorhanden.\n", *name);
                    return 1;
                }
                fmt::print("{}\t{}\n", type_name(value->type), show_value(*value));
                return 0;
            }
            return list(hive, key, false);
        }
        if (sub == "set") {
            auto name = next("einen Namen");
            auto type = next("einen Typ");
            // Throws on an unknown type or bad data before set_registry_value is reached, so the
            // old value survives a mistake.
            auto value = make_value(type, rest());
            m_.set_registry_value(hive, key, name, value);
            return 0;
        }
        if (sub == "delete") {
            auto name = maybe();
            done();
            // The same distinction as in get: an empty name deletes the default value, and only a
            // missing name deletes the whole key.
            if (name)
                m_.delete_registry_value(hive, key, *name);
            else
                m_.delete_registry_key(hive, key);
            return 0;
        }
        if (sub == "list") {
            done();
            return list(hive, key, true);
        }
        throw UsageError(fmt::format("Unbekannter reg-Befehl „{}“.", sub));
    }

    // Serves reg get without a name (values only) and reg list (subkeys first, in brackets). A
    // missing key gives exit code 1, an existing but empty one prints nothing and gives 0.
    int list(Hive hive, const std::string& path, bool with_subkeys) {
        auto key = m_.registry().open_key(hive, path, KeyAccess::read);
        if (!key) {
            fmt::print(stderr, "vokt-sim: Der Schlüssel ist nicht vorhanden.\n");
            return 1;
        }
        if (with_subkeys)
            for (const auto& sub : m_.registry().subkey_names(*key).value_or(std::vector<std::string>{}))
                fmt::print("[{}]\n", sub);
        for (const auto& name : m_.registry().value_names(*key).value_or(std::vector<std::string>{})) {
            // A value can vanish between the listing of the names and this read; it is then left
            // out.
            auto value = m_.registry_value(hive, path, name);
            if (value)
                fmt::print("{}\t{}\t{}\n", name.empty() ? "(Standard)" : name, type_name(value->type),
                           show_value(*value));
        }
        return 0;
    }

    int service() {
        auto sub = next("service list oder set");
        if (sub == "list") {
            done();
            for (const auto& s : m_.list_services())
                fmt::print("{}\t{}\t{}\tstart-polls={}\tstop-polls={}\n", s.name, state_name(s.state),
                           start_name(s.start_type), s.start_polls, s.stop_polls);
            return 0;
        }
        if (sub != "set")
            throw UsageError(fmt::format("Unbekannter service-Befehl „{}“.", sub));
        auto name = next("einen Dienstnamen");
        // Starts from the present settings, so options that are not given keep their values. A
        // name the machine does not know gets a new entry with the defaults of ServiceConfig.
        auto config = m_.service(name).value_or(sim::ServiceConfig{.name = name});
        // Words are taken in pairs: --state running --stop-polls -1 makes two rounds. The "-1" is
        // read as a value because next does not look at dashes. An option given twice keeps the
        // last value.
        while (auto option = maybe()) {
            auto value = next(fmt::format("einen Wert für {}", *option));
            if (*option == "--state") {
                if (value == "running")
                    config.state = service_state::running;
                else if (value == "stopped")
                    config.state = service_state::stopped;
                else
                    throw UsageError(fmt::format("Unbekannter Zustand „{}“.", value));
            } else if (*option == "--start-type") {
                if (value == "auto")
                    config.start_type = service_start::automatic;
                else if (value == "manual")
                    config.start_type = service_start::demand;
                else if (value == "disabled")
                    config.start_type = service_start::disabled;
                else
                    throw UsageError(fmt::format("Unbekannter Starttyp „{}“.", value));
            } else if (*option == "--start-polls") {
                // parse_int and not parse_number, because -1 is allowed and means that the state
                // is never reached.
                config.start_polls = parse_int(value, "--start-polls");
            } else if (*option == "--stop-polls") {
                config.stop_polls = parse_int(value, "--stop-polls");
            } else {
                throw UsageError(fmt::format("Unbekannte Option „{}“.", *option));
            }
        }
        // Stored once, after the last option was accepted, so a wrong option later in the line
        // leaves the service untouched.
        m_.set_service(config);
        return 0;
    }

    int power() {
        auto sub = next("power list, active, get oder set");
        if (sub == "list") {
            done();
            auto active = m_.power().active_scheme();
            for (const auto& plan : m_.list_power_plans())
                fmt::print("{} {}\t{}\n", active && *active == plan.guid ? "*" : " ", format_guid(plan.guid),
                           plan.name);
            return 0;
        }
        if (sub == "active") {
            auto guid = maybe();
            done();
            if (!guid) {
                // Without a GUID this only shows the plan; having none is reported with exit code
                // 1.
                auto active = m_.power().active_scheme();
                if (!active) {
                    fmt::print(stderr, "vokt-sim: Kein aktiver Energieplan.\n");
                    return 1;
                }
                fmt::print("{}\n", format_guid(*active));
                return 0;
            }
            m_.set_active_power_plan(parse_guid_arg(*guid));
            return 0;
        }
        auto plan = parse_guid_arg(next("einen Plan"));
        auto subgroup = parse_guid_arg(next("eine Untergruppe"));
        auto setting = parse_guid_arg(next("eine Einstellung"));
        if (sub == "get") {
            done();
            auto value = m_.power().read_ac_value(plan, subgroup, setting);
            if (!value) {
                fmt::print(stderr, "vokt-sim: Diese Einstellung gibt es nicht.\n");
                return 1;
            }
            fmt::print("{}\n", *value);
            return 0;
        }
        if (sub == "set") {
            auto value = static_cast<std::uint32_t>(parse_number(next("einen Wert"), 0xFFFFFFFFu, "den Wert"));
            done();
            m_.set_power_value(plan, subgroup, setting, value);
            return 0;
        }
        throw UsageError(fmt::format("Unbekannter power-Befehl „{}“.", sub));
    }

    // Shows the three numbers when no word follows and sets them when three do. One or two words
    // are an error, raised by next.
    int mouse() {
        auto first = maybe();
        if (!first) {
            auto p = m_.desktop().mouse_parameters();
            if (!p)
                return 1;
            fmt::print("{} {} {}\n", (*p)[0], (*p)[1], (*p)[2]);
            return 0;
        }
        // Braces guarantee evaluation from left to right, so the words land in the order typed.
        // The arguments of a plain function call have no such order.
        MouseParameters p{parse_int(*first, "die erste Schwelle"),
                          parse_int(next("die zweite Schwelle"), "die Schwelle"),
                          parse_int(next("die Beschleunigung"), "die Beschleunigung")};
        done();
        m_.set_mouse(p);
        return 0;
    }

    // Stores what a signature check of the file shall report. 0 means that it passes; the words
    // stand for common failures, and any other code can be given as 0x and hex digits.
    int signer() {
        auto path = next("einen Pfad");
        auto status_text = next("ein Ergebnis");
        auto name = maybe();
        done();
        std::uint32_t status = 0;
        if (status_text == "ok")
            status = 0;
        else if (status_text == "nosignature")
            status = kTrustNoSignature;
        else if (status_text == "baddigest")
            status = kTrustBadDigest;
        else if (status_text == "untrustedroot")
            status = kCertUntrustedRoot;
        else if (status_text.starts_with("0x"))
            status = static_cast<std::uint32_t>(parse_number(status_text, 0xFFFFFFFFu, "das Ergebnis"));
        else
            throw UsageError(fmt::format("Unbekanntes Prüfergebnis „{}“.", status_text));
        m_.set_signer(path, status, name);
        return 0;
    }

    // Plays RTSS for one process: publishes a memory with a single entry, then writes one frame
    // time per frame in real time. It blocks until the seconds are over, a signal arrives or the
    // watched process ends, and then takes the memory away.
    int rtss() {
        using namespace pelvaro::system;
        auto pid = static_cast<std::uint32_t>(parse_number(next("eine Prozess-ID"), 0xFFFFFFFFu, "die Prozess-ID"));
        if (pid == 0)
            throw UsageError("Die Prozess-ID 0 gibt es nicht.");
        double fps = parse_decimal(next("eine Bildrate"), "die Bildrate");
        if (fps < 1 || fps > 10000)
            throw UsageError("Die Bildrate liegt zwischen 1 und 10000.");
        std::optional<double> seconds;
        if (auto text = maybe()) {
            seconds = parse_decimal(*text, "die Sekunden");
            if (*seconds <= 0)
                throw UsageError("Die Sekunden müssen über 0 liegen.");
        }
        done();
        // The time of one frame in microseconds: 60 fps gives 16667, 144 fps gives 6944. The
        // limits above keep it between 100 and 1000000, well within 32 bits.
        auto micros = static_cast<std::uint32_t>(std::llround(1'000'000 / fps));

        struct sigaction action {};
        action.sa_handler = request_stop;
        // Installed before the memory exists, so a signal from here on leads to the orderly end
        // with the memory removed.
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &action, nullptr);

        constexpr std::uint64_t entry = kRtssHeaderSize;
        Publication memory(m_.shared_memory().posix_name(kRtssMemoryName), kRtssHeaderSize + kRtssEntryMinSize);
        memory.put(kRtssVersionAt, kRtssMinVersion);
        memory.put(kRtssEntrySizeAt, static_cast<std::uint32_t>(kRtssEntryMinSize));
        memory.put(kRtssFirstEntryAt, static_cast<std::uint32_t>(entry));
        memory.put(kRtssEntryCountAt, std::uint32_t{1});
        memory.put(entry + kRtssPidAt, pid);
        // Published before the first frame, so a reader can already find the process while its
        // ring is still all zero.
        memory.publish_u32(kRtssSignatureAt, kRtssSignature);

        using clock = std::chrono::steady_clock;
        // The steady clock does not jump when the system time is set. The cast cuts to whole
        // ticks: with nanosecond ticks, 60 fps gives 16666666.
        auto interval = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1 / fps));
        auto start = clock::now();
        // Without a time limit the end is the largest time point, which no deadline exceeds.
        auto end = seconds
                       ? start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(*seconds))
                       : clock::time_point::max();
        std::uint32_t position = 0;
        // a process that runs is watched: its entry goes when it ends; one that never ran stays
        auto watched = process_start(pid);
        // Set to the start so that the very first frame already checks the process.
        auto next_check = start;
        // deadlines from the start, so that the rate holds however long each write takes
        for (std::uint64_t frame = 1; !stop_requested; ++frame) {
            // For rtss PID 60 2, frame 120 is due after 1.99999992 s and is still written; frame
            // 121 would come after 2 s and ends the loop, so 120 frames are written.
            auto due = start + interval * static_cast<clock::rep>(frame);
            if (due > end)
                break;
            std::this_thread::sleep_until(due);
            if (watched && due >= next_check) {
                // Reading /proc for each frame would be costly at high rates, so it happens every
                // 50 ms, about every 500 frames at 10000 fps. Both outcomes of a process end
                // differ from watched: none when it is gone, another start time when the id was
                // given to a new process.
                if (process_start(pid) != watched)
                    break;
                next_check = due + std::chrono::milliseconds(50);
            }
            // The time goes in before the position is published, so a reader that sees the new
            // position also finds the frame it covers. position names the slot to be written next
            // and wraps to 0 after kRtssRingLength slots of 4 bytes.
            memory.put(entry + kRtssRingAt + 4 * std::uint64_t{position}, micros);
            position = (position + 1) % kRtssRingLength;
            memory.publish_u32(entry + kRtssRingPositionAt, position);
        }
        // All ways out of the loop lead here. If game stop has already removed the memory, or
        // another rtss has replaced it, nothing is unlinked.
        memory.remove();
        return 0;
    }

    int afterburner() {
        using namespace pelvaro::system;
        // The cast to float sets the width of the field, since put writes as many bytes as its
        // argument has.
        auto value = static_cast<float>(parse_decimal(next("eine Temperatur"), "die Temperatur"));
        done();
        constexpr std::uint64_t entry = kMahmHeaderMinSize;
        // One entry directly behind the header. The memory stays in place after the command has
        // ended, until it is published anew or shm remove is called.
        Publication memory(m_.shared_memory().posix_name(kMahmMemoryName), kMahmHeaderMinSize + kMahmEntryMinSize);
        memory.put(kMahmHeaderSizeAt, static_cast<std::uint32_t>(kMahmHeaderMinSize));
        memory.put(kMahmEntryCountAt, std::uint32_t{1});
        memory.put(kMahmEntrySizeAt, static_cast<std::uint32_t>(kMahmEntryMinSize));
        memory.put(entry + kMahmValueAt, value);
        memory.put(entry + kMahmSourceIdAt, kMahmCpuTemperatureSource);
        memory.publish_u32(kMahmSignatureAt, kMahmSignature);
        return 0;
    }

    // Reads and checks every LABEL=WERT before it creates the Publication, because creating it
    // already removes the old memory; a typo thus leaves the old readings in place.
    int hwinfo() {
        using namespace pelvaro::system;
        std::vector<std::pair<std::string, double>> readings;
        for (const auto& argument : rest()) {
            // Splits at the last equals sign, so a label may contain one itself: "A=B=65" gives
            // the label "A=B" and 65. Position 0 would mean an empty label and is refused.
            auto equals = argument.rfind('=');
            if (equals == std::string::npos || equals == 0)
                throw UsageError(fmt::format("„{}“ ist nicht LABEL=WERT.", argument));
            auto label = argument.substr(0, equals);
            // Counted in bytes, so an umlaut in UTF-8 takes two. One byte of the field must stay
            // free for the NUL that ends the label.
            if (label.size() >= kHwinfoLabelSize)
                throw UsageError(fmt::format("Der Name „{}“ ist länger als {} Bytes.", label, kHwinfoLabelSize - 1));
            readings.emplace_back(label, parse_decimal(std::string_view(argument).substr(equals + 1), label));
        }
        if (readings.empty())
            throw UsageError("Es fehlt LABEL=WERT.");
        Publication memory(m_.shared_memory().posix_name(kHwinfoMemoryName),
                           kHwinfoHeaderMinSize + readings.size() * kHwinfoReadingMinSize);
        memory.put(kHwinfoFirstReadingAt, static_cast<std::uint32_t>(kHwinfoHeaderMinSize));
        memory.put(kHwinfoReadingSizeAt, static_cast<std::uint32_t>(kHwinfoReadingMinSize));
        memory.put(kHwinfoReadingCountAt, static_cast<std::uint32_t>(readings.size()));
        for (std::size_t i = 0; i < readings.size(); ++i) {
            // The readings follow the header without gaps, each kHwinfoReadingMinSize long, which
            // matches the size the memory was created with.
            std::uint64_t reading = kHwinfoHeaderMinSize + i * kHwinfoReadingMinSize;
            memory.put(reading + kHwinfoTypeAt, kHwinfoTemperatureType);
            memory.put_text(reading + kHwinfoLabelAt, readings[i].first);
            memory.put(reading + kHwinfoValueAt, readings[i].second);
        }
        memory.publish_u32(kHwinfoSignatureAt, kHwinfoSignature);
        return 0;
    }

    int game() {
        auto sub = next("game start oder stop");
        auto exe = next("einen Programmnamen");
        done();
        // The length is tested first, because size() - 4 would wrap for shorter names; it also
        // refuses a bare ".exe". Without separators or a colon the name stays directly in
        // C:\Games.
        if (exe.size() <= 4 || upper(exe.substr(exe.size() - 4)) != ".EXE" ||
            exe.find_first_of("\\/:") != std::string::npos)
            throw UsageError(fmt::format("„{}“ ist kein Programmname wie Spiel.exe.", exe));
        auto windows_path = "C:\\Games\\" + exe;
        if (sub == "start")
            return start_game(windows_path);
        if (sub == "stop") {
            int ended = 0;
            // Ends every process that runs from this path, not just one. Paths are compared
            // without regard to ASCII case, as Windows does; processes without a known path are
            // passed over.
            for (const auto& process : m_.processes().list())
                if (process.path && upper(*process.path) == upper(windows_path)) {
                    m_.processes().force_end(process.pid);
                    // A running rtss would notice the end only at its next check, so the entry is
                    // removed here to be gone when the command returns.
                    remove_rtss_entry(m_, process.pid);
                    ++ended;
                }
            if (ended == 0) {
                fmt::print(stderr, "vokt-sim: {} läuft nicht.\n", windows_path);
                return 1;
            }
            return 0;
        }
        throw UsageError(fmt::format("Unbekannter game-Befehl „{}“.", sub));
    }

    // Puts a copy of a stand-in program from beside this tool at a place of the machine.
    std::filesystem::path place_stand_in(std::string_view stand_in_name, const std::string& windows_path) {
        namespace fs = std::filesystem;
        auto stand_in = fs::read_symlink("/proc/self/exe").parent_path() / stand_in_name;
        if (!fs::is_regular_file(stand_in))
            throw std::runtime_error(fmt::format("{} fehlt neben vokt-sim.", stand_in.string()));
        auto target = m_.environment().native_path(windows_path);
        fs::create_directories(target.parent_path());
        // a copy that is there already may be running, and a running program cannot be overwritten
        std::error_code ec;
        // A copy of the same size counts as up to date and is kept. If the target does not exist,
        // the first test is true and file_size is not asked for it.
        if (!fs::is_regular_file(target, ec) || fs::file_size(target, ec) != fs::file_size(stand_in)) {
            auto fresh = target;
            fresh += ".neu";
            // The copy is written beside the target and then renamed over it. The rename swaps
            // only the directory entry, so a running program keeps its old file, and the target is
            // never seen half-written.
            fs::copy_file(stand_in, fresh, fs::copy_options::overwrite_existing);
            fs::rename(fresh, target);
        }
        return target;
    }

    // install and remove both use this, so they agree on the place even when the machine's
    // ProgramFiles variable points elsewhere.
    std::string presentmon_path() {
        return m_.environment().variable("ProgramFiles").value_or("C:\\Program Files") +
               "\\NVIDIA Corporation\\FrameViewSDK\\bin\\PresentMon_x64.exe";
    }

    int presentmon() {
        using sim::PresentMonBehaviour;
        auto sub = next("presentmon install oder remove");
        auto windows_path = presentmon_path();
        if (sub == "remove") {
            done();
            // Removing a file that does not exist is no error. The stored signer and behaviour are
            // not touched.
            std::filesystem::remove(m_.environment().native_path(windows_path));
            return 0;
        }
        if (sub != "install")
            throw UsageError(fmt::format("Unbekannter presentmon-Befehl „{}“.", sub));
        PresentMonBehaviour behaviour;
        std::string signer = "NVIDIA Corporation";
        while (auto option = maybe()) {
            if (*option == "--signer") {
                signer = next("einen Namen");
            } else if (*option == "--no-file" || *option == "--no-rows") {
                // The output starts as rows, so anything else means that one of the two switches
                // came before. Giving the same one twice is refused as well.
                if (behaviour.output != PresentMonBehaviour::Output::rows)
                    throw UsageError("Nur eins von --no-file und --no-rows.");
                behaviour.output = *option == "--no-file" ? PresentMonBehaviour::Output::no_file
                                                          : PresentMonBehaviour::Output::no_rows;
            } else if (*option == "--linger") {
                behaviour.linger_seconds = static_cast<int>(parse_number(next("die Sekunden"), 3600, "die Sekunden"));
            } else if (*option == "--instant") {
                behaviour.instant = true;
            } else {
                throw UsageError(fmt::format("Unbekannter Schalter „{}“.", *option));
            }
        }
        if (signer.empty())
            throw UsageError("Der Name des Unterzeichners ist leer.");
        place_stand_in("vokt-fake-presentmon", windows_path);
        m_.set_signer(windows_path, 0, signer);
        m_.set_presentmon_behaviour(behaviour);
        fmt::print("{}\n", windows_path);
        return 0;
    }

    int start_game(const std::string& windows_path) {
        auto target = place_stand_in("vokt-fake-game", windows_path);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A session of its own keeps the terminal's Ctrl+C and hang-up from reaching the game.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // the game outlives this tool and must hold none of its caller's pipes open
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        // The actions run in the order they were added: 0 to 2 are opened on /dev/null first, then
        // everything from 3 up is closed.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // Takes effect before the program is looked up, so its path must be absolute; a relative
        // one would be searched from the new directory.
        posix_spawn_file_actions_addchdir_np(&actions, target.parent_path().c_str());
        std::string program = target.string();
        char* argv[] = {program.data(), nullptr};
        pid_t pid = 0;
        // posix_spawn returns the error number itself instead of setting errno, so rc is what goes
        // to strerror.
        int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0)
            throw std::runtime_error(fmt::format("{} lässt sich nicht starten: {}", windows_path, std::strerror(rc)));
        fmt::print("{}\n", pid);
        return 0;
    }

    SimMachine& m_;
    std::vector<std::string> args_;
    // Index of the next unread word, from 0 up to args_.size(), where nothing is left.
    std::size_t pos_ = 0;
};

// Defined after the class, where the verbs it points to are declared and the initialisers give the
// array its length. A new verb needs only its method and an entry here to be found by run and
// shown in the help.
const Verb Cli::kVerbs[] = {
    {"reg",
     "  reg get SCHLÜSSEL [NAME]              Wert oder alle Werte eines Schlüssels zeigen\n"
     "  reg set SCHLÜSSEL NAME TYP DATEN...   TYP: sz, expand_sz, multi_sz, dword, dword_be, qword, binary (hex)\n"
     "  reg delete SCHLÜSSEL [NAME]           Wert löschen, ohne NAME den Schlüssel mit allem darunter\n"
     "  reg list SCHLÜSSEL                    Unterschlüssel und Werte auflisten\n",
     &Cli::reg},
    {"service",
     "  service list\n"
     "  service set NAME [--state running|stopped] [--start-type auto|manual|disabled]\n"
     "                   [--start-polls N] [--stop-polls N]   (N = -1: kommt nie an)\n",
     &Cli::service},
    {"power",
     "  power list                            Energiepläne, der aktive mit *\n"
     "  power active [GUID]                   aktiven Plan zeigen oder setzen\n"
     "  power get PLAN UNTERGRUPPE EINSTELLUNG\n"
     "  power set PLAN UNTERGRUPPE EINSTELLUNG WERT\n",
     &Cli::power},
    {"mouse", "  mouse [SCHWELLE1 SCHWELLE2 BESCHLEUNIGUNG]\n", &Cli::mouse},
    {"broadcasts", "  broadcasts                            empfangene Einstellungsänderungen\n", &Cli::broadcasts},
    {"opened", "  opened                                was die Shell öffnen sollte (Datei, Argumente, Ordner)\n",
     &Cli::opened},
    {"signer", "  signer PFAD ok|nosignature|baddigest|untrustedroot|0xHEX [NAME]\n", &Cli::signer},
    {"version", "  version PFAD NAME WERT                Text der Versionsressource einer Datei setzen\n",
     &Cli::version},
    {"elevation", "  elevation decline N                   die nächsten N Adminabfragen ablehnen\n", &Cli::elevation},
    {"path", "  path WINDOWS-PFAD                     zeigt, wo der Pfad auf dieser Platte liegt\n", &Cli::path_of},
    {"rtss",
     "  rtss PID FPS [SEKUNDEN]               RTSS-Speicher mit Bildzeiten für den Prozess schreiben, bis\n"
     "                                        die Sekunden um sind, das Programm beendet wird oder der\n"
     "                                        Prozess endet (dann verschwindet sein Eintrag; einer, der\n"
     "                                        beim Start nicht läuft, wird nicht beobachtet)\n",
     &Cli::rtss},
    {"afterburner",
     "  afterburner TEMP                      MSI-Afterburner-Speicher mit dieser CPU-Temperatur anlegen\n",
     &Cli::afterburner},
    {"hwinfo", "  hwinfo LABEL=WERT ...                 HWiNFO-Speicher mit Temperaturen unter diesen Namen anlegen\n",
     &Cli::hwinfo},
    {"shm", "  shm remove                            die drei Speicher dieser Maschine entfernen\n", &Cli::shm},
    {"game",
     "  game start NAME.exe                   Spiel C:\\Games\\NAME.exe starten, zeigt die Prozess-ID\n"
     "  game stop NAME.exe                    das Spiel beenden, sein RTSS-Eintrag verschwindet\n",
     &Cli::game},
    {"presentmon",
     "  presentmon install [--signer NAME] [--no-file | --no-rows] [--linger SEKUNDEN] [--instant]\n"
     "                                        PresentMon_x64.exe des FrameView SDK unter ProgramFiles\n"
     "                                        anlegen, signiert von NAME (sonst NVIDIA Corporation).\n"
     "                                        Erhöht gestartet wartet es --delay Sekunden, schreibt für\n"
     "                                        --timed Sekunden die Bilder von --process_name als CSV\n"
     "                                        (FrameTime-Spalte) nach --output_file und endet. Bilder: die\n"
     "                                        des RTSS-Eintrags des Prozesses (vokt-sim rtss), sonst stetig\n"
     "                                        100 fps (10 ms); keine mehr, wenn der Prozess endet.\n"
     "                                        --no-file: schreibt keine Datei; --no-rows: nur Zeilen ohne\n"
     "                                        gültige Bildzeit (NA); --linger: läuft danach noch so lange;\n"
     "                                        --instant: schreibt die ganze Tabelle sofort, ohne zu warten\n"
     "                                        (Bildzeit: die letzte des RTSS-Eintrags, sonst 10 ms)\n"
     "  presentmon remove                     PresentMon_x64.exe wieder entfernen\n",
     &Cli::presentmon},
};

std::string usage_text() {
    std::string text(kUsageHead);
    for (const auto& verb : Cli::kVerbs)
        text += verb.usage;
    text += kUsageFoot;
    return text;
}

// Compares the first word exactly, upper and lower case included, and passes the verb's result on
// as the exit code.
int Cli::run() {
    auto command = next("einen Befehl");
    for (const auto& verb : kVerbs)
        if (verb.name == command)
            return (this->*verb.run)();
    throw UsageError(fmt::format("Unbekannter Befehl „{}“.", command));
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path dir = default_sim_dir();
    // Recognised only as the very first word and only with a folder after it. A lone "--dir" stays
    // in the list and is refused later as an unknown command.
    if (args.size() >= 2 && args[0] == "--dir") {
        dir = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // Asked for, the help goes to stdout with 0; with no command at all it goes to stderr with
        // 2, so scripts notice. Either way no machine is opened.
        fmt::print(args.empty() ? stderr : stdout, "{}", usage_text());
        return args.empty() ? 2 : 0;
    }
    try {
        // the games' paths are compared with what /proc reports, which is absolute
        auto machine = SimMachine::open(std::filesystem::absolute(dir));
        if (!machine) {
            fmt::print(stderr, "vokt-sim: {}\n", machine.error());
            return 1;
        }
        // The first star unwraps the result of open, the second the pointer in it. machine stays
        // in scope for the whole run, as Cli only refers to it.
        return Cli(**machine, std::move(args)).run();
    } catch (const UsageError& e) {
        fmt::print(stderr, "vokt-sim: {}\n„vokt-sim --help“ zeigt die Befehle.\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        fmt::print(stderr, "vokt-sim: {}\n", e.what());
        return 1;
    }
}
