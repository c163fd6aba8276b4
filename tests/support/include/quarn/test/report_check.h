// Checks reports the tests wrote against docs/report.schema.json, with the
// checker the shell tests use too (tests/support/check_report.py). Starting
// python3 and its schema library takes longer than a test's own work, so a
// test gathers its documents and has them checked in one start.
#pragma once

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "quarn/test/temp_dir.h"

namespace quarn::test {

class ReportChecks {
public:
    // Keeps `document` to be checked, named `what` in what is said of it.
    void add(const std::string& what, const std::string& document) {
        documents_.emplace_back(what, document);
    }

    // Checks every document added since the last check, in one start of
    // the checker: the names of those the schema refuses (or that are not
    // JSON), in the order added; empty when it takes them all. The
    // checker's complaints and each refused document go to standard error.
    std::vector<std::string> refused() {
        std::vector<std::pair<std::string, std::string>> documents;
        documents.swap(documents_);
        if (documents.empty())
            return {};
        TempDir dir;
        std::string command = std::string("python3 '") + QUARN_SOURCE_DIR +
                              "/tests/support/check_report.py' '" + QUARN_SOURCE_DIR +
                              "/docs/report.schema.json'";
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < documents.size(); ++i) {
            paths.push_back(dir / ("report-" + std::to_string(i) + ".json"));
            std::ofstream(paths.back()) << documents[i].second;
            command += " '" + paths.back() + "'";
        }
        command += " 2>&1";
        std::string said;
        if (FILE* out = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
                said.append(buffer, n);
            if (::pclose(out) == 0)
                return {};
        }
        std::cerr << said;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < documents.size(); ++i)
            if (said.find(paths[i] + ": ") != std::string::npos) {
                names.push_back(documents[i].first);
                std::cerr << paths[i] << " is " << documents[i].first << ":\n"
                          << documents[i].second << "\n";
            }
        if (names.empty())  // the checker did not run, or said nothing of any document
            names.push_back("(the checker failed: " + said + ")");
        return names;
    }

private:
    std::vector<std::pair<std::string, std::string>> documents_;
};

// One document checked alone: true when the schema takes it.
inline bool reportIsValid(const std::string& document) {
    ReportChecks checks;
    checks.add("the report", document);
    return checks.refused().empty();
}

}  // namespace quarn::test
