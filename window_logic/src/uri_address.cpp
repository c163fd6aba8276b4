#include "quarn/window/uri_address.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "quarn/engine/trash.h"

namespace quarn {

namespace {

// Whether `text` starts with `prefix`, in any case of letters.
bool startsWithFolded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

bool equalFolded(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && startsWithFolded(text, lower);
}

// The path of the "file:" address whose part after the scheme is `rest`;
// none when it names no local file.
std::optional<std::string> localPath(std::string_view rest) {
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalFolded(host, "localhost"))
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    // A name's own '?' and '#' come encoded: a bare one starts a query or
    // a fragment, which no file has.
    if (rest.empty() || rest.front() != '/' || rest.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    std::optional<std::string> path = percentDecode(std::string(rest));
    if (!path || path->find('\0') != std::string::npos)
        return std::nullopt;
    while (path->size() > 1 && path->back() == '/')
        path->pop_back();
    return path;
}

}  // namespace

UriAddress readUri(const std::string& uri) {
    constexpr std::string_view kFile = "file:", kTrash = "trash:";
    if (!uri.empty() && uri.front() == '/')
        return {UriAddress::Kind::file, uri};
    if (startsWithFolded(uri, kFile)) {
        if (std::optional<std::string> path = localPath(std::string_view(uri).substr(kFile.size())))
            return {UriAddress::Kind::file, std::move(*path)};
        return {UriAddress::Kind::other, uri};
    }
    if (startsWithFolded(uri, kTrash)) {
        const std::string_view rest = std::string_view(uri).substr(kTrash.size());
        if (rest == "/" || rest == "///")
            return {UriAddress::Kind::trash, {}};
    }
    return {UriAddress::Kind::other, uri};
}

}  // namespace quarn
