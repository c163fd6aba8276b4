#include "quarn/report/run_report.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ctime>
#include <utility>

#include "quarn/engine/paths.h"

namespace quarn::report {

namespace {

// Whether `text` is valid UTF-8: no stray or missing continuation bytes,
// no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int more = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1, point = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, point = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, point = c & 0x07u;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (p[i] & 0x3Fu);
        }
        if ((more == 2 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (more == 3 && (point < 0x10000 || point > 0x10FFFF)))
            return false;
        p += more + 1;
    }
    return true;
}

std::string base64(const std::string& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                                std::uint8_t(bytes[i + 2]);
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], kDigits[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
    }
    return out;
}

// The text of the object `object` without its braces, to splice into the
// document being streamed.
std::string inner(const Json& object) {
    const std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    return text.substr(1, text.size() - 2);
}

std::string dumped(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const char* knownText(Known known) {
    switch (known) {
    case Known::yes:
        return "yes";
    case Known::no:
        return "no";
    default:
        return "unknown";
    }
}

const char* layerKind(DriveLayer::Kind kind) {
    switch (kind) {
    case DriveLayer::Kind::drive:
        return "drive";
    case DriveLayer::Kind::partition:
        return "partition";
    case DriveLayer::Kind::loop:
        return "loop";
    case DriveLayer::Kind::crypt:
        return "crypt";
    case DriveLayer::Kind::lvm:
        return "lvm";
    case DriveLayer::Kind::deviceMapper:
        return "deviceMapper";
    case DriveLayer::Kind::raid:
        return "raid";
    default:
        return "memoryOrOther";
    }
}

const char* mediumText(Medium medium) {
    switch (medium) {
    case Medium::flash:
        return "flash";
    case Medium::rotating:
        return "rotating";
    default:
        return "unknown";
    }
}

Json layerJson(const DriveLayer& layer) {
    Json below = Json::array();
    for (const DriveLayer& under : layer.below)
        below.push_back(layerJson(under));
    Json out = {{"kind", layerKind(layer.kind)},  {"name", layer.name},
                {"detail", layer.detail},         {"encrypts", knownText(layer.encrypts)},
                {"discardMax", layer.discardMax}, {"discardGranularity", layer.discardGranularity}};
    if (layer.kind == DriveLayer::Kind::drive) {
        out["model"] = layer.model;
        out["serial"] = layer.serial;
        out["rotational"] = knownText(layer.rotational);
        out["removable"] = knownText(layer.removable);
        out["usb"] = knownText(layer.usb);
        out["virtualDisk"] = layer.virtualDisk;
        out["medium"] = mediumText(layer.medium);
    }
    out["below"] = std::move(below);
    out["backingEncrypted"] = layer.backingEncrypted;
    return out;
}

Json drivesJson(const DriveStack& stack) {
    Json top = Json::array();
    for (const DriveLayer& layer : stack.top)
        top.push_back(layerJson(layer));
    const DriveSummary sum = summarize(stack);
    return {{"known", stack.known},
            {"btrfsId", stack.btrfsId},
            {"fileEncrypted", stack.fileEncrypted},
            {"top", std::move(top)},
            {"summary",
             {{"anyEncryption", sum.anyEncryption},
              {"allEncrypted", sum.allEncrypted},
              {"encryptionUnknown", sum.encryptionUnknown},
              {"anyFlash", sum.anyFlash},
              {"allFlash", sum.allFlash},
              {"anyDiscard", sum.anyDiscard},
              {"allDiscard", sum.allDiscard},
              {"unencryptedFlash", sum.unencryptedFlash},
              {"unknown", sum.unknown}}}};
}

const char* stepName(Step step) {
    switch (step) {
    case Step::none:
        return "none";
    case Step::missing:
        return "missing";
    case Step::notRegular:
        return "notRegular";
    case Step::hardLinks:
        return "hardLinks";
    case Step::tooLarge:
        return "tooLarge";
    case Step::cannotRemove:
        return "cannotRemove";
    case Step::noSpace:
        return "noSpace";
    case Step::open:
        return "open";
    case Step::replaced:
        return "replaced";
    case Step::write:
        return "write";
    case Step::flush:
        return "flush";
    case Step::verify:
        return "verify";
    case Step::remove:
        return "remove";
    case Step::interrupted:
        return "interrupted";
    }
    return "unknown";
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::reached:
        return "reached";
    case Verdict::notReached:
        return "notReached";
    case Verdict::memoryOnly:
        return "memoryOnly";
    default:
        return "unknown";
    }
}

const char* wayName(ReadCheck::Way way) {
    switch (way) {
    case ReadCheck::Way::onDevice:
        return "onDevice";
    case ReadCheck::Way::pastCache:
        return "pastCache";
    case ReadCheck::Way::notChecked:
        return "notPastCache";
    default:
        return "notRead";
    }
}

const char* verifyName(Verify verify) {
    switch (verify) {
    case Verify::none:
        return "none";
    case Verify::all:
        return "all";
    default:
        return "last";
    }
}

// `text` with each of `names` put as "<name>", for reasons that would
// otherwise tell a hashed name.
std::string withoutNames(std::string text, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        for (std::size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + 6))
            text.replace(at, name.size(), "<name>");
    }
    return text;
}

}  // namespace

std::string timeText(std::int64_t micros) {
    // Before 1970 too: whole seconds down, the fraction from there.
    std::int64_t whole = micros / 1000000;
    int fraction = static_cast<int>(micros % 1000000);
    if (fraction < 0) {
        --whole;
        fraction += 1000000;
    }
    const std::time_t seconds = static_cast<std::time_t>(whole);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
    return text;
}

NameForm::NameForm(Names names, std::vector<unsigned char> key)
    : names_(names), key_(std::move(key)) {}

Json NameForm::of(const std::string& name) const {
    if (names_ == Names::hash) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
             reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &size);
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < size; ++i)
            hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
        return {{"hmacSha256", hex}};
    }
    Json form = {{"text", Json(name).dump(-1, ' ', false, Json::error_handler_t::replace)}};
    // The text as read, invalid bytes shown as U+FFFD; the exact bytes
    // beside it when they are not UTF-8.
    form["text"] = Json::parse(form["text"].get<std::string>()).get<std::string>();
    if (!validUtf8(name))
        form["base64"] = base64(name);
    return form;
}

RunReport::RunReport(std::ostream& out, Format format, NameForm names, WallClock& clock,
                     FileSystemLook& fileSystems, RunFacts facts)
    : out_(out), format_(format), names_(std::move(names)), clock_(clock),
      fileSystems_(fileSystems), facts_(std::move(facts)) {}

void RunReport::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = clock_.nowMicros();
    Json head = {{"report", "quarn run report"},
                 {"reportVersion", kReportVersion},
                 {"program", {{"name", facts_.program}, {"version", facts_.version}}},
                 {"host", facts_.host},
                 {"user", facts_.user},
                 {"started", timeText(started_)},
                 {"options", facts_.options},
                 {"names", names_.names() == Names::hash
                               ? "HMAC-SHA-256 of each name, with a random key made for this "
                                 "report and kept nowhere"
                               : "as given"},
                 {"contents", "no contents of any file"}};
    begun_ = true;
    if (format_ == Format::text)
        out_ << textHead(head);
    else
        out_ << "{" << inner(head) << ",\"files\":[";
    out_.flush();
}

int RunReport::fileSystemOf(const FileRecord& record, const std::string& folder) {
    if (!record.identified_)
        return -1;
    const auto found = seen_.find(record.identity_.device);
    if (found != seen_.end())
        return found->second;
    const FileSystemFacts facts = fileSystems_.about(folder);
    const int index = static_cast<int>(fileSystemList_.size());
    Json entry = {{"index", index}, {"mountKnown", facts.mountKnown}};
    if (facts.mountKnown) {
        entry["type"] = facts.type;
        entry["mountPoint"] = facts.mountPoint;
        entry["source"] = facts.source;
        entry["device"] = facts.device;
        entry["mountOptions"] = facts.options;
    } else {
        entry["why"] = facts.why;
    }
    entry["drives"] = drivesJson(facts.drives);
    fileSystemList_.push_back(std::move(entry));
    seen_.emplace(record.identity_.device, index);
    return index;
}

void RunReport::add(FileRecord& record, const Outcome& outcome) {
    const std::string& given = record.names_.front();
    Json file = {{"name", names_.of(given)}};
    if (record.names_.size() > 1) {
        Json others = Json::array();
        for (std::size_t i = 1; i < record.names_.size(); ++i)
            others.push_back(names_.of(record.names_[i]));
        file["otherNamesGiven"] = std::move(others);
    }
    file["began"] = timeText(record.started_);
    file["ended"] = timeText(clock_.nowMicros());
    if (record.identified_) {
        // The device number as the C library packs it: the major number in
        // bits 8-19 and 32-63, the minor in bits 0-7 and 20-31.
        const std::uint64_t device = record.identity_.device;
        file["device"] = std::to_string(((device >> 8) & 0xfffu) | ((device >> 32) & ~0xfffULL)) +
                         ":" + std::to_string((device & 0xffu) | ((device >> 12) & ~0xffULL));
        file["inode"] = record.identity_.inode;
        file["size"] = record.record_["size"];
        file["namesWhenOpened"] = record.record_["names"];
    }
    file["renames"] = std::move(record.renames_);
    if (outcome.step == Step::verify)
        for (FileRecord::Pattern& pattern : record.patterns_)
            if (pattern.check == FileRecord::Pattern::Check::asked)
                pattern.check = FileRecord::Pattern::Check::differed;
    // Written one at a time by put().
    file["patterns"] = Json::array();
    const bool hidden = names_.names() == Names::hash;
    const auto say = [&](const std::string& text) {
        return hidden ? withoutNames(text, record.names_) : text;
    };
    Json check = {{"asked", verifyName(record.verify_)},
                  {"way", wayName(outcome.check.way)},
                  {"detail", say(outcome.check.why)}};
    check["result"] = outcome.step == Step::verify                    ? "differed"
                      : outcome.check.way == ReadCheck::Way::notAsked ? "notRead"
                                                                      : "matched";
    file["verification"] = std::move(check);
    file["extentsBeforeFirstPattern"] = record.before_.is_null() ? Json() : record.before_;
    file["extentsAfterLastFlush"] = record.after_.is_null() ? Json() : record.after_;
    file["verdict"] = {{"verdict", verdictName(outcome.disk.verdict)},
                       {"reason", say(outcome.disk.why)},
                       {"freeSpaceReaches", outcome.disk.freeSpaceReaches}};
    // An entry of a walk that is no file to overwrite (a link, a FIFO, a
    // folder emptied) is only removed: no pattern was written to it.
    const bool removedOnly = outcome.destroyed() && record.patterns_.empty();
    Json result = {{"result", removedOnly           ? "removed"
                              : outcome.destroyed() ? "destroyed"
                                                    : "notDestroyed"},
                   {"step", stepName(outcome.step)},
                   {"reason", say(outcome.reason)},
                   {"touched", outcome.touched},
                   {"leftAs", outcome.leftAs.empty() ? Json() : names_.of(outcome.leftAs)},
                   {"otherNamesLeft", outcome.otherNames}};
    if (!outcome.destroyed())
        result["leftAsKnown"] = !outcome.leftAs.empty();
    file["outcome"] = std::move(result);

    std::lock_guard<std::mutex> lock(mutex_);
    const int index = fileSystemOf(record, folderOf(given));
    file["fileSystem"] = index < 0 ? Json() : Json(index);
    ++(removedOnly ? removed_ : outcome.destroyed() ? destroyed_ : failed_);
    if (outcome.destroyed() && outcome.disk.verdict == Verdict::notReached)
        ++notReached_;
    put(file, record.patterns_);
}

void RunReport::addInternalError(const std::string& given, const std::string& what) {
    Json file = {{"name", names_.of(given)},
                 {"renames", Json::array()},
                 {"patterns", Json::array()},
                 {"outcome",
                  {{"result", "notDestroyed"},
                   {"step", "internalError"},
                   {"reason", std::string("internal error: ") + what},
                   {"touched", nullptr},
                   {"leftAs", nullptr},
                   {"leftAsKnown", false}}}};
    std::lock_guard<std::mutex> lock(mutex_);
    ++failed_;
    put(file, {});
}

// Writes a file's record, its patterns turned into text one at a time.
void RunReport::put(const Json& file, const std::vector<FileRecord::Pattern>& patterns) {
    if (format_ == Format::text) {
        out_ << textFileHead(file);
        for (const FileRecord::Pattern& pattern : patterns)
            out_ << textPattern(FileRecord::patternJson(pattern));
        out_ << textFileTail(file);
    } else {
        // "patterns":[] stands where its key is: in a string its quotes
        // would be escaped.
        const std::string text = dumped(file);
        const std::string key = "\"patterns\":[";
        const std::size_t at = text.find(key + "]") + key.size();
        out_ << (files_ ? "," : "") << "\n" << text.substr(0, at);
        for (std::size_t i = 0; i < patterns.size(); ++i)
            out_ << (i ? "," : "") << dumped(FileRecord::patternJson(patterns[i]));
        out_ << text.substr(at);
    }
    ++files_;
    out_.flush();
}

void RunReport::notBegun(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    notBegun_ += count;
}

void RunReport::refusedNames(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusedNames_ += count;
}

void RunReport::foldersNotWhole(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    foldersNotWhole_ += count;
}

bool RunReport::finish(const std::string& signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_ || !begun_)
        return static_cast<bool>(out_);
    finished_ = true;
    Json end = {{"fileSystems", fileSystemList_},
                {"ended", timeText(clock_.nowMicros())},
                {"completed",
                 signal.empty() && notBegun_ == 0 && refusedNames_ == 0 && foldersNotWhole_ == 0},
                {"interrupted", !signal.empty()},
                {"signal", signal.empty() ? Json() : Json(signal)},
                {"summary",
                 {{"files", files_},
                  {"destroyed", destroyed_},
                  {"removed", removed_},
                  {"notDestroyed", failed_},
                  {"oldContentsMayRemain", notReached_},
                  {"notBegun", notBegun_},
                  {"namesRefused", refusedNames_},
                  {"foldersNotWhole", foldersNotWhole_}}}};
    if (format_ == Format::text)
        out_ << textEnd(end);
    else
        out_ << "\n]," << inner(end) << "}\n";
    out_.flush();
    return static_cast<bool>(out_);
}

bool RunReport::finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

}  // namespace quarn::report
