// The report as a readable summary: the same facts as the JSON, a line each.
#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <string_view>

#include "crypto.h"
#include "quarn/engine/shell_quote.h"
#include "quarn/report/run_report.h"

namespace quarn::report {

namespace {

// A name as the shell would read it back, from its exact bytes: a newline
// or an escape sequence in it can neither make a line of its own nor reach
// the terminal.
std::string nameText(const Json& name) {
    // A null name means the report holds no name for the entry, so it prints as "(not known)"
    // without any of the lookups below.
    if (name.is_null())
        return "(not known)";
    // A name kept only as its digest prints as that digest, tagged with the algorithm, because
    // there are no bytes to quote.
    if (name.contains("hmacSha256"))
        return "hmac-sha256:" + name["hmacSha256"].get<std::string>();
    // The exact bytes when they were kept; as read when they cannot be had.
    if (name.contains("base64"))
        if (const auto bytes = detail::fromBase64(name["base64"].get<std::string>()))
            return quoteName(*bytes);
    // This fallback is reached when there is no "base64" key, or when the base64 does not decode.
    return quoteName(name["text"].get<std::string>());
}

// A value other than a name: what the system or a drive says can hold
// anything too, so it is quoted when it holds what a terminal must not get.
std::string plain(const Json& value) {
    // Strings go to safeText as they stand, so they print without the JSON quotes and escapes.
    if (value.is_string())
        return safeText(value.get<std::string>());
    // A dash marks a missing value. Callers pass value("key", Json()), so a key that is absent
    // arrives here as null.
    if (value.is_null())
        return "-";
    // Numbers, booleans, arrays and objects print in compact JSON, since dump(-1) adds no
    // indentation. Invalid UTF-8 is replaced rather than thrown on, and the result still goes
    // through safeText.
    return safeText(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The report's words for states, as a reader says them.
std::string words(const Json& value) {
    // Only these exact strings are translated. Any other string falls through to plain() and
    // prints as it stands.
    static const std::pair<const char*, const char*> kWords[] = {
        {"notAsked", "not asked"},
        {"asked", "asked, not reached"},
        {"notReached", "not reached"},
        {"onDevice", "on the device"},
        {"pastCache", "past the cache"},
        {"notPastCache", "not past the cache"},
        {"notRead", "not read"},
        {"memoryOnly", "in memory only"},
        {"notDestroyed", "not destroyed"},
        {"notRegular", "not a regular file"},
        {"hardLinks", "other names"},
        {"tooLarge", "too large"},
        {"cannotRemove", "cannot be removed"},
        {"noSpace", "no space"},
        {"internalError", "internal error"},
        {"deviceMapper", "device mapper"},
        {"memoryOrOther", "memory or other"},
        {"lvm", "LVM"},
        {"raid", "RAID"},
    };
    // Numbers, booleans and null have no reader's word. They print as plain() gives them, so null
    // becomes "-".
    if (!value.is_string())
        return plain(value);
    const std::string text = value.get<std::string>();
    // The first exact, case-sensitive match wins. "LVM" as a value would therefore not match the
    // "lvm" entry.
    for (const auto& [word, said] : kWords)
        if (text == word)
            return said;
    // An unknown string still passes through plain(), and so through safeText.
    return plain(value);
}

// An option's name as a reader says it: the report's keys are a record
// for programs.
std::string optionName(const std::string& key) {
    // A key missing from this table prints as the key itself, through safeText.
    static const std::pair<const char*, const char*> kNames[] = {
        {"action", "run of"},
        {"verify", "read back"},
        {"links", "files with other names"},
        {"jobs", "files at a time"},
        {"files", "names given"},
        {"reportFormat", "report as"},
        {"reportNames", "names in the report"},
    };
    for (const auto& [name, said] : kNames)
        if (key == name)
            return said;
    return safeText(key);
}

// An option's value as a reader says it.
std::string optionValue(const std::string& key, const Json& value) {
    // Booleans are settled before any table lookup, so verify true reads "read back yes".
    if (value.is_boolean())
        return value.get<bool>() ? "yes" : "no";
    // Only a jobs value of 0 gets this wording; any other count prints as its number.
    if (key == "jobs" && value == 0)
        return "as many as fit";
    // "hash" becomes "hashed" only under reportNames. The same string under another key goes on to
    // words().
    if (key == "reportNames" && value == "hash")
        return "hashed";
    // Any other value goes through the state words, so "memoryOnly" would read "in memory only".
    return words(value);
}

// The options of the run as "name value" pairs, in the order given.
std::string optionsText(const Json& options) {
    std::string text;
    for (auto it = options.begin(); it != options.end(); ++it) {
        // The separator goes before every pair but the first, giving e.g. "read back yes; files at
        // a time 4".
        if (!text.empty())
            text += "; ";
        text += optionName(it.key()) + " " + optionValue(it.key(), it.value());
    }
    // With no options the line reads "Options: -" rather than ending bare.
    return text.empty() ? "-" : text;
}

}  // namespace

// textOfDocument passes the document here with "files" and the end keys already removed. Each fact
// gets one line.
std::string textHead(const Json& head) {
    std::string text = "Report of a run of " + plain(head["program"]["name"]) + " " +
                       plain(head["program"]["version"]) + "\n";
    // A host field that is absent prints as "-", e.g. "(Linux -, x86_64)" when the release is
    // missing.
    text += "Host:    " + plain(head["host"].value("name", Json())) + " (" +
            plain(head["host"].value("system", Json())) + " " +
            plain(head["host"].value("release", Json())) + ", " +
            plain(head["host"].value("machine", Json())) + ")\n";
    text += "User:    " + plain(head["user"].value("name", Json())) + " (uid " +
            plain(head["user"].value("uid", Json())) + ")\n";
    text += "Started: " + plain(head["started"]) + "\n";
    // This line appears only when the report has a working folder. The folder is a name, so it
    // goes through nameText.
    if (head.contains("workingFolder"))
        text += "Folder:  " + nameText(head["workingFolder"]) + "\n";
    text += "Options: " + optionsText(head["options"]) + "\n";
    text += "Names:   " + plain(head["names"]) + "\n";
    // The extra newline leaves a blank line between the head and the first file.
    return text + "\n";
}

// This is the first of three parts written for each file. textOfDocument follows it with
// textPattern for each pattern, then textFileTail.
std::string textFileHead(const Json& file) {
    std::string text = "File " + nameText(file["name"]) + "\n";
    // The absolute name is printed only when it differs from the name as given. The comparison is
    // of the whole JSON values.
    if (file.contains("absoluteName") && file["absoluteName"] != file["name"])
        text += "  absolute name " + nameText(file["absoluteName"]) + "\n";
    // The presence of "device" gates the whole line; inode and size are read with it.
    if (file.contains("device"))
        text += "  device " + plain(file["device"]) + ", inode " + plain(file["inode"]) + ", " +
                plain(file["size"]) + " bytes, file system " +
                plain(file.value("fileSystem", Json())) + "\n";
    int done = 0, refused = 0;
    // Each rename is counted by its "done" flag. Three renames with one refused read "renamed 2
    // times, 1 refused".
    for (const Json& rename : file["renames"])
        ++(rename["done"].get<bool>() ? done : refused);
    // A file with no renames gets no rename line.
    if (done + refused > 0)
        text += "  renamed " + std::to_string(done) + " times, " + std::to_string(refused) +
                " refused\n";
    return text;
}

std::string textPattern(const Json& pattern) {
    std::string text = "  pattern " + plain(pattern["index"]) + " (pass " + plain(pattern["pass"]) +
                       ", " + plain(pattern["kind"]) + "): " + plain(pattern["bytesWritten"]) +
                       " bytes written, flush " + words(pattern["flush"]);
    // A flush error goes in parentheses right after the flush state, before the read-back.
    if (pattern.contains("flushError"))
        text += " (" + plain(pattern["flushError"]) + ")";
    return text + ", read back " + words(pattern["readBack"]) + ", began " +
           plain(pattern["began"]) + "\n";
}

std::string textFileTail(const Json& file) {
    std::string text;
    const Json& outcome = file["outcome"];
    // An entry removed by its name had no contents overwritten: nothing was
    // read back, and no old blocks were judged.
    const bool byName = outcome["result"] == "removed";
    // Verification is shown only when the file has a record of it and its contents were
    // overwritten.
    if (file.contains("verification") && !byName) {
        const Json& check = file["verification"];
        text += "  verification: " + words(check["result"]);
        // An empty detail string counts as no detail.
        const bool detail = !check["detail"].get<std::string>().empty();
        // The parenthesis appears only when the way differs from the result or there is a detail.
        // Result and way both "notRead" with no detail give just "verification: not read".
        if (check["way"] != check["result"] || detail) {
            text += " (" + words(check["way"]);
            if (detail)
                text += ": " + plain(check["detail"]);
            text += ")";
        }
        text += "\n";
    }
    // Each extents count is the length of its array, or "not known" when that array is null.
    if (file.contains("extentsBeforeFirstPattern") && !byName)
        text += "  extents before the first pattern: " +
                (file["extentsBeforeFirstPattern"].is_null()
                     ? std::string("not known")
                     : std::to_string(file["extentsBeforeFirstPattern"].size())) +
                ", after the last flush: " +
                (file["extentsAfterLastFlush"].is_null()
                     ? std::string("not known")
                     : std::to_string(file["extentsAfterLastFlush"].size())) +
                "\n";
    if (file.contains("verdict") && !byName) {
        text += "  old blocks: " + words(file["verdict"]["verdict"]);
        // An empty reason adds no parentheses.
        if (!file["verdict"]["reason"].get<std::string>().empty())
            text += " (" + plain(file["verdict"]["reason"]) + ")";
        text += "\n";
    }
    text += "  outcome: " + words(outcome["result"]);
    // A step of "none" adds nothing. Any other step adds where the run stopped, with its reason.
    if (outcome["step"] != "none")
        text += " at " + words(outcome["step"]) + ": " + plain(outcome["reason"]);
    // When leftAs is not null, the name the entry was left under is printed as a name.
    if (!outcome["leftAs"].is_null())
        text += "; left as " + nameText(outcome["leftAs"]);
    return text + "\n";
}

std::string textEnd(const Json& end) {
    // The leading newline sets the end apart from the last file.
    std::string text = "\n";
    for (const Json& fs : end["fileSystems"]) {
        text += "File system " + plain(fs["index"]) + ": ";
        if (fs["mountKnown"].get<bool>())
            text += plain(fs["type"]) + " on " + plain(fs["source"]) + " at " +
                    plain(fs["mountPoint"]) + " (" + plain(fs["mountOptions"]) + ")";
        else
            text += "mount not known: " + plain(fs["why"]);
        text += "\n";
        const Json& drives = fs["drives"];
        // The continue skips both the layer lines and the flash and encryption line for that file
        // system.
        if (!drives["known"].get<bool>()) {
            text += "  drives beneath: not known\n";
            continue;
        }
        for (const Json& layer : drives["top"])
            text += "  on " + words(layer["kind"]) + " " + plain(layer["name"]) + "\n";
        const Json& sum = drives["summary"];
        // allEncrypted is checked first, so "all" wins over "some". "some" means at least one
        // drive is encrypted, but not all.
        text += std::string("  flash: ") + (sum["anyFlash"].get<bool>() ? "yes" : "no") +
                ", encrypted: " +
                (sum["allEncrypted"].get<bool>()    ? "all"
                 : sum["anyEncryption"].get<bool>() ? "some"
                                                    : "no") +
                "\n";
    }
    const Json& sum = end["summary"];
    // An interruption is reported before completion is checked, along with the signal that caused
    // it.
    text += "Ended:   " + plain(end["ended"]) +
            (end["interrupted"].get<bool>() ? ", interrupted by " + plain(end["signal"])
             : end["completed"].get<bool>() ? ", completed"
                                            : ", not completed") +
            "\n";
    text += "Files:   " + plain(sum["files"]) + " reported, " + plain(sum["destroyed"]) +
            " destroyed, " + plain(sum["removed"]) + " removed by name, " +
            plain(sum["notDestroyed"]) + " not destroyed, " + plain(sum["oldContentsMayRemain"]) +
            " deleted with old contents that may remain, " + plain(sum["notBegun"]) +
            " not begun, " + plain(sum["namesRefused"]) + " names refused, " +
            plain(sum["foldersNotWhole"]) + " folders not walked whole\n";
    return text;
}

std::string textOfDocument(const Json& document) {
    static const char* const kEnd[] = {"fileSystems", "ended",  "completed",
                                       "interrupted", "signal", "summary"};
    // Everything but "files" and the six keys in kEnd stays in the head. A key not listed there is
    // left for textHead.
    Json head = document;
    head.erase("files");
    Json end = Json::object();
    for (const char* key : kEnd) {
        // An absent end key becomes null. Then end["interrupted"].get<bool>() in textEnd throws,
        // which savedReport catches.
        end[key] = document.value(key, Json());
        head.erase(key);
    }
    std::string text = textHead(head);
    for (const Json& file : document["files"]) {
        text += textFileHead(file);
        for (const Json& pattern : file["patterns"])
            text += textPattern(pattern);
        text += textFileTail(file);
    }
    return text + textEnd(end);
}

std::string savedReport(std::istream& kept, Format format, std::string* saved) {
    std::stringstream read;
    // A stream in a failed state is not read, which leaves the buffer empty.
    if (kept)
        read << kept.rdbuf();
    // When nothing was read, *saved is left untouched and this message is returned.
    if (read.str().empty())
        return "there is no report of a run yet";
    *saved = read.str();
    if (format == Format::text) {
        // A parse or type error from an unfinished document yields the "not whole" message. *saved
        // then still holds the raw text that was read.
        try {
            *saved = textOfDocument(Json::parse(*saved));
        } catch (const std::exception&) {
            return "the report of the last run is not whole: the program ended during the run";
        }
    }
    return {};
}

}  // namespace quarn::report
