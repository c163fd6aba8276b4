// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quarn::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder, as text.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to a new file `path`, replacing any.
void writeFile(const std::string& path, const std::string& bytes);
// The whole content of `path`.
std::string readFile(const std::string& path);
// The names in `folder`, sorted.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

// Whether the case `what` of a table, which needs root when `needsRoot`,
// must be left out because this process is not root; says so when it is.
bool leftOutWithoutRoot(bool needsRoot, const std::string& what);

}  // namespace quarn::test
