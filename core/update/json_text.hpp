#pragma once

#include <string>

#include "core/base/json.hpp"

namespace pelvaro::update {

// JSON text of the files and settings the updater writes. Unlike base::json's writers it refuses
// ill-formed UTF-8 (a path that is no Unicode) instead of replacing it, since a replaced path
// would name another file.
base::Result<std::string> write_json_text(const base::json::Value& value, int indent);

} // namespace pelvaro::update
