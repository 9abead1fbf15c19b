// The RTSS parser on hostile memory: the first 8 bytes pick the process id and the ring position
// seen last, the rest is the shared memory.

#include <cstdint>
#include <cstring>

#include "core/system/monitor/shm_parsers.hpp"

using namespace pelvaro::system;

namespace {

std::uint64_t u64_at(const std::uint8_t* data) {
    std::uint64_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    std::uint32_t pid, last;
    std::memcpy(&pid, data, 4);
    std::memcpy(&last, data + 4, 4);
    ShmBytes view(data + 8, size - 8);

    rtss_signature_matches(view);
    if (auto header = read_rtss_header(view)) {
        auto entry = find_rtss_entry(view, header->first_entry, header->entry_size, header->entry_count, pid);
        if (entry && (*entry > view.size() || view.size() - *entry < 4))
            __builtin_trap(); // an entry whose process id is not inside the view
    }
    if (auto attachment = rtss_attach(view, pid)) {
        if (attachment->entry > view.size() || view.size() - attachment->entry < kRtssEntryMinSize)
            __builtin_trap();
        attachment->last_position = last;
        auto frames = rtss_poll(view, pid, *attachment);
        if (!frames || frames->size() >= kRtssRingLength)
            __builtin_trap();
        for (double ms : *frames)
            if (!(ms > 0 && ms < 10000))
                __builtin_trap();
        auto again = rtss_poll(view, pid, *attachment);
        if (!again || !again->empty())
            __builtin_trap(); // nothing was written in between
    }
    // the entry search and the text reader also take 64-bit values from outside
    if (view.size() >= 24)
        find_rtss_entry(view, u64_at(view.data()), u64_at(view.data() + 8), u64_at(view.data() + 16), pid);
    read_fixed_text(view, pid, last);
    return 0;
}
