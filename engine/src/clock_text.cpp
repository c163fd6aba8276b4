/*
 * Formats seconds as M:SS, or H:MM:SS from one hour up, rounded to the nearest second; zero,
 * negative and NaN give 0:00.
 */
#include "quarn/engine/clock_text.h"

#include <cstdio>

namespace quarn {

std::string clockText(double seconds) {
    const long whole = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace quarn
