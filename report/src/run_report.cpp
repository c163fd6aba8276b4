/*
 * Produces the run report, either as one streamed JSON document or as text. begin() writes the
 * head. add() and addInternalError() queue each file's record, and a writer thread turns records
 * into JSON and writes them; when no thread could be started, the caller does this instead.
 * finish() stops the writer and writes the file systems seen and the summary. waitingLock_ guards
 * the queue and closing_, while mutex_ guards the output, the counters and the file-system list. A
 * record that cannot be written sets lost_, which makes finish() return false.
 */
#include "quarn/report/run_report.h"

#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "crypto.h"
#include "quarn/engine/paths.h"
#include "quarn/report/json_stream.h"

namespace quarn::report {

namespace {

// Whether `text` is valid UTF-8: no stray or missing continuation bytes,
// no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const std::string& text) {
    // Lead bytes C0, C1 and F5 and above fall to the final else and are rejected. The E0–EF and
    // F0–F4 leads are checked after decoding for overlong forms and for range.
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
        // Fewer than more + 1 bytes remaining means the sequence is cut off by the end of the
        // text.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (p[i] & 0x3Fu);
        }
        // For example, E0 80 80 decodes to 0, which is below 0x800 and so rejected as overlong,
        // and ED A0 80 decodes to 0xD800, a surrogate.
        if ((more == 2 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (more == 3 && (point < 0x10000 || point > 0x10FFFF)))
            return false;
        p += more + 1;
    }
    return true;
}

using detail::dumped;

// After a switch that names every value of its enum: a value that is none
// of them (a cast from a number) is no name to write.
[[noreturn]] void noName(const char* what) {
    throw std::logic_error(std::string("no name for this ") + what);
}

const char* knownText(Known known) {
    switch (known) {
    case Known::yes:
        return "yes";
    case Known::no:
        return "no";
    case Known::unknown:
        return "unknown";
    }
    noName("answer");
}

const char* layerKind(DriveLayer::Kind kind) {
    switch (kind) {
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
    case DriveLayer::Kind::memoryOrOther:
        return "memoryOrOther";
    case DriveLayer::Kind::drive:
        return "drive";
    }
    noName("drive layer");
}

const char* mediumText(Medium medium) {
    switch (medium) {
    case Medium::flash:
        return "flash";
    case Medium::rotating:
        return "rotating";
    case Medium::unknown:
        return "unknown";
    }
    noName("medium");
}

// A layer of the drives beneath. With hashed names, what names the
// machine's places and drives is hashed too: the device-mapper name, a loop
// device's backing file, a drive's model and serial. The kernel's names of
// the devices (sda, dm-0, loop0) and a RAID level say nothing of them.
Json layerJson(const DriveLayer& layer, const NameForm& names) {
    Json below = Json::array();
    for (const DriveLayer& under : layer.below)
        below.push_back(layerJson(under, names));
    // Only these four kinds have their detail passed through NameForm. The other kinds write it
    // unchanged.
    const bool named =
        layer.kind == DriveLayer::Kind::loop || layer.kind == DriveLayer::Kind::crypt ||
        layer.kind == DriveLayer::Kind::lvm || layer.kind == DriveLayer::Kind::deviceMapper;
    Json out = {{"kind", layerKind(layer.kind)},
                {"name", layer.name},
                {"detail", named ? names.place(layer.detail) : Json(layer.detail)},
                {"encrypts", knownText(layer.encrypts)},
                {"discardMax", layer.discardMax},
                {"discardGranularity", layer.discardGranularity}};
    // Model, serial and the media answers are written only for drive layers.
    if (layer.kind == DriveLayer::Kind::drive) {
        out["model"] = names.place(layer.model);
        out["serial"] = names.place(layer.serial);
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

Json drivesJson(const DriveStack& stack, const NameForm& names) {
    Json top = Json::array();
    for (const DriveLayer& layer : stack.top)
        top.push_back(layerJson(layer, names));
    const DriveSummary sum = summarize(stack);
    return {{"known", stack.known},
            {"btrfsId", names.place(stack.btrfsId)},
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
              {"unencryptedMaybeFlash", sum.unencryptedMaybeFlash},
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
    case Step::grew:
        return "grew";
    case Step::interrupted:
        return "interrupted";
    case Step::mounted:
        return "mounted";
    }
    noName("step");
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::reached:
        return "reached";
    case Verdict::notReached:
        return "notReached";
    case Verdict::memoryOnly:
        return "memoryOnly";
    case Verdict::unknown:
        return "unknown";
    }
    noName("verdict");
}

const char* wayName(ReadCheck::Way way) {
    switch (way) {
    case ReadCheck::Way::onDevice:
        return "onDevice";
    case ReadCheck::Way::pastCache:
        return "pastCache";
    case ReadCheck::Way::notChecked:
        // notChecked is written as "notPastCache" and notAsked as "notRead", the same word
        // writeRecord uses for a result with no read-back.
        return "notPastCache";
    case ReadCheck::Way::notAsked:
        return "notRead";
    }
    noName("way of reading back");
}

// `text` with each of `names` put as "<name>", for reasons that would
// otherwise tell a hashed name.
std::string withoutNames(std::string text, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // An empty name would match at every position, so the loop would never end.
        if (name.empty())
            continue;
        // The search resumes six characters past each hit, the length of "<name>", so the inserted
        // text is not searched again. With the name "a.txt", "cannot open a.txt" becomes "cannot
        // open <name>".
        for (std::size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + 6))
            text.replace(at, name.size(), "<name>");
    }
    return text;
}

const char* kindName(int kind) {
    switch (kind) {
    case kPattern50:
        return "0x50";
    case kPatternAF:
        return "0xAF";
    case kPatternRandom:
        return "random";
    }
    noName("pattern");
}

const char* flushName(FileRecord::Pattern::Flush flush) {
    using Flush = FileRecord::Pattern::Flush;
    switch (flush) {
    case Flush::notReached:
        return "notReached";
    case Flush::done:
        return "done";
    case Flush::failed:
        return "failed";
    }
    noName("flush");
}

const char* readBackName(FileRecord::Pattern::Check check) {
    using Check = FileRecord::Pattern::Check;
    switch (check) {
    case Check::notAsked:
        return "notAsked";
    case Check::asked:
        return "asked";
    case Check::matched:
        return "matched";
    case Check::differed:
        return "differed";
    }
    noName("read back");
}

Json extentsJson(const std::vector<Extent>& extents) {
    static const std::pair<std::uint32_t, const char*> kFlags[] = {
        {Extent::kUnknown, "unknown"},
        {Extent::kDelayedAllocation, "delayedAllocation"},
        {Extent::kEncoded, "encoded"},
        {Extent::kEncrypted, "encrypted"},
        {Extent::kNotAligned, "notAligned"},
        {Extent::kInline, "inline"},
        {Extent::kTail, "tail"},
        {Extent::kUnwritten, "unwritten"},
        {Extent::kShared, "shared"}};
    Json list = Json::array();
    for (const Extent& extent : extents) {
        Json flags = Json::array();
        // Flags come out in the table's order, one word per set bit. Bits missing from the table
        // are not written.
        for (const auto& [bit, word] : kFlags)
            if (extent.flags & bit)
                flags.push_back(word);
        list.push_back({{"logical", extent.logical},
                        {"physical", extent.physical},
                        {"length", extent.length},
                        {"flags", std::move(flags)}});
    }
    return list;
}

Json patternJson(const FileRecord::Pattern& pattern) {
    using Pattern = FileRecord::Pattern;
    Json out = {{"index", pattern.step.index},
                {"pass", pattern.step.pass},
                {"kind", kindName(pattern.step.kind)},
                {"bytesWritten", pattern.written},
                {"flush", flushName(pattern.flush)}};
    if (pattern.flush == Pattern::Flush::failed)
        out["flushError"] = pattern.flushError;
    out["readBack"] = readBackName(pattern.check);
    out["began"] = timeText(pattern.began);
    // A zero time means the event never happened, and the field is left out.
    if (pattern.flushed)
        out["flushed"] = timeText(pattern.flushed);
    if (pattern.completed)
        out["completed"] = timeText(pattern.completed);
    return out;
}

// Most records waiting for the writer: a run of many small files on a
// fast disk can outrun it, and the report needs no more memory for that.
constexpr std::size_t kMostWaiting = 256;

}  // namespace

std::string timeText(std::int64_t micros) {
    // Before 1970 too: whole seconds down, the fraction from there.
    std::int64_t whole = micros / 1000000;
    int fraction = static_cast<int>(micros % 1000000);
    // Integer division truncates toward zero, so for -1 microseconds whole is 0 and fraction is
    // -1. Borrowing one second gives whole -1 and fraction 999999, which prints as
    // 1969-12-31T23:59:59.999999Z.
    if (fraction < 0) {
        --whole;
        fraction += 1000000;
    }
    const std::time_t seconds = static_cast<std::time_t>(whole);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    // The year is tm_year + 1900 and the month tm_mon + 1, since struct tm counts from 1900 and
    // from January as 0.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
    return text;
}

const char* verifyName(Verify verify) {
    switch (verify) {
    case Verify::none:
        return "none";
    case Verify::all:
        return "all";
    case Verify::last:
        return "last";
    }
    noName("read-back choice");
}

NameForm::NameForm(Names names, std::vector<unsigned char> key)
    : names_(names), key_(std::move(key)) {}

std::string NameForm::hash(const std::string& name) const {
    return detail::hmacSha256Hex(key_, name);
}

Json NameForm::place(const std::string& text) const {
    // Empty text stays empty even when hashing, so an absent value is not replaced by a hash.
    if (names_ != Names::hash || text.empty())
        return text;
    return "hmac-sha256:" + hash(text);
}

Json NameForm::of(const std::string& name) const {
    if (names_ == Names::hash)
        return {{"hmacSha256", hash(name)}};
    // The text as read, invalid bytes shown as U+FFFD as the JSON library
    // writes them; the exact bytes beside it when they are not UTF-8.
    Json form = {{"text", Json::parse(dumped(Json(name)))}};
    if (!validUtf8(name))
        form["base64"] = detail::base64(name);
    return form;
}

RunReport::RunReport(std::ostream& out, Format format, NameForm names, WallClock& clock,
                     FileSystemLook& fileSystems, RunFacts facts)
    : out_(out), json_(out), format_(format), names_(std::move(names)), clock_(clock),
      fileSystems_(fileSystems), facts_(std::move(facts)) {
    try {
        // The thread starts at once and waits on waitingMoved_ until a record arrives or closing_
        // is set.
        writer_ = std::thread([this] { writeAll(); });
    } catch (const std::system_error&) {
        // No thread to be had: add() writes each record itself.
    }
}

RunReport::~RunReport() { stopWriter(); }

void RunReport::stopWriter() {
    if (!writer_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(waitingLock_);
        // closing_ is set under waitingLock_ so the writer cannot miss it between testing its
        // predicate and waiting. The writer drains whatever is queued before returning, so join()
        // waits for every record.
        closing_ = true;
    }
    waitingMoved_.notify_all();
    writer_.join();
}

// The head's host or user with its name hashed, when names are.
Json RunReport::placed(Json facts) const {
    // Only a string "name" member is replaced. Other members, and facts that are not objects, pass
    // through unchanged.
    if (facts.is_object() && facts.contains("name") && facts["name"].is_string())
        facts["name"] = names_.place(facts["name"].get<std::string>());
    return facts;
}

void RunReport::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = clock_.nowMicros();
    Json head;
    try {
        head = headJson();
    } catch (...) {
        // A name that cannot be hashed, or no memory: no document is
        // begun, and finish() says so.
        lost_ = true;
        return;
    }
    // begun_ is set only once the head has been built. put() refuses records while it is false.
    begun_ = true;
    if (format_ == Format::text) {
        out_ << textHead(head);
    } else {
        json_.openObject();
        json_.members(head);
        json_.key("files");
        // The files array is left open: put() appends to it and finish() closes it.
        json_.openArray(detail::JsonStream::Layout::lines);
    }
    out_.flush();
}

Json RunReport::headJson() const {
    return {
        {"report", "quarn run report"},
        {"reportVersion", kReportVersion},
        {"program", {{"name", facts_.program}, {"version", facts_.version}}},
        {"host", placed(facts_.host)},
        {"user", placed(facts_.user)},
        {"started", timeText(started_)},
        {"workingFolder", facts_.workingFolder.empty() ? Json() : names_.of(facts_.workingFolder)},
        {"options", facts_.options},
        {"names", names_.names() == Names::hash
                      ? "HMAC-SHA-256 of each name, and of the host, the user, the "
                        "mounts and the drives, with a random key made for this "
                        "report and kept nowhere"
                      : "as given"},
        {"contents", "no contents of any file"}};
}

int RunReport::fileSystemOf(const FileRecord::Gathered& record, const std::string& folder) {
    // -1 when the file was never identified, since it then has no device number to group by.
    if (!record.identified)
        return -1;
    // There is one entry per device number. The first file seen on a device asks fileSystems_
    // about its folder, and later files on that device reuse the index, which is the entry's
    // position in fileSystemList_.
    const auto found = seen_.find(record.identity.device);
    if (found != seen_.end())
        return found->second;
    const FileSystemFacts facts = fileSystems_.about(folder);
    const int index = static_cast<int>(fileSystemList_.size());
    Json entry = {{"index", index}, {"mountKnown", facts.mountKnown}};
    if (facts.mountKnown) {
        entry["type"] = facts.type;
        entry["mountPoint"] = names_.place(facts.mountPoint);
        entry["source"] = names_.place(facts.source);
        entry["device"] = facts.device;
        entry["mountOptions"] = names_.place(facts.options);
    } else {
        entry["why"] = facts.why;
    }
    // Drives are written even when the mount is unknown, beside the reason in "why".
    entry["drives"] = drivesJson(facts.drives, names_);
    fileSystemList_.push_back(std::move(entry));
    seen_.emplace(record.identity.device, index);
    return index;
}

void RunReport::add(FileRecord& record, const Outcome& outcome) {
    Waiting waiting;
    // The end time is taken here, in the caller's thread, so time spent waiting in the queue does
    // not count toward the file.
    waiting.ended = clock_.nowMicros();
    waiting.gathered = std::move(record.gathered_);
    waiting.outcome = outcome;
    hand(std::move(waiting));
}

void RunReport::addInternalError(const std::string& given, const std::string& what) {
    Waiting waiting;
    waiting.gathered.names.push_back(given);
    waiting.internalError = what;
    hand(std::move(waiting));
}

// To the writer, in turn; written here when there is no writer.
void RunReport::hand(Waiting waiting) {
    // Without a writer thread, the record is written synchronously in the caller's thread.
    if (!writer_.joinable()) {
        write(waiting);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(waitingLock_);
        // Blocks the caller while 256 records wait, which bounds memory until the writer takes
        // one.
        waitingMoved_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
        waiting_.push_back(std::move(waiting));
    }
    // The writer and blocked producers wait on the same condition variable, hence notify_all
    // rather than notify_one.
    waitingMoved_.notify_all();
}

// The writer: each record as it comes, until the report is closed and
// nothing waits.
void RunReport::writeAll() {
    std::unique_lock<std::mutex> lock(waitingLock_);
    for (;;) {
        waitingMoved_.wait(lock, [this] { return !waiting_.empty() || closing_; });
        // An empty queue here means closing_ was set and every queued record has been written.
        if (waiting_.empty())
            return;
        Waiting waiting = std::move(waiting_.front());
        waiting_.pop_front();
        // waitingLock_ is released during the write, so producers can keep queueing while the slow
        // part runs.
        lock.unlock();
        waitingMoved_.notify_all();  // room for one more
        write(waiting);
        lock.lock();
    }
}

void RunReport::write(Waiting& waiting) {
    try {
        if (waiting.internalError.empty())
            writeRecord(waiting);
        else
            writeInternalError(waiting);
    } catch (...) {
        // Out of memory, most likely: the report is then not whole, and
        // finish() says so.
        std::lock_guard<std::mutex> lock(mutex_);
        lost_ = true;
    }
}

// The name given made absolute, from the working folder when it is
// relative: the file as the user knows it wherever the report is read.
void RunReport::addAbsoluteName(Json& file, const std::string& given) const {
    // A relative name with an empty working folder gets no absoluteName.
    if (!given.empty() && given.front() == '/')
        file["absoluteName"] = names_.of(given);
    else if (!facts_.workingFolder.empty())
        file["absoluteName"] = names_.of(joinPath(facts_.workingFolder, given));
}

Json RunReport::renameJson(const FileRecord::Rename& rename) const {
    Json entry = {{"name", rename.name},
                  {"attempt", rename.attempt},
                  {"from", rename.fromGiven ? names_.of(rename.from) : Json{{"text", rename.from}}},
                  {"to", rename.to},
                  {"done", rename.done}};
    if (!rename.done)
        entry["why"] = rename.why;
    entry["time"] = timeText(rename.time);
    return entry;
}

void RunReport::writeRecord(Waiting& waiting) {
    FileRecord::Gathered& record = waiting.gathered;
    const Outcome& outcome = waiting.outcome;
    const std::string& given = record.names.front();
    // The first name is the one given. Any others follow as otherNamesGiven.
    Json file = {{"name", names_.of(given)}};
    addAbsoluteName(file, given);
    if (record.names.size() > 1) {
        Json others = Json::array();
        for (std::size_t i = 1; i < record.names.size(); ++i)
            others.push_back(names_.of(record.names[i]));
        file["otherNamesGiven"] = std::move(others);
    }
    file["began"] = timeText(record.started);
    file["ended"] = timeText(waiting.ended);
    if (record.identified) {
        // The device number as the C library packs it: the major number in
        // bits 8-19 and 32-63, the minor in bits 0-7 and 20-31.
        const std::uint64_t device = record.identity.device;
        // For example, device 0x803 gives major (0x803 >> 8) & 0xfff = 8 and minor 0x803 & 0xff =
        // 3, written as "8:3".
        file["device"] = std::to_string(((device >> 8) & 0xfffu) | ((device >> 32) & ~0xfffULL)) +
                         ":" + std::to_string((device & 0xffu) | ((device >> 12) & ~0xffULL));
        file["inode"] = record.identity.inode;
        file["size"] = record.size;
        file["namesWhenOpened"] = record.links;
    }
    Json renames = Json::array();
    for (const FileRecord::Rename& rename : record.renames)
        renames.push_back(renameJson(rename));
    file["renames"] = std::move(renames);
    // Patterns still asked never had their read-back confirmed by patternFlushed. When the run
    // failed at verification, they are the ones marked as having differed.
    if (outcome.step == Step::verify)
        for (FileRecord::Pattern& pattern : record.patterns)
            if (pattern.check == FileRecord::Pattern::Check::asked)
                pattern.check = FileRecord::Pattern::Check::differed;
    // Their place: put() writes them there one at a time.
    file["patterns"] = Json::array();
    // With hashed names, every name the file was given is replaced by "<name>" in free-text
    // reasons.
    const bool hidden = names_.names() == Names::hash;
    const auto say = [&](const std::string& text) {
        return hidden ? withoutNames(text, record.names) : text;
    };
    Json check = {{"asked", verifyName(record.verify)},
                  {"way", wayName(outcome.check.way)},
                  {"detail", say(outcome.check.why)}};
    // The result follows the outcome rather than the patterns: a verify failure is differed, an
    // unasked read-back is notRead, and anything else is matched.
    check["result"] = outcome.step == Step::verify                    ? "differed"
                      : outcome.check.way == ReadCheck::Way::notAsked ? "notRead"
                                                                      : "matched";
    file["verification"] = std::move(check);
    // Null when no extent snapshot was taken at that point.
    file["extentsBeforeFirstPattern"] = record.before ? extentsJson(*record.before) : Json();
    file["extentsAfterLastFlush"] = record.after ? extentsJson(*record.after) : Json();
    file["verdict"] = {{"verdict", verdictName(outcome.disk.verdict)},
                       {"reason", say(outcome.disk.why)},
                       {"freeSpaceReaches", outcome.disk.freeSpaceReaches}};
    // An entry of a walk that is no file to overwrite (a link, a FIFO, a
    // folder emptied) is only removed: no pattern was written to it.
    const bool removedOnly = outcome.destroyed() && record.patterns.empty();
    // A file overwritten and deleted whose old contents may remain was
    // deleted, not destroyed.
    const bool deletedOnly =
        outcome.destroyed() && !removedOnly && oldContentsMayRemain(outcome.disk);
    Json result = {{"result", removedOnly           ? "removed"
                              : deletedOnly         ? "deleted"
                              : outcome.destroyed() ? "destroyed"
                                                    : "notDestroyed"},
                   {"step", stepName(outcome.step)},
                   {"reason", say(outcome.reason)},
                   {"touched", outcome.touched},
                   {"leftAs", outcome.leftAs.empty() ? Json() : names_.of(outcome.leftAs)},
                   {"otherNamesLeft", outcome.otherNames}};
    // leftAsKnown appears only for a file that was not destroyed, and says whether leftAs names
    // where the file remains.
    if (!outcome.destroyed())
        result["leftAsKnown"] = !outcome.leftAs.empty();
    file["outcome"] = std::move(result);

    // Everything above runs without mutex_. The lock is held only for the shared file-system list,
    // the counters and the output.
    std::lock_guard<std::mutex> lock(mutex_);
    const int index = fileSystemOf(record, folderOf(given));
    file["fileSystem"] = index < 0 ? Json() : Json(index);
    // The same four-way choice as the result picks the counter, so the summary's totals agree with
    // the results written.
    ++(removedOnly           ? removed_
       : deletedOnly         ? deleted_
       : outcome.destroyed() ? destroyed_
                             : failed_);
    put(file, record.patterns);
}

void RunReport::writeInternalError(const Waiting& waiting) {
    Json file = {{"name", names_.of(waiting.gathered.names.front())}};
    addAbsoluteName(file, waiting.gathered.names.front());
    file["renames"] = Json::array();
    file["patterns"] = Json::array();
    // An internal error counts as notDestroyed, with a step word that stepName has no case for.
    file["outcome"] = {{"result", "notDestroyed"},
                       {"step", "internalError"},
                       {"reason", std::string("internal error: ") + waiting.internalError},
                       {"touched", nullptr},
                       {"leftAs", nullptr},
                       {"leftAsKnown", false}};
    std::lock_guard<std::mutex> lock(mutex_);
    ++failed_;
    put(file, {});
}

// Writes a file's record as the next element of "files", its patterns
// turned into words one at a time where `file` holds their empty list.
void RunReport::put(const Json& file, const std::vector<FileRecord::Pattern>& patterns) {
    if (!begun_) {
        lost_ = true;  // no document to write it into
        return;
    }
    if (format_ == Format::text) {
        out_ << textFileHead(file);
        for (const FileRecord::Pattern& pattern : patterns)
            out_ << textPattern(patternJson(pattern));
        out_ << textFileTail(file);
    } else {
        // Recording the depth before this record lets a failure close exactly the containers this
        // record opened, keeping the document well formed.
        const std::size_t depth = json_.depth();
        try {
            json_.openObject();
            for (auto it = file.begin(); it != file.end(); ++it) {
                json_.key(it.key());
                // Every member except patterns is written whole. The patterns array is filled by
                // turning each pattern into Json only as it is written.
                if (it.key() != "patterns") {
                    json_.value(it.value());
                    continue;
                }
                json_.openArray();
                for (const FileRecord::Pattern& pattern : patterns)
                    json_.value(patternJson(pattern));
                json_.close();
            }
            json_.close();
        } catch (...) {
            // The record is cut short where it failed; the rest of the
            // report follows it.
            json_.closeTo(depth);
            throw;
        }
    }
    // Counted only when the record was written in full. A throw above skips this line.
    ++files_;
    out_.flush();
}

void RunReport::notBegun(std::size_t count, bool known) {
    std::lock_guard<std::mutex> lock(mutex_);
    notBegun_ += count;
    // Once any caller reports an unknown count, notBegunKnown_ stays false, and the summary writes
    // "unknown" instead of a number.
    notBegunKnown_ = notBegunKnown_ && known;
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
    // The writer is stopped before mutex_ is taken, so every queued record is written before the
    // end is.
    stopWriter();
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call, or a report whose head was never written, writes nothing and returns only the
    // stream state and lost_.
    if (finished_ || !begun_)
        return static_cast<bool>(out_) && !lost_;
    finished_ = true;
    Json end = {{"fileSystems", fileSystemList_},
                {"ended", timeText(clock_.nowMicros())},
                {"completed", signal.empty() && notBegun_ == 0 && notBegunKnown_ &&
                                  refusedNames_ == 0 && foldersNotWhole_ == 0},
                {"interrupted", !signal.empty()},
                {"signal", signal.empty() ? Json() : Json(signal)},
                {"summary",
                 {{"files", files_},
                  {"destroyed", destroyed_},
                  {"removed", removed_},
                  {"notDestroyed", failed_},
                  {"oldContentsMayRemain", deleted_},
                  {"notBegun", notBegunKnown_ ? Json(notBegun_) : Json("unknown")},
                  {"namesRefused", refusedNames_},
                  {"foldersNotWhole", foldersNotWhole_}}}};
    if (format_ == Format::text) {
        out_ << textEnd(end);
    } else {
        // The files array is closed first, so the end's members land in the outer document object
        // after "files".
        json_.close();  // the files
        json_.members(end);
        json_.close();  // the document
    }
    out_.flush();
    return static_cast<bool>(out_) && !lost_;
}

bool RunReport::finished() const {
    // The lock makes the flag safe to read while another thread is inside finish().
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

}  // namespace quarn::report
