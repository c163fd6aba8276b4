// A path's exact bytes from the text a dialog shows for it. A dialog shows
// names as text, with U+FFFD in place of bytes that are not UTF-8, and the
// path it hands back has lost those bytes: each such component is found
// again among the entries of its folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quarn::platform {

// How the dialog shows the bytes of one name: as UTF-8 text, with U+FFFD
// where the bytes are not UTF-8.
using ShowName = std::function<std::string(const std::string& bytes)>;

// The exact bytes of the absolute path SHOWN, UTF-8 text as the dialog hands
// it. A component without U+FFFD is its own bytes; a component with U+FFFD
// is the one entry of its folder that SHOW shows as that component. Nothing
// when SHOWN is not absolute or holds a zero byte, when a folder on the way
// cannot be listed (it is gone, is no folder, or this user may not read
// it), or when no entry or more than one is shown so: a name is never
// guessed.
std::optional<std::string> exactPath(const std::string& shown, const ShowName& show);

}  // namespace quarn::platform
