// The report of a run: one document, written while the run goes. The head
// says which program ran, where, as whom and with which options; each file
// gets its record when its outcome is known; the end says how the run
// ended. Only the file systems seen are kept until the end, never the
// files, so a run of any number of files needs no memory for its report.
//
// The document is JSON (docs/report.schema.json) or the same as a readable
// summary. It never holds a file's contents; it does hold the names of the
// files, unless the names are hashed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "quarn/engine/drive_stack.h"
#include "quarn/engine/shredder.h"
#include "quarn/report/json_stream.h"

namespace quarn::report {

inline constexpr int kReportVersion = 2;

// What the head's options say of the patterns of each pass: the
// shredder's, whichever program runs it.
inline constexpr const char* kPatternsText = "each pass: 0x50, 0xAF, random bytes; each flushed";

enum class Format { json, text };
enum class Names {
    plain,  // the names as they are
    hash,   // a keyed hash of each name (HMAC-SHA-256, with a key of the report's own)
};

// The wall clock, in microseconds since 1970-01-01 UTC.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::int64_t nowMicros() = 0;
};

// "2026-12-13T18:49:34.123456Z".
std::string timeText(std::int64_t micros);

// When the report says the files were read back: "none", "last", "all".
const char* verifyName(Verify verify);

// What the report says of the file system that holds a folder.
struct FileSystemFacts {
    bool mountKnown = false;
    std::string why;  // when the mount is not known
    std::string type, mountPoint, source, device, options;
    DriveStack drives;
};

class FileSystemLook {
public:
    virtual ~FileSystemLook() = default;
    virtual FileSystemFacts about(const std::string& folder) = 0;
};

// The names in the report: as they are, or as a keyed hash.
class NameForm {
public:
    // `key`: for Names::hash, the hash's key; unused for plain.
    NameForm(Names names, std::vector<unsigned char> key);
    // {"text": ..., "base64": ... when not UTF-8} or {"hmacSha256": hex}.
    Json of(const std::string& name) const;
    // A text that names a place of the run or the machine (a mount point, a
    // drive's serial, the host): as it is, or "hmac-sha256:" and the hash
    // with the same key; empty stays empty.
    Json place(const std::string& text) const;
    Names names() const { return names_; }

private:
    std::string hash(const std::string& text) const;

    Names names_;
    std::vector<unsigned char> key_;
};

// The head of the report, as the caller knows it.
struct RunFacts {
    std::string program;  // "quarn-shred", "quarn"
    std::string version;
    Json host = Json::object();     // name, system, release, machine
    Json user = Json::object();     // uid, effectiveUid, name
    Json options = Json::object();  // the options of the run, as the program reads them
    // The folder relative names are relative to; empty when not known.
    std::string workingFolder;
};

class RunReport;

// Follows the shred of one file, gathering its record; then handed to
// RunReport::add. One per file, on the file's thread. It only keeps what
// it is told: the record is put into words by the report's writer, away
// from the shred.
class FileRecord final : public ShredObserver {
public:
    // `given`: the file's name as given; `otherNames`: its other names
    // given too, renamed and deleted after it, in turn.
    FileRecord(RunReport& report, const std::string& given,
               const std::vector<std::string>& otherNames, const ShredOptions& options);

    void started(const std::string& name) override;
    void identified(const FileStatus& status) override;
    void placed(int afterPattern, const std::vector<Extent>& extents) override;
    void renamed(int index, const std::string& to, bool done, const std::string& why) override;
    void patternBegun(const PatternStep& step) override;
    void written(std::uint64_t done, std::uint64_t total) override;
    void flushEnded(const PatternStep& step, const std::string& why) override;
    void patternFlushed(const PatternStep& step) override;
    void deleted() override;

    // One per pattern begun, kept small: a run of many passes has
    // thousands, turned into text one at a time when the record is written.
    struct Pattern {
        PatternStep step;
        std::uint64_t written = 0;
        enum class Flush : unsigned char { notReached, done, failed } flush = Flush::notReached;
        enum class Check : unsigned char { notAsked, asked, matched, differed } check;
        std::int64_t began = 0, flushed = 0, completed = 0;  // 0: not reached
        std::string flushError;
    };
    struct Rename {
        std::size_t name = 0;  // which of the names given
        int attempt = 0;
        bool fromGiven = false;  // from that name, not from a temporary name of ours
        std::string from, to, why;
        bool done = false;
        std::int64_t time = 0;
    };
    // All a record holds, handed whole to the report's writer.
    struct Gathered {
        std::vector<std::string> names;  // own, then the others given
        Verify verify = Verify::last;
        std::int64_t started = 0;
        bool identified = false;
        FileIdentity identity;
        std::uint64_t size = 0, links = 0;
        std::vector<Rename> renames;
        std::vector<Pattern> patterns;
        std::optional<std::vector<Extent>> before, after;  // when told
    };

private:
    friend class RunReport;

    RunReport& report_;
    // What of the options the record needs, copied: a record may outlive
    // the options it was made with.
    int passes_;
    std::size_t at_ = 0;   // the name being renamed or deleted
    std::string current_;  // its entry's name now
    Gathered gathered_;
};

// The report, streamed to `out` as the run goes. add() and the rest may be
// called from any thread. The records are written by a thread of the
// report's own, in the order they were added, so that putting them into
// words never holds up a shred; at most a few hundred wait to be written.
class RunReport {
public:
    RunReport(std::ostream& out, Format format, NameForm names, WallClock& clock,
              FileSystemLook& fileSystems, RunFacts facts);
    // Writes what waits, without the end.
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Writes the head. Call once, before any file.
    void begin();
    // The record of a file whose shred returned `outcome`. Takes what the
    // record gathered.
    void add(FileRecord& record, const Outcome& outcome);
    // The record of a file whose shred ended in an error of the program
    // itself (`what`).
    void addInternalError(const std::string& given, const std::string& what);
    // Files of the run that were never begun: `count`, and more that were
    // not counted unless `known` (a folder stopped before its count ahead
    // reached its end).
    void notBegun(std::size_t count, bool known = true);
    // Names given that were refused before any shred (a folder without
    // -r), and folders not walked to their end or with entries that could
    // not be read: each leaves the run not completed.
    void refusedNames(std::size_t count);
    void foldersNotWhole(std::size_t count);
    // Writes what waits, then the end: completed, or interrupted by
    // `signal` (its name, "SIGINT") when not empty. True when every byte
    // of the report was written to `out`.
    bool finish(const std::string& signal);
    bool finished() const;

    const NameForm& names() const { return names_; }
    WallClock& clock() { return clock_; }

private:
    // A record waiting to be written.
    struct Waiting {
        FileRecord::Gathered gathered;
        Outcome outcome;
        std::int64_t ended = 0;
        std::string internalError;  // set for addInternalError's records
    };
    void hand(Waiting waiting);
    void writeAll();
    void write(Waiting& waiting);
    void writeRecord(Waiting& waiting);
    void writeInternalError(const Waiting& waiting);
    void stopWriter();
    void put(const Json& file, const std::vector<FileRecord::Pattern>& patterns);
    Json placed(Json facts) const;
    Json headJson() const;
    void addAbsoluteName(Json& file, const std::string& given) const;
    int fileSystemOf(const FileRecord::Gathered& record, const std::string& folder);
    Json renameJson(const FileRecord::Rename& rename) const;

    // The document and the figures of its end.
    mutable std::mutex mutex_;
    std::ostream& out_;
    detail::JsonStream json_;  // the JSON form's place in the document
    const Format format_;
    const NameForm names_;
    WallClock& clock_;
    FileSystemLook& fileSystems_;
    RunFacts facts_;
    std::int64_t started_ = 0;
    bool begun_ = false, finished_ = false;
    bool lost_ = false;  // a record could not be put into words
    std::size_t files_ = 0, destroyed_ = 0, failed_ = 0, deleted_ = 0, notBegun_ = 0;
    std::size_t refusedNames_ = 0, foldersNotWhole_ = 0, removed_ = 0;
    bool notBegunKnown_ = true;
    // By device: the index of the file system in the list, and the list.
    std::map<std::uint64_t, int> seen_;
    Json fileSystemList_ = Json::array();

    // The records waiting for the writer.
    std::mutex waitingLock_;
    std::condition_variable waitingMoved_;
    std::deque<Waiting> waiting_;
    bool closing_ = false;
    std::thread writer_;  // not joinable when it could not be started: add() writes
};

// The text form: the head, one file and the end as readable lines; a file
// is its lines before its patterns, each pattern's line, and the rest.
std::string textHead(const Json& head);
std::string textFileHead(const Json& file);
std::string textPattern(const Json& pattern);
std::string textFileTail(const Json& file);
std::string textEnd(const Json& end);
// A whole JSON document in the text form.
std::string textOfDocument(const Json& document);

// The report kept in `kept` (JSON, as written) as it is or in the text
// form, in *saved, for the caller to write where the user asks. Empty, or
// why it cannot be saved.
std::string savedReport(std::istream& kept, Format format, std::string* saved);

}  // namespace quarn::report
