// A span of time as the progress lines show it.
#pragma once

#include <string>

namespace quarn {

// "0:42", "12:00", "1:19:00": whole seconds, rounded; hours only when
// there are any. Negative spans count as none.
std::string clockText(double seconds);

}  // namespace quarn
