// The run's schedule in memory: which names become files to shred, with
// which folder lock, how many go in flight under the open-file limit, and
// the order in which the workers take them.
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/handle_budget.h"
#include "quarn/run/schedule.h"

namespace {

using quarn::run::EntryLook;
using quarn::run::Gathered;
using quarn::run::Identity;
using quarn::run::Item;
using quarn::run::kLargeFile;
using quarn::run::Work;
using Names = std::vector<std::string>;

// Entries and folders by the names the tests give; a name not here cannot
// be looked at.
class MemoryLooks final : public quarn::run::FileLooks {
public:
    std::map<std::string, EntryLook> entries;
    std::map<std::string, Identity> folders;

    bool entry(const std::string& name, EntryLook* look) override {
        const auto found = entries.find(name);
        if (found == entries.end())
            return false;
        *look = found->second;
        return true;
    }
    bool folder(const std::string& folder, Identity* id) override {
        const auto found = folders.find(folder);
        if (found == folders.end())
            return false;
        *id = found->second;
        return true;
    }
    // Not asked by the schedule.
    quarn::run::OperandLook operand(const std::string&) override { return {}; }
    std::vector<Identity> foldersAbove(const std::string&, bool) override { return {}; }
};

EntryLook file(std::uint64_t inode, std::uint64_t links = 1) {
    EntryLook look;
    look.id = {1, inode};
    look.regular = true;
    look.links = links;
    look.size = 4096;
    look.blocks = 8;
    return look;
}

// Folders d (also spelt ./d) and e; x and y cannot be looked at. In d: a
// (also reached as ./d/a, and as d/A where the file system ignores case),
// b, h (also ./d/h) with another name e/h2, a symbolic link, nothing named
// "missing". In e: c. In x: f and g; in y: f.
MemoryLooks world() {
    MemoryLooks looks;
    looks.folders = {{".", {1, 1}}, {"d/", {1, 10}}, {"./d/", {1, 10}}, {"e/", {1, 20}}};
    looks.entries = {{"d/a", file(100)},    {"./d/a", file(100)},    {"d/A", file(100)},
                     {"d/b", file(101)},    {"./d/b", file(101)},    {"e/c", file(102)},
                     {"d/h", file(103, 2)}, {"./d/h", file(103, 2)}, {"e/h2", file(103, 2)},
                     {"x/f", file(300)},    {"x/g", file(301)},      {"y/f", file(302)}};
    EntryLook link;
    link.id = {1, 200};
    looks.entries["d/link"] = link;
    return looks;
}

// The gathered files as one line: "d/a[A] +e/h2[B], e/c[-]; dropped ./d/a
// (d/a)". Each name is followed by its folder lock: '-' for none, and the
// same letter for the same lock.
std::string shown(const Gathered& gathered) {
    std::map<const std::mutex*, char> letters;
    const auto letter = [&](const std::mutex* lock) {
        if (!lock)
            return '-';
        return letters.emplace(lock, static_cast<char>('A' + letters.size())).first->second;
    };
    std::ostringstream line;
    for (const Item& item : gathered.items) {
        line << (&item == gathered.items.data() ? "" : ", ") << item.name << '['
             << letter(item.folderLock) << ']';
        for (const quarn::GivenName& given : item.givenNames)
            line << " +" << given.name << '[' << letter(given.renameLock) << ']';
    }
    for (const quarn::run::Dropped& dropped : gathered.dropped)
        line << "; dropped " << dropped.name << " (" << dropped.first << ')';
    return line.str();
}

TEST(Gather, FolderLocksAndDuplicates) {
    struct Case {
        const char* what;
        Names names;
        bool links;
        int jobs;
        std::string gathered;
    };
    const Case cases[] = {
        {"files of one folder share a lock; a folder alone gets none",
         {"d/a", "d/b", "e/c"},
         false,
         4,
         "d/a[A], d/b[A], e/c[-]"},
        {"one at a time: no locks", {"d/a", "d/b", "e/c"}, false, 1, "d/a[-], d/b[-], e/c[-]"},
        {"a folder spelt two ways is one", {"./d/a", "d/b"}, false, 4, "./d/a[A], d/b[A]"},
        {"folders that cannot be looked at go by their text",
         {"x/f", "x/g", "y/f"},
         false,
         4,
         "x/f[A], x/g[A], y/f[-]"},
        {"the same entry twice", {"d/a", "./d/a"}, false, 4, "d/a[-]; dropped ./d/a (d/a)"},
        {"the same entry twice, of a file with another name, --links",
         {"d/h", "./d/h"},
         true,
         4,
         "d/h[-]; dropped ./d/h (d/h)"},
        {"another name, --links: given, with its folder's lock",
         {"d/h", "e/h2", "e/c"},
         true,
         4,
         "d/h[-] +e/h2[A], e/c[A]"},
        {"another name without --links", {"d/h", "e/h2"}, false, 4, "d/h[-]; dropped e/h2 (d/h)"},
        {"one name reached by two paths, --links",
         {"d/a", "d/A"},
         true,
         4,
         "d/a[-]; dropped d/A (d/a)"},
        {"what is no regular file is left for the shred to refuse",
         {"d/link", "d/link", "d/missing", "d/missing"},
         false,
         1,
         "d/link[-], d/link[-], d/missing[-], d/missing[-]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryLooks looks = world();
        EXPECT_EQ(shown(quarn::run::gather(c.names, c.jobs, c.links, looks)), c.gathered);
    }
}

// What a pattern writes: a sparse file's holes are not, so a large file
// of few blocks is scheduled as small; blocks past the end are not either.
TEST(Gather, SizeIsTheDataAPatternWrites) {
    struct Case {
        std::uint64_t size, blocks, scheduled;
    };
    const Case cases[] = {
        {std::uint64_t{1} << 30, 8, 4096},
        {100, 8, 100},
        {kLargeFile, kLargeFile / 512, kLargeFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        MemoryLooks looks = world();
        looks.entries["d/a"].size = c.size;
        looks.entries["d/a"].blocks = c.blocks;
        const Gathered gathered = quarn::run::gather({"d/a"}, 4, false, looks);
        ASSERT_EQ(gathered.items.size(), 1u);
        EXPECT_EQ(gathered.items[0].size, c.scheduled);
    }
}

// Fewer files in flight when the names given too would pass the open-file
// limit: 32 handles kept, 3 for each file, 1 for each name given too.
TEST(FitHandles, LowersJobsToTheOpenFileLimit) {
    static_assert(quarn::kHandlesKept == 32 && quarn::kHandlesPerFile == 3 &&
                  quarn::kHandlesPerGivenName == 1);
    struct Case {
        const char* what;
        std::vector<std::size_t> givenNames;  // of each file
        int jobs;
        std::uint64_t limit;
        int fitted;
    };
    const Case cases[] = {
        {"exactly within", {0, 0, 0, 0, 0, 0}, 6, 50, 6},
        {"a name given too passes it", {2, 0, 0, 0, 0, 0}, 6, 50, 5},
        {"the file holding most is counted first", {0, 0, 0, 0, 0, 12}, 6, 50, 2},
        {"more jobs than files: the files count", {0, 0}, 64, 50, 64},
        {"one file past the limit still goes", {40}, 4, 50, 1},
        {"a limit below what is kept", {0, 0}, 2, 10, 1},
        {"no limit", {5, 5}, 2, UINT64_MAX, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Item> items;
        for (const std::size_t count : c.givenNames)
            items.push_back(
                {"f", 0, nullptr, std::vector<quarn::GivenName>(count), nullptr, {}, {}});
        EXPECT_EQ(quarn::run::fitHandles(items, c.jobs, c.limit), c.fitted);
    }
}

// A take() on a thread of its own, so that one that waits can be seen to.
class Take {
public:
    explicit Take(Work& work)
        : work_(work), result_(std::async(std::launch::async, [&work] {
              const Item* item = work.take();
              return item ? item->name : std::string(".");
          })) {}
    Take(const Take&) = delete;
    Take& operator=(const Take&) = delete;
    // One still waiting, after a fault, is stopped; should the stop not
    // wake it, a large file done does.
    ~Take() {
        using namespace std::chrono_literals;
        if (!result_.valid() || result_.wait_for(0s) == std::future_status::ready)
            return;
        work_.stop();
        if (result_.wait_for(1s) != std::future_status::ready)
            work_.done(Item{"", kLargeFile, nullptr, {}, nullptr, {}, {}}, true, 0);
    }

    // The name taken, "." for none; nothing while it still waits after
    // `patience`.
    std::optional<std::string> result(std::chrono::milliseconds patience) {
        if (result_.wait_for(patience) != std::future_status::ready)
            return std::nullopt;
        return result_.get();
    }

private:
    Work& work_;
    std::future<std::string> result_;
};

// The workers' dealings with the schedule, step by step, by the files'
// names: "a" take() gives a; "." it gives nothing; "~" a take() waits (one
// started if none waits yet); ">a" the waiting take() returns a; "-a" a
// is done; "!" the run is stopped.
TEST(Work, TakesInOrder) {
    constexpr std::uint64_t kLarge = kLargeFile, kSmall = kLargeFile - 1;
    struct Case {
        const char* what;
        std::vector<std::uint64_t> sizes;  // of a, b, c, ...
        int jobs;
        bool jobsGiven;
        const char* steps;
        std::size_t notBegun;
    };
    const Case cases[] = {
        {"by default the small first, then the large one at a time",
         {kLarge, kSmall, kLarge, 0},
         4,
         false,
         "b d ~ -b ~ -d >a ~ -a >c .",
         0},
        {"-j 1: as given, none waits", {kLarge, kSmall, kLarge}, 1, true, "a b c .", 0},
        {"one at a time for the open-file limit: as given", {kLarge, kSmall}, 1, false, "a b .", 0},
        {"-j 3: three large at a time",
         {kLarge, kLarge, kLarge, kLarge, 0},
         3,
         true,
         "e ~ -e >a b c ~ -b >d .",
         0},
        {"a stop wakes a waiting take", {kLarge, kLarge}, 4, false, "a ~ ! >. .", 1},
        {"nothing after a stop", {0, 0, kLarge}, 4, false, "a ! .", 2},
        {"a stop at -j 1", {0, 0}, 1, true, "a ! .", 1},
    };
    using namespace std::chrono_literals;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Item> items;
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            items.push_back({std::string(1, static_cast<char>('a' + i)),
                             c.sizes[i],
                             nullptr,
                             {},
                             nullptr,
                             {},
                             {}});
        Work work(items, c.jobs, c.jobsGiven);
        const auto byName = [&](const std::string& name) -> const Item& {
            return items[static_cast<std::size_t>(name[0] - 'a')];
        };
        std::optional<Take> waiting;
        std::istringstream steps(c.steps);
        for (std::string step; steps >> step;) {
            SCOPED_TRACE(step);
            if (step == "!") {
                work.stop();
            } else if (step[0] == '-') {
                // done() tells the files apart by their size alone.
                work.done(byName(step.substr(1)), true, 0);
            } else if (step == "~") {
                if (!waiting)
                    waiting.emplace(work);
                const std::optional<std::string> early = waiting->result(50ms);
                EXPECT_EQ(early, std::nullopt);
                if (early)
                    waiting.reset();
            } else if (step[0] == '>') {
                ASSERT_TRUE(waiting);
                EXPECT_EQ(waiting->result(10s), step.substr(1));
                waiting.reset();
            } else {
                EXPECT_EQ(Take(work).result(10s), step);
            }
        }
        EXPECT_EQ(work.notBegun(), c.notBegun);
    }
}

}  // namespace
