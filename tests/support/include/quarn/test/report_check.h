// Checks a report the tests wrote against docs/report.schema.json, with
// the checker the shell tests use too (tests/support/check_report.py),
// which says on standard error what it finds wrong.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "quarn/test/temp_dir.h"

namespace quarn::test {

inline bool reportIsValid(const std::string& document) {
    TempDir dir;
    const std::string path = dir / "report.json";
    std::ofstream(path) << document;
    const std::string command = std::string("python3 '") + QUARN_SOURCE_DIR +
                                "/tests/support/check_report.py' '" + QUARN_SOURCE_DIR +
                                "/docs/report.schema.json' '" + path + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace quarn::test
