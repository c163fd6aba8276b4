#include "texts.h"

#include <cstdio>
#include <cstring>
#include <optional>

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

std::string messageText(const run::Message& message) {
    const std::string about = aboutName(message.args.at(0));
    switch (message.id) {
    case run::MessageId::wholeRootRefused:
        return about + "refusing to shred the root folder as a whole";
    case run::MessageId::wholeHomeRefused:
        return about + "refusing to shred the home folder as a whole";
    case run::MessageId::wholeAboveHomeRefused:
        return about + "refusing to shred a folder that holds a home folder as a whole";
    case run::MessageId::linkToFolderRefused:
        return about +
               "a symbolic link to a folder: not followed (name the folder itself to shred it)";
    }
    return about;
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

std::string amountText(const run::Progress& progress, bool leftOnlyShort) {
    char text[128];
    std::snprintf(text, sizeof text, "%.1f of %.1f MB, %.1f MB/s",
                  static_cast<double>(progress.bytesDone) / 1e6,
                  static_cast<double>(progress.bytes) / 1e6, progress.rate() / 1e6);
    std::string line = text;
    if (const std::optional<double> left = progress.secondsLeft();
        left && (!leftOnlyShort || progress.bytes > progress.bytesDone))
        line += ", " + clockText(*left) + " left";
    return line;
}

std::string progressText(const run::Progress& progress) {
    if (!progress.totalsKnown) {
        // Too many to count ahead: what was done, and how fast.
        char text[96];
        std::snprintf(text, sizeof text, "%.1f MB, %.1f MB/s",
                      static_cast<double>(progress.bytesDone) / 1e6, progress.rate() / 1e6);
        return std::to_string(progress.filesDone) + " files of an unknown number, " + text;
    }
    return std::to_string(progress.filesDone) + "/" + std::to_string(progress.files) + " files, " +
           amountText(progress, false);
}

std::string fillText(std::uint64_t written, std::uint64_t available, double elapsed) {
    run::Progress progress;
    progress.bytesDone = written;
    progress.bytes = available;
    progress.elapsed = elapsed;
    return "free space: " + amountText(progress, true);
}

}  // namespace quarn::cli
