// What the run says to a person travels as a message id with its
// arguments, not as finished words: each program renders it in its own
// wording (quarn-shred's in cli/texts.h, the window's in wipe_run.h).
#pragma once

#include <string>
#include <vector>

#include "quarn/engine/home_guard.h"

namespace quarn::run {

enum class MessageId {
    // A folder given is not wiped as a whole; the argument is the folder.
    wholeRootRefused,       // the root folder, which holds everything
    wholeHomeRefused,       // a home folder in play
    wholeAboveHomeRefused,  // a folder that holds a home folder
    linkToFolderRefused,    // a symbolic link to a folder: never followed
};

struct Message {
    MessageId id;
    std::vector<std::string> args;
};

// Why `folder` is not wiped as a whole (`refusal` not none).
Message wholeFolderMessage(const std::string& folder, WholeFolderRefusal refusal);

}  // namespace quarn::run
