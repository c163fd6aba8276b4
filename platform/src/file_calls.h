// Pieces of the Linux file layer that its tests reach directly.
#pragma once

#include <string>

namespace quarn::platform::detail {

// How renameNoReplace goes about it.
enum class RenameWay {
    // renameat2 with RENAME_NOREPLACE, and link then unlink only where the
    // file system refuses that flag.
    noReplaceFlag,
    // Straight to link then unlink, as on a file system without the flag.
    linkThenUnlink,
};

// Gives the entry FROM of the folder FOLDER (a descriptor, or AT_FDCWD) the
// name TO in the same folder, never replacing an existing TO. Return 0 on
// success, else the errno value of the step that failed (EEXIST when TO
// exists). When the link was made but FROM could not be unlinked, TO is
// unlinked again, and the error is the one of the unlink of FROM.
int renameNoReplace(int folder, const char* from, const char* to, RenameWay way) noexcept;

// TEXT without its trailing full stops and spaces.
std::string trimReason(std::string text);

// The system's text for the errno value ERROR, made fit to follow
// "Cannot open file ...": no trailing full stop.
std::string reasonText(int error);

}  // namespace quarn::platform::detail
