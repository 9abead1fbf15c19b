#pragma once

#include <cstdint>
#include <string>

#include "pelvaro/platform/guid.hpp"
#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

// Power plans and their AC values. Failures carry the code the power functions return.
class Power {
public:
    virtual ~Power() = default;
    virtual OsResult<Guid> active_scheme() = 0;
    virtual OsResult<void> set_active_scheme(const Guid& plan) = 0;
    virtual OsResult<std::uint32_t> read_ac_value(const Guid& plan, const Guid& subgroup, const Guid& setting) = 0;
    virtual OsResult<void> write_ac_value(const Guid& plan, const Guid& subgroup, const Guid& setting,
                                          std::uint32_t value) = 0;
    // A missing plan fails with file_not_found.
    virtual OsResult<std::string> friendly_name(const Guid& plan) = 0;
};

} // namespace pelvaro::platform
