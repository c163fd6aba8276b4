/*
 * Shows a message box with the sorki hint off, and turns the hint back on whether show returns or
 * throws.
 */
#include "quarn/engine/controls.h"

namespace quarn {

void showOwnBox(WindowControls& controls, BoxIcon icon, const std::string& title,
                const std::string& text) {
    controls.sorki.setShowHint(false);
    try {
        controls.boxes.show(icon, title, text);
    } catch (...) {
        controls.sorki.setShowHint(true);
        throw;
    }
    controls.sorki.setShowHint(true);
}

}  // namespace quarn
