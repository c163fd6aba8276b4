/*
 * Splits and joins slash-separated names as plain strings.
 */
#include "quarn/engine/paths.h"

namespace quarn {

// "a/b" gives "a/", keeping the slash, and "b" gives an empty string.
std::string folderPart(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string entryPart(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Example: "a/b" gives "a", "/x" gives "/", and "b" gives ".".
std::string folderOf(const std::string& name) {
    std::string folder = folderPart(name);
    if (folder.size() > 1)
        folder.pop_back();
    return folder.empty() ? std::string(".") : folder;
}

// An empty folder gives the entry alone, and no second slash is added after one.
std::string joinPath(const std::string& folder, const std::string& entry) {
    if (folder.empty())
        return entry;
    return folder.back() == '/' ? folder + entry : folder + '/' + entry;
}

}  // namespace quarn
