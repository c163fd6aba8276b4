// The list area `gyaknivalo`: a read-only, non-wrapping multi-line text
// control that shows the wipe list one entry a line, with one empty line
// below the last entry where the caret may stand.
#pragma once

#include <string>

#include "quarn/window/controls.h"

namespace quarn {

// Widget side: WipeList owns the entries and tells the area every change;
// the area only shows them and reports where the user put the caret. The
// user can place the caret and select text, but cannot type, paste or
// delete. Lines are numbered from 0; with n entries, lines 0 to n-1 show the
// entries and line n is the empty last line.
//
// Each entry must take exactly one line whatever its bytes: bytes that are
// not valid UTF-8 may be shown as replacement characters, and characters
// that the control would take as a line or paragraph break (U+2028,
// U+2029, U+0085 and the like) must be shown as something else. What is
// shown is never read back as a name.
//
// None of the methods moves the caret except as it says; WipeList places
// the caret itself after every change.
class ListArea {
public:
    virtual ~ListArea() = default;

    // Shows `entry` as a new line between the last entry and the empty
    // last line.
    virtual void appendLine(const std::string& entry) = 0;

    // Removes line `index` (below the count) with its line break; the lines
    // below move up by one.
    virtual void removeLine(int index) = 0;

    // Removes every line, leaving the empty text.
    virtual void clearLines() = 0;

    // The line that holds the caret or, when text is selected, the line
    // that holds the start of the selection.
    virtual int caretLine() const = 0;

    // Puts the caret at the start of line `line` (0 to the count), drops any
    // selection and scrolls so that the line is shown; for line 0 the first
    // line ends at the top and the area scrolled fully to the left. The
    // keyboard focus stays where it is.
    virtual void placeCaret(int line) = 0;

    // Selects the whole text of line `line` (below the count) without its
    // line break and scrolls the end of the selection into view.
    virtual void selectLine(int line) = 0;

    // Shows the vertical scroll bar or none; the area never has a
    // horizontal one. Nothing else changes.
    virtual void setScrollBars(ScrollBars setting) = 0;
};

}  // namespace quarn
