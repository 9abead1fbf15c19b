#pragma once

#include <atomic>
#include <filesystem>

#include "core/update/download.hpp"
#include "core/update/manifest.hpp"

namespace pelvaro::update {

// Puts the verified installer of a release into "setups" of the updates folder and gives its
// path. An installer already there with the right digest is used as it is, without the network.
Result<std::filesystem::path> download_release(const UpdateConfig& config, const Release& release,
                                               const std::filesystem::path& updates, const std::atomic<bool>& cancel,
                                               ProgressEmitter emitter);

} // namespace pelvaro::update
