/*
 * Turns the command line into an Options value with GNU getopt_long. Each option's argument is
 * checked as it is met, and the first problem returns a usageError Options carrying its message.
 * After the loop, the operands are checked against the chosen action. Only -p, -j, -v and -r have
 * short letters; the other cases are reached through their long names alone. helpText builds the
 * --help text around the program's name, the jobs bound for this process and the report schema
 * macro.
 */
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "quarn/engine/handle_budget.h"
#include "quarn/engine/shell_quote.h"

namespace quarn::cli {

namespace {

// The whole number `text` when it is one from 1 to `most`.
bool wholeNumber(const char* text, int most, int* value) {
    // The first character must be a digit, because strtol would itself skip leading spaces and
    // take a sign: " 5", "+5" and "-1" are all refused here.
    if (*text < '0' || *text > '9')
        return false;
    // strtol sets errno only on failure, so it is cleared first; an overflowing text such as
    // "99999999999999999999" leaves ERANGE and is refused.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // The whole text must be the number: "12abc" leaves end at 'a' and fails, and "0" is below 1.
    // With most 100000, "100001" fails, while "007" is taken as 7.
    if (errno != 0 || *end != '\0' || number < 1 || number > most)
        return false;
    *value = static_cast<int>(number);
    return true;
}

// Only action and error are set; every other field keeps its default, and the caller returns this
// at once, ending the parse.
Options usageError(std::string message) {
    Options options;
    options.action = Options::Action::usageError;
    options.error = std::move(message);
    return options;
}

// what names the option in the message, and most is the upper bound it shows; for -j the bound
// shown is this process's maxJobs, not kMostFilesInFlight.
std::string badNumber(const char* what, const char* text, int most) {
    return std::string("invalid number of ") + what + ": " + quoteName(text, true) +
           " (must be a whole number from 1 to " + std::to_string(most) + ")";
}

// "-j 16: at most 1 with an open-file limit of 8 (ulimit -n)".
std::string tooManyJobs(int jobs, int most, std::uint64_t limit) {
    // Used when a -j number is valid in itself but above what this process's open-file limit
    // allows.
    return "-j " + std::to_string(jobs) + ": at most " + std::to_string(most) +
           " with an open-file limit of " + std::to_string(limit) + " (ulimit -n)";
}

// The long options with no letter of their own.
enum : int { kReport = 0x100, kReportFormat, kReportNames };

}  // namespace

Options parseOptions(int argc, char** argv, std::uint64_t openFileLimit) {
    // The jobs bound for this process. -j is checked first against the fixed kMostFilesInFlight
    // and then against this, so that a number too large only for this limit gets its own message
    // naming the limit.
    const int maxJobs = filesInFlight(openFileLimit);
    // The short letters here match the optstring below only for p, j, v and r. L, H, V, F, R and T
    // are not in it, so "-H" or "-T" is an invalid option. The kReport values lie above any
    // character, so they cannot clash with a letter.
    static const option kLong[] = {{"passes", required_argument, nullptr, 'p'},
                                   {"jobs", required_argument, nullptr, 'j'},
                                   {"verbose", no_argument, nullptr, 'v'},
                                   {"links", no_argument, nullptr, 'L'},
                                   {"recursive", no_argument, nullptr, 'r'},
                                   {"help", no_argument, nullptr, 'H'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {"free-space", required_argument, nullptr, 'F'},
                                   {"verify", required_argument, nullptr, 'R'},
                                   {"trash", no_argument, nullptr, 'T'},
                                   {"report", required_argument, nullptr, kReport},
                                   {"report-format", required_argument, nullptr, kReportFormat},
                                   {"report-names", required_argument, nullptr, kReportNames},
                                   {nullptr, 0, nullptr, 0}};
    // Starts from the struct's defaults: action shred, 3 passes, jobs 0, verify last, no report.
    Options options;
    // getopt_long names the program by argv[0] in its messages; they are
    // taken over below, so it prints none itself.
    opterr = 0;
    // An optind of 0 makes GNU getopt start afresh and reset its inner state, so a second call in
    // the same process parses argv from its beginning.
    optind = 0;
    for (;;) {
        // optind before the call, to know whether any argument was left to look at when the error
        // cases below need the one that held the option.
        const int previous = optind;
        // The leading ':' makes a missing argument come back as ':' rather than '?'. Without a '+'
        // in front or POSIXLY_CORRECT set, GNU getopt permutes argv so options may follow
        // operands, which end up from optind on. "--" ends the options.
        const int c = getopt_long(argc, argv, ":p:j:vr", kLong, nullptr);
        if (c == -1)
            break;
        // argv[optind - 1] is the argument getopt_long has just stepped past. It is used only by
        // the two error cases, to tell "--name" from short letters and to quote it.
        const char* arg = previous < argc ? argv[optind - 1] : "";
        switch (c) {
        case 'p':
            // A repeated -p or -j overwrites the earlier value; the first bad one ends the parse.
            if (!wholeNumber(optarg, kMaxPasses, &options.passes))
                return usageError(badNumber("passes", optarg, kMaxPasses));
            break;
        case 'j':
            if (!wholeNumber(optarg, kMostFilesInFlight, &options.jobs))
                return usageError(badNumber("jobs", optarg, maxJobs));
            // A number within kMostFilesInFlight but above maxJobs is refused here, with the
            // open-file limit that causes it.
            if (options.jobs > maxJobs)
                return usageError(tooManyJobs(options.jobs, maxJobs, openFileLimit));
            break;
        case 'v':
            options.verbose = true;
            break;
        case 'L':
            options.links = true;
            break;
        case 'r':
            options.recursive = true;
            break;
        case 'R':
            // Matched exactly and case-sensitively: "Last" or "LAST" is refused. A repeated
            // --verify keeps the last value given.
            if (std::string_view(optarg) == "none")
                options.verify = Verify::none;
            else if (std::string_view(optarg) == "last")
                options.verify = Verify::last;
            else if (std::string_view(optarg) == "all")
                options.verify = Verify::all;
            else
                return usageError("invalid argument " + quoteName(optarg, true) +
                                  " for '--verify' (none, last or all)");
            break;
        case kReport:
            // "--report=" with nothing after it is refused, because an empty report field means no
            // report at all.
            if (*optarg == '\0')
                return usageError("--report needs a FILE, or - for standard output");
            options.report = optarg;
            break;
        case kReportFormat:
            // Only "json" and "text" are taken. "json" leaves reportText false, and the last
            // --report-format given wins.
            if (std::string_view(optarg) != "json" && std::string_view(optarg) != "text")
                return usageError("invalid argument " + quoteName(optarg, true) +
                                  " for '--report-format' (json or text)");
            options.reportText = std::string_view(optarg) == "text";
            break;
        case kReportNames:
            // As with the format: "plain" leaves reportHashed false, anything but the two words is
            // refused, and the last one wins.
            if (std::string_view(optarg) != "plain" && std::string_view(optarg) != "hash")
                return usageError("invalid argument " + quoteName(optarg, true) +
                                  " for '--report-names' (plain or hash)");
            options.reportHashed = std::string_view(optarg) == "hash";
            break;
        // --free-space and --trash exclude each other in either order. A second --free-space
        // replaces the folder of the first.
        case 'F':
            if (options.action == Options::Action::trash)
                return usageError("--free-space and --trash cannot go together");
            options.action = Options::Action::freeSpace;
            options.folder = optarg;
            break;
        case 'T':
            if (options.action == Options::Action::freeSpace)
                return usageError("--free-space and --trash cannot go together");
            options.action = Options::Action::trash;
            break;
        // --help and --version return at once, and arguments after them are not read: "--help -x"
        // prints the help, while "-x --help" is a usage error.
        case 'H':
            options.action = Options::Action::help;
            return options;
        case 'V':
            options.action = Options::Action::version;
            return options;
        // optopt is set to the option's value for a long option missing its argument too (for
        // --passes, 'p'), so the "--" prefix of arg decides. A trailing "-j" gives "option
        // requires an argument -- 'j'", and a trailing "--passes" gives the quoted long form.
        case ':':
            if (optopt != 0 && std::string_view(arg).rfind("--", 0) != 0)
                return usageError(std::string("option requires an argument -- '") +
                                  static_cast<char>(optopt) + "'");
            return usageError("option " + quoteName(arg, true) + " requires an argument");
        // An unknown letter, such as "-x" or the "-5" of a negative number, is named by itself. A
        // long option that is unknown, ambiguous or given an argument it does not take has optopt
        // 0 or a "--" prefix, and is quoted whole from arg.
        default:
            if (optopt != 0 && std::string_view(arg).rfind("--", 0) != 0)
                return usageError("invalid option -- " +
                                  quoteName(std::string(1, static_cast<char>(optopt)), true));
            return usageError("unrecognized option " + quoteName(arg, true));
        }
    }
    // Everything from optind on is an operand, including names after "--" that would otherwise
    // look like options.
    for (int i = optind; i < argc; ++i)
        options.files.emplace_back(argv[i]);
    // --free-space accepts no report and no FILE. Other shred options given with it, such as -p or
    // -r, are kept but not checked here.
    if (options.action == Options::Action::freeSpace) {
        if (!options.report.empty())
            return usageError("--report goes with shredding files, not with --free-space");
        if (!options.files.empty())
            return usageError("--free-space takes no FILE: " + quoteName(options.files[0]));
        return options;
    }
    // --trash takes no FILE but may still write a report.
    if (options.action == Options::Action::trash) {
        if (!options.files.empty())
            return usageError("--trash takes no FILE: " + quoteName(options.files[0]));
        return options;
    }
    // A plain shred needs at least one FILE; "-r" with no operand is refused here too.
    if (options.files.empty())
        return usageError("missing file operand");
    return options;
}

// Built by joining raw string literals around kProgram and the jobs bound. QUARN_REPORT_SCHEMA is
// joined as an adjacent literal at compile time, so it must expand to a string literal.
std::string helpText(int maxJobs) {
    return std::string("Usage: ") + kProgram + R"( [OPTION]... FILE...
  or:  )" + kProgram +
           R"( -r [OPTION]... DIR...
  or:  )" + kProgram +
           R"( --free-space=DIR
  or:  )" + kProgram +
           R"( [OPTION]... --trash
Destroy each FILE beyond ordinary recovery: rename it thirteen times in its
own folder, overwrite it with passes of 0x50, 0xAF and random bytes, flushing
it to the disk after every pattern, and delete it.

  -p, --passes=N   overwrite with N passes of three patterns (default 3,
                     at most 100000)
  -j, --jobs=N     shred up to N files at a time (at most )" +
           std::to_string(maxJobs) + R"( with this
                     open-file limit); by default the small files first, many
                     at a time, then the large ones (8 MiB and more) one at a
                     time; -j 1 shreds one file after the other in the order
                     given
  -v, --verbose    print each stage of each file: renamed, each pass
                     flushed, deleted, and how it was read back
      --verify=WHEN  read the file back after the last pattern (WHEN
                     last, the default), after every pattern (all) or never
                     (none), and compare it with what was written: as root
                     from the device at the file's own blocks where the file
                     system allows it, else from the file past the page
                     cache; a difference keeps the file and fails
  -r, --recursive  shred every file below each folder given, as a file
                     given alone would be, remove links, FIFOs, sockets and
                     devices inside by their names, and remove the emptied
                     folders, deepest first, each renamed first as a file
                     is; other file systems mounted inside are not entered
      --links      shred a file that has other names (hard links) too; those
                     of its names given as FILEs, or met inside a folder
                     given with -r, are removed with it, the others remain,
                     holding random bytes
      --free-space=DIR  fill the free space of the file system holding DIR
                     with random bytes, then give it back: this reaches the
                     old copies that an overwrite cannot (copy-on-write,
                     compression, inline data, the journal), but not data
                     that snapshots or other copies still hold
      --trash      shred everything in this user's Trash: the home trash
                     ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash)
                     and the trash of every local file system mounted
                     (TOP/.Trash/UID, TOP/.Trash-UID); each item goes with
                     its info file, and the cache of folder sizes goes too;
                     the trash's files/ and info/ folders stay, empty
      --report=FILE  write a report of the run to FILE (- for standard
                     output; -v then goes to standard error): the program,
                     host, user, times and options; for each file its name,
                     device and inode, size, renames, each pattern written
                     and flushed, how it was read back, where it lay, the
                     verdict on its old blocks and the outcome; each file
                     system's type, mount options and the drives beneath.
                     It is written as the run goes, and ended, saying so,
                     when files fail or a signal stops the run. It holds no
                     contents, but it DOES hold the names of the files,
                     which the renames exist to erase
      --report-format=FORMAT  json (the default; described by
                     )" QUARN_REPORT_SCHEMA R"() or text,
                     a readable summary
      --report-names=HOW  plain (the default), or hash: each name is stored
                     as an HMAC-SHA-256 under a random key made for the
                     report and kept nowhere, so that names can be told
                     apart within the report but not read back; the host,
                     the user, the mounts and the drives are hashed too
      --help       display this help and exit
      --version    output version information and exit

Names after -- are always files. On a terminal a progress line is redrawn on
standard error. SIGINT, SIGTERM and SIGHUP stop every shred at its next
write: each file is closed, not deleted, and a message says where it is.

With -r, a folder is walked from handle to handle, never by its path, so
that no link put in a folder's place is ever followed; a file that is
refused or fails keeps its folder and every folder above it, and the rest
goes on. Refused: a symbolic link to a folder (not followed), '.', '..',
and, known by what the folder is rather than by its name, '/', each home
folder in play ($HOME, the user database's, under sudo the invoking
user's) and every folder that holds one ('/home'). A folder given that is
a mount point has its contents shredded and is kept. Without -r, folders
are refused.

A file whose bytes read back differ from the pattern written is not deleted:
it is left under its temporary name, and "verification failed at byte N"
says where, and how it was read. Where the read cannot be shown to come
from the disk rather than the page cache, -v says it was not checked past
the cache.

What quarn-shred refuses, before it changes anything, and why: files whose
name this user cannot remove from its folder, looked at first (the shred
could not end in a delete); symbolic links (the target would be overwritten
while only the link is deleted), folders, devices, FIFOs and sockets; files
of the kernel's own file systems, such as /proc and /sys (not a file on a
disk); files it cannot open for writing, and files that another program has
open (the other program would go on using or writing them); files with other
names, unless --links (their contents would be destroyed too); files longer
than the process may write (ulimit -f); on copy-on-write file systems, a
file that needs more free space than there is for one pattern (each pattern
is written to new blocks there).

--trash looks at local file systems only, and passes over, saying why, a
TOP/.Trash that is a symbolic link or lacks the sticky bit, and a trash that
is a symbolic link or not this user's. An item not destroyed keeps its info
file. A folder in the Trash goes as with -r.
$QUARN_MOUNTINFO names the table of mounts to read in place of
/proc/self/mountinfo.

Where the file system keeps old copies that an overwrite cannot reach
(copy-on-write, compression, snapshots and reflinked copies, data stored
inline or journalled), the file is still overwritten and deleted, and a
message says that its old contents may remain. The drive itself may also
keep copies that no file system shows (solid-state drives remap blocks);
full-disk encryption is the remedy for that.

Exit status:
 0  every FILE was destroyed: the blocks it held at the shred were overwritten
 1  a FILE could not be destroyed, or the output could not be written; with
      --trash, also a trash passed over or not read to its end
 2  bad usage, or a report file refused (a link, not your own, ...)
 3  every FILE was deleted, but the old contents of some may remain

Copies left earlier are not the file's blocks any more, and no shred reaches
them: those of a rewrite that truncated or replaced the file, of a
defragmentation, of an editor that saves to a new file. --free-space reaches
them on file systems that reuse free blocks. An error writing the output
makes the exit status 1 even when every FILE was destroyed.
)";
}

}  // namespace quarn::cli
