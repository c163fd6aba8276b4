#include "quarn/run/operands.h"

#include <cstddef>

namespace quarn::run {

namespace {

// Takes each operand once: a folder given again, or lying in a folder
// given, and a file in a folder given, are left to that folder's walk.
// Found by identity, climbing through "..", so that no spelling of a path
// hides an overlap; the climb stops where the mount changes, as the walk
// does.
void takeInnerOnce(Operands& operands, FileLooks& looks) {
    if (operands.folders.empty())
        return;
    std::vector<Identity> given;
    for (const std::string& folder : operands.folders)
        given.push_back(looks.operand(folder).id);
    // For each folder, the one whose walk takes it, or -1.
    std::vector<int> outer(given.size(), -1);
    const auto walkHolding = [&](const std::vector<Identity>& above) {
        for (const Identity& id : above)
            for (std::size_t i = 0; i < given.size(); ++i)
                if (given[i] == id)
                    return static_cast<int>(i);
        return -1;
    };
    for (std::size_t i = 0; i < given.size(); ++i) {
        for (std::size_t j = 0; j < i && outer[i] < 0; ++j)
            if (given[j] == given[i])
                outer[i] = static_cast<int>(j);
        if (outer[i] < 0)
            outer[i] = walkHolding(looks.foldersAbove(operands.folders[i], true));
    }
    // The folder that is walked in the end: an outer folder may be inner
    // to another.
    const auto walked = [&](int i) {
        while (outer[static_cast<std::size_t>(i)] >= 0)
            i = outer[static_cast<std::size_t>(i)];
        return operands.folders[static_cast<std::size_t>(i)];
    };
    std::vector<std::string> files, folders;
    for (const std::string& file : operands.files) {
        const int holder = walkHolding(looks.foldersAbove(file, false));
        if (holder < 0)
            files.push_back(file);
        else
            operands.inner.emplace_back(file, walked(holder));
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (outer[i] < 0)
            folders.push_back(operands.folders[i]);
        else
            operands.inner.emplace_back(operands.folders[i], walked(static_cast<int>(i)));
    }
    operands.files = std::move(files);
    operands.folders = std::move(folders);
}

}  // namespace

Operands sortOperands(const std::vector<std::string>& names, bool recursive, const HomeGuard& guard,
                      FileLooks& looks) {
    Operands operands;
    if (!recursive) {
        operands.files = names;
        return operands;
    }
    for (const std::string& name : names) {
        if (looks.operand(name).kind == OperandLook::Kind::other) {
            operands.files.push_back(name);
            continue;
        }
        if (const WholeFolderRefusal why = guard.refusal(name); why != WholeFolderRefusal::none) {
            operands.refused.push_back({name, why});
            continue;
        }
        operands.folders.push_back(name);
    }
    takeInnerOnce(operands, looks);
    return operands;
}

}  // namespace quarn::run
