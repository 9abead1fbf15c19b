// The zip reader of the installers on any bytes, written to a file first as a download is. An
// installer taken out is a plain file of the target folder whose name fits the tool and stays below
// the size limit; a refusal leaves nothing in the folder, and nothing is ever written elsewhere.

#include <filesystem>

#include "core/base/text.hpp"
#include "core/tools/installer.hpp"
#include "core/tools/zip_installer.hpp"
#include "tests/fuzz/fuzz_files.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& folder) {
    std::error_code ec;
    std::size_t count = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path root = fuzz::scratch_folder() / "zip";
    const fs::path archive = root / "download.zip";
    const fs::path folder = root / "setup";
    fuzz::clear_folder(root);
    fuzz::write_bytes(archive, fuzz::as_text(data, size));

    auto extracted = tools::extract_installer(archive, "hwi", folder);
    require(entries_in(root) <= 2, "something was written beside the target folder");
    if (!extracted) {
        fuzz::require_readable(extracted.error());
        require(entries_in(folder) == 0, "a refused archive left a file behind");
        return 0;
    }
    require(extracted->parent_path() == folder, "an installer outside the target folder");
    auto name = extracted->filename().string();
    require(tools::safe_file_name(name).has_value(), "an installer name that is not safe");
    auto lower = base::to_lower(name);
    require(lower.starts_with("hwi") && lower.ends_with(".exe"), "an installer name of another tool");
    require(fs::is_regular_file(*extracted), "the installer is no plain file");
    require(fs::file_size(*extracted) < tools::kInstallerSizeLimit, "an installer beyond the size limit");
    require(entries_in(folder) == 1, "more than the installer was left in the folder");
    return 0;
}
