// The drive stack in short, and the notes a run gives about it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/drive_stack.h"

namespace {

using quarn::DriveLayer;
using quarn::DriveNotes;
using quarn::DriveStack;
using quarn::Known;
using quarn::Medium;
using Kind = DriveLayer::Kind;

// Builds a bottom layer of the given medium; every other field keeps DriveLayer's defaults, so it
// encrypts nothing and has no discardMax set.
DriveLayer drive(Medium medium) {
    DriveLayer layer;
    layer.kind = Kind::drive;
    layer.medium = medium;
    return layer;
}

// Builds a layer of any kind above the given layers; Known::unknown lets a case say a
// device-mapper mapping does not tell whether it encrypts.
DriveLayer over(Kind kind, Known encrypts, std::vector<DriveLayer> below) {
    DriveLayer layer;
    layer.kind = kind;
    layer.encrypts = encrypts;
    layer.below = std::move(below);
    return layer;
}

// Marks the stack known; a default DriveStack, as notKnown below, stays unknown and is expected to
// give no note.
DriveStack stackOf(std::vector<DriveLayer> top) {
    DriveStack stack;
    stack.known = true;
    stack.top = std::move(top);
    return stack;
}

// One DriveNotes takes a whole run of stacks, and a note comes once however many stacks call for
// it: two flash files give kFlashNote alone. A raid of an encrypted spinning member and a plain
// flash one still gives kFlashNote, as one way down reaches flash without encryption. An unknown
// mapping above flash gives nothing, while encryption above that mapping gives kEncryptedNote.
TEST(DriveNotes, EachNoteOncePerRunAsTheWaysDownDecide) {
    const DriveLayer flash = drive(Medium::flash);
    const DriveLayer rotating = drive(Medium::rotating);
    const DriveStack plainFlash = stackOf({flash});
    const DriveStack luks = stackOf({over(Kind::crypt, Known::yes, {flash})});
    DriveStack fileEncrypted = plainFlash;
    fileEncrypted.fileEncrypted = true;
    DriveStack notKnown;
    const struct {
        const char* name;
        std::vector<DriveStack> run;
        std::vector<std::string> notes;
    } cases[] = {
        {"two files on flash", {plainFlash, plainFlash}, {quarn::kFlashNote}},
        {"flash, then an encrypted drive",
         {plainFlash, luks},
         {quarn::kFlashNote, quarn::kEncryptedNote}},
        {"a mirror of an encrypted member and a plain flash one",
         {stackOf(
             {over(Kind::raid, Known::no, {over(Kind::crypt, Known::yes, {rotating}), flash})})},
         {quarn::kFlashNote}},
        {"a mirror of spinning disks",
         {stackOf({over(Kind::raid, Known::no, {rotating, rotating})})},
         {}},
        {"encryption above a mapping not understood",
         {stackOf(
             {over(Kind::crypt, Known::yes, {over(Kind::deviceMapper, Known::unknown, {flash})})})},
         {quarn::kEncryptedNote}},
        {"a mapping not understood above flash",
         {stackOf({over(Kind::deviceMapper, Known::unknown, {flash})})},
         {}},
        {"a virtual disk", {stackOf({drive(Medium::unknown)})}, {}},
        {"a loop with nothing known beneath", {stackOf({over(Kind::loop, Known::no, {})})}, {}},
        {"a file the file system encrypts", {fileEncrypted}, {quarn::kEncryptedNote}},
        {"nothing known", {notKnown}, {}},
    };
    // A fresh DriveNotes for each case, so no note carries over from an earlier run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveNotes notes;
        for (const DriveStack& stack : c.run)
            notes.add(stack);
        EXPECT_EQ(notes.notes(), c.notes);
        EXPECT_EQ(notes.empty(), c.notes.empty());
    }
}

// The raid holds flash and spinning drives and sits beside a drive of unknown medium, so anyFlash
// is true but allFlash is false, and unknown is true.
TEST(DriveNotes, TheSummaryTellsFlashAndWhatIsNotKnown) {
    const auto summary = quarn::summarize(
        stackOf({over(Kind::raid, Known::no, {drive(Medium::flash), drive(Medium::rotating)}),
                 drive(Medium::unknown)}));
    EXPECT_TRUE(summary.anyFlash);
    EXPECT_FALSE(summary.allFlash);
    EXPECT_TRUE(summary.unencryptedFlash);
    EXPECT_TRUE(summary.unknown);
    EXPECT_FALSE(summary.anyEncryption);
    EXPECT_FALSE(summary.anyDiscard);
    DriveLayer discarding = drive(Medium::flash);
    // Setting discardMax on one of two flash drives makes anyDiscard true but not allDiscard; that
    // drive alone makes allDiscard true.
    discarding.discardMax = 1u << 30;
    const auto flashOnly = quarn::summarize(stackOf({discarding, drive(Medium::flash)}));
    EXPECT_TRUE(flashOnly.allFlash);
    EXPECT_FALSE(flashOnly.unknown);
    EXPECT_TRUE(flashOnly.anyDiscard);
    EXPECT_FALSE(flashOnly.allDiscard);
    const auto oneDrive = quarn::summarize(stackOf({discarding}));
    EXPECT_TRUE(oneDrive.allDiscard);
}

}  // namespace
