// The exact bytes of a path that a dialog shows with U+FFFD.
//
// The folder of each component with U+FFFD is listed through the helpers of
// system_calls.h, each of which returns 0 or the errno value. Any failure
// means that the entry cannot be told for sure, and the path is given up.

#include "quarn/platform/exact_name.h"

#include <dirent.h>
#include <fcntl.h>

#include <string_view>

#include "system_calls.h"

namespace quarn::platform {

namespace {

using detail::closeHandle;
using detail::endListing;
using detail::nextEntry;
using detail::openIn;
using detail::startListing;

// U+FFFD in UTF-8: where the dialog shows bytes that are not UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The listing of a folder, ended when the object goes.
class Listing {
public:
    // Lists the folder PATH; open() says whether that worked.
    explicit Listing(const std::string& path) noexcept {
        int fd = -1;
        if (openIn(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, &fd) != 0)
            return;
        if (startListing(fd, &listing_) != 0) {
            closeHandle(fd);
            listing_ = nullptr;
        }
    }
    ~Listing() {
        if (listing_)
            endListing(listing_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    bool open() const { return listing_ != nullptr; }
    // Stores the next name in *NAME, null at the end of the folder. False
    // when the rest of the folder cannot be read.
    bool next(const char** name) noexcept { return nextEntry(listing_, name) == 0; }

private:
    DIR* listing_ = nullptr;
};

// The one entry of FOLDER that SHOW shows as SHOWN; nothing when the folder
// cannot be listed to its end, or when not exactly one entry is shown so.
std::optional<std::string> onlyEntryShownAs(const std::string& folder, const std::string& shown,
                                            const ShowName& show) {
    Listing listing(folder);
    if (!listing.open())
        return std::nullopt;
    std::optional<std::string> found;
    int matches = 0;
    const char* name = nullptr;
    while (listing.next(&name)) {
        if (!name)
            return matches == 1 ? found : std::nullopt;
        if (show(name) == shown) {
            found = name;
            ++matches;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> exactPath(const std::string& shown, const ShowName& show) {
    if (shown.empty() || shown.front() != '/' || shown.find('\0') != std::string::npos)
        return std::nullopt;
    std::string exact;
    for (std::size_t at = 1; at <= shown.size();) {
        std::size_t end = shown.find('/', at);
        if (end == std::string::npos)
            end = shown.size();
        const std::string part = shown.substr(at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        if (part.find(kReplacement) == std::string::npos) {
            exact += '/' + part;
            continue;
        }
        const std::optional<std::string> found =
            onlyEntryShownAs(exact.empty() ? "/" : exact, part, show);
        if (!found)
            return std::nullopt;
        exact += '/' + *found;
    }
    return exact.empty() ? std::string("/") : exact;
}

}  // namespace quarn::platform
