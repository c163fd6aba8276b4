// The application as the program sets it up before its windows: title,
// version, icon, fonts and hint timing; and the glyphs of the flat buttons.
#pragma once

class QApplication;
class QIcon;

namespace quarn::ui {

// The glyph of a flat button: the colour of its bottom-left pixel is
// transparent. Qt greys it for a disabled button. Every size of the glyph
// is kept, so a screen of two device pixels to the point shows the @2x one.
QIcon glyphIcon(const QIcon& glyph);

// The application's title, version, icon, fonts and hint timing. Called once,
// before the windows are created.
void setUpApplication(QApplication& app);

}  // namespace quarn::ui
