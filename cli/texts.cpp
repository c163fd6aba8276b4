#include "texts.h"

#include <cstdio>
#include <cstring>

#include "options.h"
#include "quarn/engine/clock_text.h"
#include "quarn/engine/paths.h"
#include "quarn/engine/shell_quote.h"

namespace quarn::cli {

std::string errorText(int error) { return std::strerror(error); }

std::string aboutName(const std::string& name) {
    return std::string(kProgram) + ": " + quoteName(name) + ": ";
}

std::string cannotText(const std::string& what, const std::string& why) {
    return std::string(kProgram) + ": cannot " + what + ": " + why;
}

std::string sameFileText(const run::Dropped& dropped) {
    return aboutName(dropped.name) + "the same file as " + quoteName(dropped.first) +
           "; it is shredded once";
}

std::string wholeFolderText(WholeFolderRefusal refusal) {
    switch (refusal) {
    case WholeFolderRefusal::none:
        break;
    case WholeFolderRefusal::root:
        return "refusing to shred the root folder as a whole";
    case WholeFolderRefusal::home:
        return "refusing to shred the home folder as a whole";
    case WholeFolderRefusal::aboveHome:
        return "refusing to shred a folder that holds a home folder as a whole";
    case WholeFolderRefusal::link:
        return "a symbolic link to a folder: not followed (name the folder itself to shred it)";
    }
    return {};
}

std::string failureText(const Outcome& outcome) {
    std::string text = outcome.reason;
    switch (outcome.step) {
    case Step::open:
        text = "cannot open: " + text;
        break;
    case Step::hardLinks:
        text += " (--links shreds it anyway)";
        break;
    case Step::mounted:
        // kMountedFileText for a FILE given, kMountedEntryText for an entry
        // found in a folder or a trash: the name itself is untouched.
        return text;
    case Step::interrupted:
        return "interrupted; the file is left as " + quoteName(outcome.leftAs) +
               (outcome.touched ? ", partly overwritten" : ", not overwritten");
    default:
        break;
    }
    if (!outcome.untouched() && !outcome.leftAs.empty())
        text += "; the file is left as " + quoteName(outcome.leftAs);
    return text;
}

std::string checkText(const ReadCheck& check) {
    switch (check.way) {
    case ReadCheck::Way::onDevice:
        return "checked on the device " + check.why;
    case ReadCheck::Way::pastCache:
        return check.why.empty() ? std::string("checked past the cache")
                                 : "checked past the cache, not on the device: " + check.why;
    case ReadCheck::Way::notChecked:
        return "not checked past the cache: " + check.why;
    case ReadCheck::Way::notAsked:
        break;
    }
    return {};
}

std::string freeSpaceHint(const std::string& folder, const Judgement& disk) {
    if (!disk.freeSpaceReaches)
        return {};
    return std::string("; ") + kProgram + " --free-space " + quoteName(folder) + " can reach them";
}

std::string leftText(bool stopped, std::size_t files, bool known, std::size_t folders) {
    std::string left;
    if (!known)
        left = files ? "at least " + std::to_string(files) +
                           " files, an unknown number in all, not begun"
                     : std::string("an unknown number of files not begun");
    else if (files > 0)
        left = std::to_string(files) + (files == 1 ? " file" : " files") + " not begun";
    if (folders > 0)
        left +=
            (left.empty() ? "" : ", ") + std::to_string(folders) +
            (folders == 1 ? " folder not walked to its end" : " folders not walked to their end");
    return std::string(kProgram) + ": " + (stopped ? "stopped; " : "") + "left: " + left;
}

std::string amountText(double done, double all, double elapsed, bool leftOnlyShort) {
    const double rate = elapsed > 0 ? done / elapsed : 0;
    char text[128];
    std::snprintf(text, sizeof text, "%.1f of %.1f MB, %.1f MB/s", done / 1e6, all / 1e6,
                  rate / 1e6);
    std::string line = text;
    if (rate > 0 && (!leftOnlyShort || all > done))
        line += ", " + clockText((all - done) / rate) + " left";
    return line;
}

std::string progressText(const run::Work& work, int passes, double elapsed) {
    const double all = static_cast<double>(work.totalBytes()) * 3.0 * passes;
    const double written = static_cast<double>(work.written.load());
    if (!work.totalsKnown()) {
        // Too many to count ahead: what was done, and how fast.
        char text[96];
        std::snprintf(text, sizeof text, "%.1f MB, %.1f MB/s", written / 1e6,
                      elapsed > 0 ? written / elapsed / 1e6 : 0.0);
        return std::to_string(work.filesDone.load()) + " files of an unknown number, " + text;
    }
    return std::to_string(work.filesDone.load()) + "/" + std::to_string(work.files()) + " files, " +
           amountText(written, all, elapsed, false);
}

std::string fillText(std::uint64_t written, std::uint64_t available, double elapsed) {
    return "free space: " +
           amountText(static_cast<double>(written), static_cast<double>(available), elapsed, true);
}

}  // namespace quarn::cli
