/*
 * Maps each refusal to wipe a whole folder to its message, with the folder as the one argument.
 */
#include "quarn/run/messages.h"

#include <stdexcept>

namespace quarn::run {

Message wholeFolderMessage(const std::string& folder, WholeFolderRefusal refusal) {
    switch (refusal) {
    case WholeFolderRefusal::none:
        break;
    case WholeFolderRefusal::root:
        return {MessageId::wholeRootRefused, {folder}};
    case WholeFolderRefusal::home:
        return {MessageId::wholeHomeRefused, {folder}};
    case WholeFolderRefusal::aboveHome:
        return {MessageId::wholeAboveHomeRefused, {folder}};
    case WholeFolderRefusal::link:
        return {MessageId::linkToFolderRefused, {folder}};
    }
    // Reached for none, or for a value outside the enum.
    throw std::logic_error("a folder that may be wiped has no refusal to say");
}

}  // namespace quarn::run
