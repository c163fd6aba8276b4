// The exact bytes of a path that a dialog shows with U+FFFD.
//
// The folder of each component with U+FFFD is listed with the listing of
// system_calls.h. A folder that cannot be opened, or listed to its end,
// means that the entry cannot be told for sure, and the path is given up.

#include "quarn/platform/exact_name.h"

#include <fcntl.h>

#include <string_view>

#include "system_calls.h"

namespace quarn::platform {

namespace {

using detail::FolderListing;

// U+FFFD in UTF-8: where the dialog shows bytes that are not UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The one entry of FOLDER that SHOW shows as SHOWN; nothing when the folder
// cannot be listed to its end, or when not exactly one entry is shown so.
std::optional<std::string> onlyEntryShownAs(const std::string& folder, const std::string& shown,
                                            const ShowName& show) {
    FolderListing listing(AT_FDCWD, folder.c_str());
    if (!listing.open())
        return std::nullopt;
    std::optional<std::string> found;
    int matches = 0;
    while (const char* name = listing.next()) {
        if (show(name) == shown) {
            found = name;
            ++matches;
        }
    }
    if (listing.failed() || matches != 1)
        return std::nullopt;
    return found;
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
