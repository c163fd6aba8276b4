// The wipe list and its handlers against the window's stand-ins: drops,
// refusals and their boxes, removal at the caret, clearing, selecting a
// line, and the scroll-bar rule with its effect on the caret.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/test/fake_window.h"
#include "quarn/window/wipe_list.h"

namespace quarn {
namespace {

using Names = std::vector<std::string>;
using test::FakeMessageBoxes;

const std::string kDuplicatesText = " wasn't added\r\nbecause already in list.";
const std::string kUnlistableText =
    " wasn't added\r\nbecause its name has a line break, a tab or a trailing space.";
const std::string kTooLongText = " wasn't added\r\nbecause its name is longer than 4095 bytes.";

// `count` names /d/0, /d/1, ...
Names numbered(int count) {
    Names names;
    for (int i = 0; i < count; ++i)
        names.push_back("/d/" + std::to_string(i));
    return names;
}

struct WipeListTest : ::testing::Test {
    test::FakeWindow w;

    // Checks one box: a "Notice..."-like box with the warning icon, shown
    // with the hint of `sorki` off.
    static void expectBox(const FakeMessageBoxes::Box& box, const std::string& title,
                          const std::string& text) {
        EXPECT_EQ(box.icon, BoxIcon::Warning);
        EXPECT_EQ(box.title, title);
        EXPECT_EQ(box.text, text);
        EXPECT_FALSE(box.hintOn);
    }
};

TEST_F(WipeListTest, DropListsNewNamesInTheShellsOrderAndRefusesListedOnes) {
    const Names names = {"/home/u/b.txt", "/home/u/a.txt", "/srv/folder"};
    w.list.FilesDropped(names);
    EXPECT_EQ(w.list.entries(), names);
    EXPECT_EQ(w.area.lines(), names);
    EXPECT_EQ(w.status.text(), "3 files landed above to wipe out...");
    EXPECT_TRUE(w.boxes.shown.empty());
    EXPECT_EQ(w.area.caretLine(), 3);  // the empty line below them

    w.list.FilesDropped(names);
    EXPECT_EQ(w.list.entries(), names);
    EXPECT_EQ(w.status.text(), "3 files landed above to wipe out...");
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    expectBox(w.boxes.shown[0], "Notice...", "3 files" + kDuplicatesText);
    EXPECT_TRUE(w.sorki.hint());
}

// Names are exact bytes: equal only when every byte is.
TEST_F(WipeListTest, EqualityIsByteForByte) {
    struct Case {
        const char* what;
        std::string dropped;
        bool appended;
    };
    const std::string listed = "/d/Caf\xc3\xa9";  // precomposed e-acute
    const Case cases[] = {
        {"same bytes", listed, false},
        {"other letter case", "/d/caf\xc3\xa9", true},
        {"decomposed e-acute", "/d/Cafe\xcc\x81", true},
        {"the same name in Latin-1", "/d/Caf\xe9", true},
        {"trailing slash", listed + "/", true},
        {"dot folder", "/d/./Caf\xc3\xa9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeWindow fresh;
        fresh.list.FilesDropped({listed});
        fresh.list.FilesDropped({c.dropped});
        const Names want = c.appended ? Names{listed, c.dropped} : Names{listed};
        EXPECT_EQ(fresh.list.entries(), want);
        EXPECT_EQ(fresh.boxes.shown.size(), c.appended ? 0u : 1u);
    }
}

TEST_F(WipeListTest, ANameTwiceInOneDropIsListedOnceAndReportedAsOneFile) {
    w.list.FilesDropped({"/d/x", "/d/y", "/d/x"});
    EXPECT_EQ(w.list.entries(), (Names{"/d/x", "/d/y"}));
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    expectBox(w.boxes.shown[0], "Notice...", "1 file" + kDuplicatesText);
    w.list.removeAt(1);
    w.list.FilesDropped({});
    EXPECT_EQ(w.status.text(), "1 file landed above to wipe out...");
}

// A name the list cannot hold as one line, or that the run's trim would
// turn into another name, is refused; every other byte is listed as it is.
TEST_F(WipeListTest, NamesWithControlBytesOrATrailingSpaceAreRefused) {
    struct Case {
        const char* what;
        std::string name;
        bool listed;
    };
    const Case cases[] = {
        {"line feed", "/d/a\nb", false},
        {"carriage return", "/d/a\r", false},
        {"tab", "/d/a\tb", false},
        {"code 1", "/d/\x01", false},
        {"code 31", "/d/a\x1f", false},
        {"zero byte", std::string("/d/a\0b", 6), false},
        {"trailing space", "/d/notes ", false},
        {"space inside", "/d/two words", true},
        {"code 127", "/d/a\x7f", true},
        {"UTF-8", "/d/\xc3\xa9t\xc3\xa9", true},
        {"not UTF-8", "/d/\xe9\xff\x80", true},
        {"trailing no-break space", "/d/a\xc2\xa0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeWindow fresh;
        fresh.list.FilesDropped({"/d/first", c.name});
        const Names want = c.listed ? Names{"/d/first", c.name} : Names{"/d/first"};
        EXPECT_EQ(fresh.list.entries(), want);
        if (c.listed) {
            EXPECT_TRUE(fresh.boxes.shown.empty());
        } else {
            ASSERT_EQ(fresh.boxes.shown.size(), 1u);
            expectBox(fresh.boxes.shown[0], "Notice...", "1 file" + kUnlistableText);
        }
    }
}

TEST_F(WipeListTest, NamesUpTo4095BytesAreListedLongerOnesRefused) {
    const std::string longest = "/" + std::string(4094, 'n');
    const std::string tooLong = longest + "n";
    const std::string past255 = "/" + std::string(300, 'p');
    w.list.FilesDropped({longest, tooLong, past255, tooLong + "m"});
    EXPECT_EQ(w.list.entries(), (Names{longest, past255}));
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    expectBox(w.boxes.shown[0], "Notice...", "2 files" + kTooLongText);
}

// Each kind of refusal has its one box, duplicates first; they come after
// the list, the status line and the scroll bar are up to date.
TEST_F(WipeListTest, RefusalsOfEachKindAreReportedOncePerDropInOrder) {
    w.list.FilesDropped(numbered(24));
    Names drop = {"/d/3", "/d/tab\t", "/d/new", std::string(5000, 'x'),
                  "/d/5", "/d/cr\r",  "/d/sp "};
    std::vector<std::string> seen;
    w.boxes.whileShown = [&](const FakeMessageBoxes::Box&) {
        seen.push_back(w.status.text());
        EXPECT_EQ(w.list.count(), 25);
        EXPECT_EQ(w.area.scrollBars(), ScrollBars::Vertical);
    };
    w.list.FilesDropped(drop);
    ASSERT_EQ(w.boxes.shown.size(), 3u);
    expectBox(w.boxes.shown[0], "Notice...", "2 files" + kDuplicatesText);
    expectBox(w.boxes.shown[1], "Notice...", "3 files" + kUnlistableText);
    expectBox(w.boxes.shown[2], "Notice...", "1 file" + kTooLongText);
    EXPECT_EQ(seen, Names(3, "25 files landed above to wipe out..."));
    EXPECT_EQ(w.logged("sorki hint"), (Names{"sorki hint off", "sorki hint on", "sorki hint off",
                                             "sorki hint on", "sorki hint off", "sorki hint on"}));
}

// A drop first removes every entry shorter than two bytes, which only a
// program other than the shell can have placed there.
TEST_F(WipeListTest, DropRemovesEntriesShorterThanTwoBytes) {
    for (const char* name : {"", "/d/a", "x", "ab", "/", "/d/b"})
        w.list.append(name);
    w.area.click(1);
    w.list.FilesDropped({});
    EXPECT_EQ(w.list.entries(), (Names{"/d/a", "ab", "/d/b"}));
    EXPECT_EQ(w.area.lines(), w.list.entries());
    EXPECT_EQ(w.area.caretLine(), 3);
    EXPECT_EQ(w.status.text(), "3 files landed above to wipe out...");
    EXPECT_TRUE(w.boxes.shown.empty());

    w.list.clear();
    w.list.append("x");
    w.list.FilesDropped({});
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_EQ(w.status.text(), kIdleText);
}

TEST_F(WipeListTest, SorkiRemovesTheEntryAtTheCaretOrWarns) {
    const std::string warning = "There is no filename: nothing to save :)";
    w.list.sorkiClick();  // empty list
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    expectBox(w.boxes.shown[0], "Warning...", warning);
    EXPECT_EQ(w.status.text(), kIdleText);
    EXPECT_TRUE(w.sorki.hint());

    w.list.FilesDropped({"/d/a", "/d/b", "/d/c", "/d/d"});
    w.list.sorkiClick();  // caret on the empty last line after a drop
    EXPECT_EQ(w.boxes.shown.size(), 2u);
    EXPECT_EQ(w.list.count(), 4);
    EXPECT_EQ(w.status.text(), "4 files landed above to wipe out...");

    w.area.click(1);
    w.list.sorkiClick();
    EXPECT_EQ(w.list.entries(), (Names{"/d/a", "/d/c", "/d/d"}));
    EXPECT_EQ(w.area.caretLine(), 1);  // the entry that followed
    EXPECT_EQ(w.status.text(), "3 files landed above to wipe out...");
    w.list.sorkiClick();
    w.list.sorkiClick();
    EXPECT_EQ(w.list.entries(), Names{"/d/a"});
    EXPECT_EQ(w.area.caretLine(), 1);  // the empty last line
    w.list.sorkiClick();
    EXPECT_EQ(w.boxes.shown.size(), 3u);
    EXPECT_EQ(w.list.count(), 1);

    w.area.click(0);
    w.list.sorkiClick();
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_EQ(w.area.lines(), Names{});
    EXPECT_EQ(w.status.text(), kIdleText);
}

// The scroll bar comes at 25 entries and goes below; only a change moves
// the caret, to the start of the text.
TEST_F(WipeListTest, ScrollBarFrom25EntriesAndACaretThatGoesToTheStartOnAChange) {
    w.list.FilesDropped(numbered(24));
    EXPECT_EQ(w.area.scrollBars(), ScrollBars::None);
    EXPECT_EQ(w.area.caretLine(), 24);

    w.list.FilesDropped({"/d/24"});
    EXPECT_EQ(w.area.scrollBars(), ScrollBars::Vertical);
    EXPECT_EQ(w.area.caretLine(), 0);
    EXPECT_EQ(w.logged("area scroll bar"), Names{"area scroll bar vertical"});

    // No change: a further drop leaves the caret on the empty last line.
    w.list.FilesDropped({"/d/25"});
    EXPECT_EQ(w.area.caretLine(), 26);
    w.area.click(3);
    w.list.sorkiClick();
    EXPECT_EQ(w.area.caretLine(), 3);
    EXPECT_EQ(w.area.scrollBars(), ScrollBars::Vertical);

    // 25 -> 24 entries: the bar goes and the caret with it to the start, so
    // the next press removes the first entry.
    w.list.sorkiClick();
    EXPECT_EQ(w.area.scrollBars(), ScrollBars::None);
    EXPECT_EQ(w.area.caretLine(), 0);
    w.list.sorkiClick();
    EXPECT_EQ(w.list.entry(0), "/d/1");
    EXPECT_EQ(w.list.count(), 23);
    EXPECT_EQ(w.logged("area scroll bar"),
              (Names{"area scroll bar vertical", "area scroll bar none"}));
}

TEST_F(WipeListTest, ListauritEmptiesAnyListWithoutABox) {
    for (int count : {0, 3, 30}) {
        SCOPED_TRACE(count);
        test::FakeWindow fresh;
        fresh.list.FilesDropped(numbered(count));
        fresh.area.click(1);
        fresh.list.listauritClick();
        EXPECT_EQ(fresh.list.count(), 0);
        EXPECT_TRUE(fresh.area.lines().empty());
        EXPECT_EQ(fresh.area.caretLine(), 0);
        EXPECT_EQ(fresh.status.text(), kIdleText);
        EXPECT_EQ(fresh.area.scrollBars(), ScrollBars::None);
        EXPECT_TRUE(fresh.boxes.shown.empty());
    }
}

TEST_F(WipeListTest, AClickSelectsTheWholeEntryOnTheCaretLine) {
    w.list.FilesDropped({"/d/a", "/d/long name"});
    w.area.click(1);
    w.list.gyaknivaloClick();
    EXPECT_EQ(w.area.selection(), 1);
    EXPECT_EQ(w.area.caretLine(), 1);

    w.area.click(2);  // below the last entry
    w.list.gyaknivaloClick();
    EXPECT_EQ(w.area.selection(), std::nullopt);
    EXPECT_EQ(w.area.caretLine(), 2);
}

// The boxes have no owner window: a drop while one is open is handled at
// once, and the box's handler finishes after it is closed.
TEST_F(WipeListTest, ADropWhileTheWarningBoxIsOpenIsHandledAtOnce) {
    w.list.FilesDropped(numbered(24));
    w.boxes.whileShown = [&](const FakeMessageBoxes::Box& box) {
        if (box.title == "Warning...")
            w.list.FilesDropped({"/d/24"});
    };
    w.list.sorkiClick();
    EXPECT_EQ(w.list.count(), 25);
    EXPECT_EQ(w.status.text(), "25 files landed above to wipe out...");
    EXPECT_EQ(w.area.scrollBars(), ScrollBars::Vertical);
    EXPECT_TRUE(w.sorki.hint());
}

}  // namespace
}  // namespace quarn
