#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.hpp"

namespace pelvaro::test {

// A file of the user's and a symbolic link to it, planted under a name the program writes.
struct PlantedLink {
    static constexpr std::string_view kContent = "the user's own file";

    PlantedLink(const std::filesystem::path& name_, const std::filesystem::path& victim_)
        : name(name_), victim(victim_) {
        write_file(victim, kContent);
        std::filesystem::create_symlink(victim, name);
    }

    // The user's file kept its content and the name now holds a regular file of its own.
    ::testing::AssertionResult left_alone() const {
        if (read_file(victim) != kContent)
            return ::testing::AssertionFailure() << victim << " was written: " << read_file(victim);
        if (std::filesystem::is_symlink(name))
            return ::testing::AssertionFailure() << name << " is still a link";
        return ::testing::AssertionSuccess();
    }

    std::filesystem::path name;
    std::filesystem::path victim;
};

} // namespace pelvaro::test
