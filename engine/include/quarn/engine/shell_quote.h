// Names as quarn-shred's messages and the report's text form show them:
// quoted the way a shell reads them back, so a name can neither hide, nor
// forge a line, nor do anything on the terminal. No system calls.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

// `name` as it is when it holds only letters, digits and -_./:@%+,= and
// printable UTF-8; otherwise in single quotes, shell-style, with a ' as '\''
// and every byte that must not reach a terminal raw ($'\n', $'\033',
// $'\377') outside the quotes: C0 controls, DEL, C1 controls, the Unicode
// line and paragraph separators and bidirectional controls, and bytes that
// are not UTF-8. `always` quotes a plain name too. The rule does not depend
// on the locale.
std::string quoteName(std::string_view name, bool always = false);

// A text that is not a name (a system's reason, a drive's model) as it is
// when nothing in it is unsafe on a terminal, else quoted as quoteName does.
std::string safeText(std::string_view text);

}  // namespace quarn
