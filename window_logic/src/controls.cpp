/*
 * Helpers shared by the window's actions: message boxes shown or asked through `boxes` while the
 * hint of `sorki` is switched off, a trouble box that also adds an error tail to the status line,
 * and one switch that enables or disables the three buttons together.
 */
#include "quarn/window/controls.h"

namespace quarn {

namespace {

// Runs SHOW with the hint of `sorki` off, and switches the hint on again
// however SHOW ends.
template <class Show> auto withoutHint(WindowControls& controls, Show&& show) {
    struct HintBack {
        Button& button;
        ~HintBack() { button.setShowHint(true); }
    };
    controls.sorki.setShowHint(false);
    // Built only after the hint is switched off, so its destructor turns the hint back on even
    // when SHOW throws.
    HintBack back{controls.sorki};
    return show();
}

}  // namespace

void showOwnBox(WindowControls& controls, BoxIcon icon, const std::string& title,
                const std::string& text) {
    withoutHint(controls, [&] { controls.boxes.show(icon, title, text); });
}

bool askOwnBox(WindowControls& controls, BoxIcon icon, const std::string& title,
               const std::string& text) {
    return withoutHint(controls, [&] { return controls.boxes.ask(icon, title, text); });
}

void showTrouble(WindowControls& controls, const std::string& text) {
    showOwnBox(controls, BoxIcon::Stop, kTroubleTitle, text);
    appendStatus(controls.status, kErrorTail);
}

void setButtonsEnabled(WindowControls& controls, bool enabled) {
    controls.nagygomb.setEnabled(enabled);
    controls.sorki.setEnabled(enabled);
    controls.listaurit.setEnabled(enabled);
}

}  // namespace quarn
