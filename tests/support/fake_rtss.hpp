/*
 * Builds a POSIX shared memory segment laid out with the offsets of shm_parsers.hpp, so that a
 * reader can map it by name. The constructor fills in the header and the single entry, frames()
 * appends frame times to the entry's ring, and remove() takes the name away while the mapping
 * stays.
 */
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/system/monitor/shm_parsers.hpp"

namespace pelvaro::test {

// RivaTuner Statistics Server's memory with one entry, written by the test.
class FakeRtss {
public:
    FakeRtss(std::string name, std::uint32_t pid) : name_(std::move(name)) {
        using namespace system;
        // A segment left behind under this name would make O_EXCL fail below.
        shm_unlink(name_.c_str());
        fd_ = shm_open(name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(kSize)) != 0)
            throw std::runtime_error("no RTSS memory: " + name_);
        void* address = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (address == MAP_FAILED)
            throw std::runtime_error("no RTSS memory: " + name_);
        data_ = static_cast<std::uint8_t*>(address);
        put(kRtssVersionAt, kRtssMinVersion);
        put(kRtssEntrySizeAt, static_cast<std::uint32_t>(kRtssEntryMinSize));
        put(kRtssFirstEntryAt, static_cast<std::uint32_t>(kEntry));
        put(kRtssEntryCountAt, std::uint32_t{1});
        put(kEntry + kRtssPidAt, pid);
        // The signature is written last, after the fields it introduces.
        put(kRtssSignatureAt, kRtssSignature);
    }
    ~FakeRtss() {
        remove();
        munmap(data_, kSize);
        close(fd_);
    }
    FakeRtss(const FakeRtss&) = delete;
    FakeRtss& operator=(const FakeRtss&) = delete;

    void frames(int count, std::uint32_t micros) {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < count; ++i) {
            // Slots are 4 bytes wide. From position kRtssRingLength - 1, two frames fill the last
            // slot and then slot 0, and leave position_ at 1.
            put(kEntry + system::kRtssRingAt + 4 * std::uint64_t{position_}, micros);
            position_ = (position_ + 1) % system::kRtssRingLength;
        }
        // Stores the slot the next frame will take, not the one written last.
        put(kEntry + system::kRtssRingPositionAt, position_);
    }
    // As RTSS does when the game ends.
    void remove() {
        // Unlinks once only, so the destructor cannot take away a newer segment that has since got
        // the same name.
        if (!removed_.exchange(true))
            shm_unlink(name_.c_str());
    }

private:
    static constexpr std::uint64_t kEntry = system::kRtssHeaderSize;
    static constexpr std::size_t kSize = system::kRtssHeaderSize + system::kRtssEntryMinSize;

    template <class T> void put(std::uint64_t offset, T value) { std::memcpy(data_ + offset, &value, sizeof value); }

    std::string name_;
    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
    std::mutex mutex_;
    std::uint32_t position_ = 0;
    std::atomic<bool> removed_{false};
};

} // namespace pelvaro::test
