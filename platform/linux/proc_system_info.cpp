/*
 * Answers questions about processor load, memory, drives, uptime and processor names from the
 * kernel's text files and from statvfs. Each query reads its file afresh and, uptime aside, hands
 * the text to a parse function that touches no files, so the only lasting state is the environment
 * reference and the tick rate set by the constructor. The volume list joins the mount table with
 * size figures from statvfs and with names and flags found below /dev and /sys. A file that can't
 * be opened counts as empty text, which ends as zeros or empty lists, not as an error.
 */
#include "linux/proc_system_info.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace pelvaro::platform::linux_impl {
namespace {

namespace fs = std::filesystem;

// Files below /proc report a size of 0, so they are read until the end.
std::string read_text_file(const char* path) {
    std::string text;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A read error ends the loop just as the end of the file does, and the caller gets
        // whatever came before it.
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// The result is a view into the caller's text and lives no longer than that text does.
std::string_view trim(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Blank lines are passed on too, but a final newline adds no empty line: "a\n\nb\n" calls f with
// "a", "" and "b".
template <class F> void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        auto end = text.find('\n');
        f(text.substr(0, end));
        // The last line may lack a newline. Without this stop, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would never end.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// Reads the digits at the start and ignores what follows, so "12kB" gives 12. A leading blank or
// sign, empty text or a number beyond 64 bits gives nullopt.
std::optional<std::uint64_t> to_number(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// Counts from outside may be of any size; they stop at the largest value instead of wrapping, so
// that an idle time never exceeds the total it is part of.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

// "key<blanks>:<blanks>value" as /proc/cpuinfo and /proc/meminfo write it.
std::pair<std::string_view, std::string_view> key_and_value(std::string_view line) {
    // Only the first colon splits the line, so a value may hold more of them. A line without any
    // becomes a key with an empty value.
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return {trim(line), {}};
    return {trim(line.substr(0, colon)), trim(line.substr(colon + 1))};
}

// "\040" and the like in device names and mount points.
std::string decode_octal(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound makes sure three characters follow the backslash. "\040" gives 0 * 64 + 4 * 8
        // + 0 = 32, a blank; a backslash without three octal digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto digits = field.substr(i + 1, 3);
            bool octal = std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '7'; });
            if (octal) {
                out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// "\x20" and the like in the names below /dev/disk/by-label.
std::string decode_hex(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            unsigned value = 0;
            auto [end, ec] = std::from_chars(name.data() + i + 2, name.data() + i + 4, value, 16);
            // Both digits must have been used. In "\x2g" the conversion stops after the 2, so the
            // backslash is kept and the rest follows as plain text.
            if (ec == std::errc() && end == name.data() + i + 4) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

// Resolves symbolic links so that two names of one device compare equal; a path that can't be
// resolved comes back unchanged.
std::string canonical_or_same(const std::string& path) {
    std::error_code ec;
    auto resolved = fs::canonical(path, ec);
    return ec ? path : resolved.string();
}

bool is_block_device(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The volume name where udev gives one, else the device's own name ("sda1").
std::string label_of(const std::string& device) {
    auto resolved = canonical_or_same(device);
    std::error_code ec;
    // If the folder doesn't exist, the iterator starts at its end and the device name below is
    // used.
    for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps one dangling link from ending the walk, since the loop
        // condition tests ec.
        std::error_code link_ec;
        auto target = fs::canonical(it->path(), link_ec);
        if (!link_ec && target.string() == resolved)
            return decode_hex(it->path().filename().string());
    }
    return fs::path(resolved).filename().string();
}

// A partition is removable when its disk is.
bool removable_of(const std::string& device) {
    auto name = fs::path(canonical_or_same(device)).filename().string();
    if (name.empty())
        return false;
    std::error_code ec;
    // The entry is a link into the device tree, where a partition's folder lies inside that of its
    // disk. Resolved, "sda1" ends in "sda/sda1", so the parent's name "sda" leads to the flag.
    auto node = fs::canonical(fs::path("/sys/class/block") / name, ec);
    if (ec)
        return false;
    auto disk = fs::exists(node / "partition", ec) ? node.parent_path().filename().string() : name;
    auto flag = read_text_file(("/sys/block/" + disk + "/removable").c_str());
    // The kernel ends the flag with a newline, hence the trim. A missing file gives empty text and
    // so false.
    return trim(flag) == "1";
}

std::optional<Volume> volume_at(const std::string& folder) {
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0)
        return std::nullopt;
    Volume volume;
    // f_blocks and f_bavail count in units of f_frsize, not f_bsize. The cast comes before the
    // product so that it is computed in 64 bits even where the fields are narrower.
    volume.total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    // f_bavail leaves out blocks reserved for the superuser, so total minus free can be more than
    // the files take up.
    volume.free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return volume;
}

// Images of packages and the like are block devices too, but no drive a user would call one.
constexpr std::string_view kImageTypes[] = {"squashfs", "erofs"};

} // namespace

std::vector<CpuTimes> parse_proc_stat(std::string_view text, long ticks_per_second) {
    // A second has 10,000,000 units of 100 ns, so at 100 ticks per second one tick is 100,000
    // units. A rate of zero or less falls back to that figure and avoids a division by zero.
    const std::uint64_t per_tick =
        ticks_per_second > 0 ? 10'000'000u / static_cast<std::uint64_t>(ticks_per_second) : 100'000u;
    std::vector<CpuTimes> out;
    for_each_line(text, [&](std::string_view line) {
        // The digit after "cpu" tells a single processor's line from the summary line, which has a
        // blank there. The size test must come before line[3] is read.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            return;
        // user nice system idle iowait irq softirq steal guest guest_nice; the guest times are
        // already part of user and nice
        std::uint64_t fields[8] = {};
        // find gives npos when there is no blank, and substr would throw on it; min turns it into
        // an empty rest.
        auto rest = line.substr(std::min(line.find(' '), line.size()));
        for (auto& field : fields) {
            rest = trim(rest);
            auto end = rest.find(' ');
            // Kernels that write fewer columns leave the later fields at 0.
            field = to_number(rest.substr(0, end)).value_or(0);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        }
        std::uint64_t total = 0;
        for (auto field : fields)
            total = saturating_add(total, field);
        // Waiting for I/O counts as idle. "cpu0 10 0 5 80 5 0 0 0" has 85 idle ticks of 100, which
        // at 100 ticks per second gives 8,500,000 and 10,000,000.
        auto idle = saturating_add(fields[3], fields[4]);
        out.push_back(CpuTimes{saturating_mul(idle, per_tick), saturating_mul(total, per_tick)});
    });
    return out;
}

MemoryFigures parse_meminfo(std::string_view text) {
    MemoryFigures figures;
    // Optional, so that a reported 0 stays apart from a missing line; MemFree stands in only for
    // the latter, whatever the order of the lines.
    std::optional<std::uint64_t> available;
    std::uint64_t free = 0;
    for_each_line(text, [&](std::string_view line) {
        auto [key, value] = key_and_value(line);
        // Cuts off the unit: "16384 kB" gives 16384, stored below as 16,777,216 bytes.
        auto kib = to_number(value.substr(0, value.find(' '))).value_or(0);
        if (key == "MemTotal")
            figures.total = kib * 1024;
        else if (key == "MemAvailable")
            available = kib * 1024;
        else if (key == "MemFree")
            free = kib * 1024;
    });
    figures.available = available.value_or(free);
    return figures;
}

CpuList parse_cpuinfo(std::string_view text) {
    CpuList list;
    std::set<std::pair<std::string, std::string>> cores;
    std::string physical_id;
    for_each_line(text, [&](std::string_view line) {
        auto [key, value] = key_and_value(line);
        if (key == "processor") {
            // The entry is added at once, so brands has one element per logical processor even if
            // no name follows. Clearing the id keeps the previous block's package from leaking
            // into this one.
            list.brands.emplace_back();
            physical_id.clear();
        } else if (list.brands.empty()) {
            // Lines before the first "processor" belong to none, and back() below needs a
            // non-empty list.
            return;
        } else if (key == "model name") {
            list.brands.back() = std::string(value);
        } else if (key == "physical id") {
            physical_id = std::string(value);
        } else if (key == "core id") {
            // Relies on "physical id" coming before "core id" within a block. Hyperthreads repeat
            // a pair, so two packages of two cores with two threads each give 8 inserts but 4
            // cores.
            cores.emplace(physical_id, std::string(value));
        }
    });
    list.physical_cores = static_cast<std::uint32_t>(cores.size());
    return list;
}

std::vector<MountEntry> parse_mounts(std::string_view text) {
    std::vector<MountEntry> out;
    for_each_line(text, [&](std::string_view line) {
        std::string_view fields[3];
        for (auto& field : fields) {
            line = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            auto end = std::min(line.find(' '), line.size());
            field = line.substr(0, end);
            line.remove_prefix(end);
        }
        if (fields[2].empty())
            return;
        // Decoding waits until the fields are split, or a decoded blank in a mount point would be
        // taken for a separator.
        out.push_back(MountEntry{decode_octal(fields[0]), decode_octal(fields[1]), std::string(fields[2])});
    });
    return out;
}

ProcSystemInfo::ProcSystemInfo(Environment& environment)
    : environment_(environment), ticks_per_second_(sysconf(_SC_CLK_TCK)) {
    // sysconf returns -1 on failure.
    if (ticks_per_second_ <= 0)
        ticks_per_second_ = 100;
}

std::vector<CpuTimes> ProcSystemInfo::cpu_times() {
    return parse_proc_stat(read_text_file("/proc/stat"), ticks_per_second_);
}

MemoryFigures ProcSystemInfo::memory() {
    return parse_meminfo(read_text_file("/proc/meminfo"));
}

std::vector<Volume> ProcSystemInfo::volumes() {
    auto mounts = parse_mounts(read_text_file("/proc/self/mounts"));
    std::vector<Volume> out;

    // The machine's drive lives in a folder of some file system; that one stands for C:.
    auto drive = environment_.native_path("C:\\").lexically_normal();
    // A path ending in a slash has no file name. Dropping the slash first makes the next
    // parent_path() step up a folder: "/x/c/" becomes "/x/c" and then "/x".
    if (!drive.has_filename())
        drive = drive.parent_path();
    auto holder = canonical_or_same(drive.parent_path().string());
    if (auto volume = volume_at(holder)) {
        const MountEntry* best = nullptr;
        for (const auto& m : mounts) {
            // Compares whole path components, so "/home2" isn't below "/home". For the holder
            // "/home/u", the mount "/home" gives "u", "/home/u" gives "." and "/var" gives
            // "../home/u", which is ruled out. Mounts that pass all lie on one path, so the longer
            // string is the deeper one.
            auto relative = fs::path(holder).lexically_relative(m.mount_point);
            bool below = !relative.empty() && !relative.native().starts_with("..");
            // the deepest mount holds it; of two at one place the later one hides the earlier
            if (below && (best == nullptr || m.mount_point.size() >= best->mount_point.size()))
                best = &m;
        }
        volume->mount = "C:\\";
        if (best != nullptr && best->device.starts_with("/dev/")) {
            volume->label = label_of(best->device);
            volume->removable = removable_of(best->device);
        } else if (best != nullptr) {
            // File systems without a device node, such as tmpfs, show the source name from the
            // mount table.
            volume->label = best->device;
        }
        out.push_back(std::move(*volume));
    }

    // The device behind C: isn't entered here, so its file system can appear again under its own
    // mount point.
    std::set<std::string> seen; // a device mounted twice (bind mounts, subvolumes) is one volume
    for (const auto& m : mounts) {
        if (!m.device.starts_with("/dev/") || std::ranges::find(kImageTypes, m.type) != std::end(kImageTypes))
            continue;
        auto device = canonical_or_same(m.device);
        std::error_code ec;
        // insert changes the set and so stands last: a mount that fails an earlier test, such as a
        // single file bound over another, doesn't use up its device.
        if (!is_block_device(device) || !fs::is_directory(m.mount_point, ec) || !seen.insert(device).second)
            continue;
        auto volume = volume_at(m.mount_point);
        if (!volume)
            continue;
        volume->mount = m.mount_point;
        volume->label = label_of(m.device);
        volume->removable = removable_of(m.device);
        out.push_back(std::move(*volume));
    }
    return out;
}

std::uint64_t ProcSystemInfo::uptime_ms() {
    auto text = read_text_file("/proc/uptime");
    char* end = nullptr;
    // Only the first number counts; "12.50 40.00" gives 12500. If none is found, end stays at the
    // start of the text, which also covers an unreadable file.
    double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || seconds < 0)
        return 0;
    return static_cast<std::uint64_t>(seconds * 1000.0);
}

std::vector<std::string> ProcSystemInfo::cpu_brands() {
    return parse_cpuinfo(read_text_file("/proc/cpuinfo")).brands;
}

std::uint32_t ProcSystemInfo::physical_cores() {
    return parse_cpuinfo(read_text_file("/proc/cpuinfo")).physical_cores;
}

} // namespace pelvaro::platform::linux_impl
