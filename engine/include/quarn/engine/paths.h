// Paths as the file layer takes them: a folder part, opened once, and the
// name of one entry in it. Names are bytes; only '/' separates.
#pragma once

#include <string>

namespace quarn {

// The folder part of a path: up to and including its last '/'; empty when
// there is none.
std::string folderPart(const std::string& name);
// The rest: the name of the entry in that folder.
std::string entryPart(const std::string& name);
// The folder that holds the entry `name`, as a path of its own: the folder
// part without its last '/' (but "/" stays), or "." when there is none.
std::string folderOf(const std::string& name);
// `entry` in the folder whose path is `folder`.
std::string joinPath(const std::string& folder, const std::string& entry);

}  // namespace quarn
