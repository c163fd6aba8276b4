// Checks a report the tests wrote against docs/report.schema.json, with
// the checker the shell tests use too (tests/support/check_report.py).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "quarn/test/temp_dir.h"

namespace quarn::test {

inline void expectValidReport(const std::string& document) {
    TempDir dir;
    const std::string path = dir / "report.json";
    std::ofstream(path) << document;
    const std::string command = std::string("python3 '") + QUARN_SOURCE_DIR +
                                "/tests/support/check_report.py' '" + QUARN_SOURCE_DIR +
                                "/docs/report.schema.json' '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << document;
}

}  // namespace quarn::test
