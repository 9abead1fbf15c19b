#pragma once

// A folder of its own for the readers that take a file: made once per process under the system's
// temporary folder and removed when the run ends (a crash leaves it for the inquiry).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "tests/fuzz/fuzz_check.hpp"

namespace pelvaro::fuzz {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelvaro-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr, "no scratch folder");
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const std::filesystem::path& scratch_folder() {
    static const ScratchFolder folder;
    return folder.path();
}

// A new file each time: ext4 writes a file that is truncated and written again out to the disk
// when it is closed, which would make the disk, not the reader, set the pace.
inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(out.good(), "a scratch file cannot be written");
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Empties the folder, so that every input starts from the same state. Folders inside are emptied
// but kept: removing a folder waits for the disk.
inline void clear_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            clear_folder(it->path());
        else
            std::filesystem::remove(it->path(), ignored);
    }
}

} // namespace pelvaro::fuzz
