/*
 * Test helpers: TempDir creates a unique folder under the system temporary folder and deletes it
 * with its contents when destroyed; free functions write, read and list files and skip root-only
 * tests.
 */
#include "quarn/test/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace quarn::test {

// mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy of the
// pattern.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

// Errors are ignored so that destruction cannot throw.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Truncates an existing file; throws when opening or writing fails.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names only, sorted, without "." and "..".
std::vector<std::string> listFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// True means the caller should skip WHAT, which happens only when root is needed and the effective
// user is not root.
bool leftOutWithoutRoot(bool needsRoot, const std::string& what) {
    if (!needsRoot || geteuid() == 0)
        return false;
    std::cout << "not run as root: \"" << what << "\" left out\n";
    return true;
}

}  // namespace quarn::test
