// JSON text of a document, with numbers written as the shortest decimal that reads back to
// the same double (the library's own printer is not always the shortest). Strings are
// written byte for byte with JSON's escapes for quotes, backslashes and control characters;
// callers pass valid UTF-8 (file names go through fileNameText first).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zarn::sdtool {

std::string jsonText(const nlohmann::ordered_json& document, int indent = 2);

}  // namespace zarn::sdtool
