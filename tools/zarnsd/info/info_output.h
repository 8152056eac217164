// `zarnsd info`: the header report as text for people or JSON for programs.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "card/check.h"
#include "card/header_report.h"

namespace zarn::sdtool {

void writeInfoText(std::ostream& out, const std::string& file, const HeaderReport& report,
                   const Verdict& verdict);

// File names are escaped as fileNameText does. Floats appear as the shortest decimal that reads
// back as the same float32; NaN and infinities, which JSON has no numbers for, appear as null. The
// object of an input that has no header to show: its name and why.
nlohmann::ordered_json unreadableJson(const std::string& file, const Verdict& verdict);

nlohmann::ordered_json infoJson(const std::string& file, const HeaderReport& report,
                                const Verdict& verdict);

}  // namespace zarn::sdtool
