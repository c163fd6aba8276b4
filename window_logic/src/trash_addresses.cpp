#include "quarn/window/trash_addresses.h"

#include <algorithm>
#include <cctype>

namespace quarn {

namespace {

constexpr std::string_view kScheme = "trash:";

}  // namespace

bool isTrashAddress(const std::string& url) {
    if (url.size() < kScheme.size())
        return false;
    // kScheme is lower case, so only the url's byte is folded: "TRASH:x" matches. The size check
    // above keeps equal from reading past the url's end.
    return std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

std::optional<TrashAddress> parseTrashAddress(const std::string& url) {
    if (!isTrashAddress(url))
        return std::nullopt;
    std::string rest = url.substr(kScheme.size());
    // Neither form has a query or a fragment of any use here.
    rest = rest.substr(0, rest.find_first_of("?#"));
    TrashAddress address;
    std::string encoded;
    // rfind at position 0 only tests for a "///" prefix.
    if (rest.rfind("///", 0) == 0) {
        encoded = rest.substr(3);
    } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] != '/') {
        // "/ID-NAME": the number, a dash, the name.
        const std::size_t dash = rest.find('-');
        // find gives the first dash, so the name may hold dashes: "/12-a-b" gives number "12" and
        // name "a-b". A dash at 1 means an empty number, as in "/-x".
        if (dash == std::string::npos || dash == 1)
            return std::nullopt;
        const std::string number = rest.substr(1, dash - 1);
        // At most six digits, so "/1234567-x" is refused.
        if (number.size() > 6 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        address.kdeTrash = static_cast<unsigned>(std::stoul(number));
        encoded = rest.substr(dash + 1);
    } else {
        return std::nullopt;
    }
    while (!encoded.empty() && encoded.back() == '/')
        encoded.pop_back();
    // A '/' left names something below an item.
    if (encoded.empty() || encoded.find('/') != std::string::npos)
        return std::nullopt;
    std::optional<std::string> name = percentDecode(encoded);
    if (!name || name->empty() || name->find('/') != std::string::npos ||
        name->find('\0') != std::string::npos || *name == "." || *name == "..")
        return std::nullopt;
    // Only in the "///" form does a decoded name that starts with a backslash count as a full
    // path: "\home\a" becomes "/home/a" and is matched by path, not by name.
    if (!address.kdeTrash && name->front() == '\\') {
        std::replace(name->begin(), name->end(), '\\', '/');
        address.path = true;
    }
    address.name = std::move(*name);
    return address;
}

TrashMatch matchTrashAddress(const TrashAddress& address, const std::vector<TrashItem>& items) {
    TrashMatch match;
    auto search = [&](auto&& wanted) {
        for (const TrashItem& item : items) {
            if (!wanted(item))
                continue;
            // A second hit turns the result into several and ends the search.
            if (match.kind == TrashMatch::Kind::found) {
                match = {TrashMatch::Kind::several, nullptr};
                return;
            }
            match = {TrashMatch::Kind::found, &item};
        }
    };
    if (address.path) {
        search([&](const TrashItem& item) { return item.path == address.name; });
        return match;
    }
    // With no number, home items are searched first and the other trashes only if home gave none.
    // Number 0 searches home only, and any other number searches the other trashes only; which
    // nonzero number it is does not matter here.
    const bool home = !address.kdeTrash || *address.kdeTrash == 0;
    if (home)
        search([&](const TrashItem& item) { return item.home && item.name == address.name; });
    if (match.kind == TrashMatch::Kind::none && (!address.kdeTrash || *address.kdeTrash != 0))
        search([&](const TrashItem& item) { return !item.home && item.name == address.name; });
    return match;
}

}  // namespace quarn
