// The addresses a file manager passes to `quarn --uris`, one a argument,
// as the window takes them.
//
// A "file:" address names a local file by the exact bytes of its path:
// each %XX is that byte, whatever the bytes make (a newline, bytes that are
// not UTF-8). Its host must be empty or "localhost"; "file:/PATH" (no
// host) is read too. One that cannot be a local path (another host, a
// query or a fragment, a % not followed by two hex digits, a %00, a path
// that does not start with '/') is no local file, and is taken as a drop
// takes an address of another scheme: refused with the Notice. The top of
// the Trash ("trash:///", "trash:/") stands for everything in it; any other
// "trash:" address is an item of the Trash, found as a drop finds it. An
// absolute path (a '/' first, which no address has) is taken as it is, not
// decoded: some file managers pass a local file's path where URIs are asked
// for (KDE's, for one).
#pragma once

#include <string>

namespace quarn {

struct UriAddress {
    enum class Kind {
        file,   // a local file; `text` is its path
        trash,  // the whole Trash; `text` is empty
        other,  // anything else, `text` the address as given
    } kind = Kind::other;
    std::string text;
    bool operator==(const UriAddress&) const = default;
};

// What the address `uri` names. A local path keeps no trailing '/' but the
// root's.
UriAddress readUri(const std::string& uri);

}  // namespace quarn
