// Light or dark: which the desktop is, and what our windows take under each. Under a light
// desktop the windows keep the desktop's style and palette untouched. Under a dark one they
// take Fusion with the dark palette below, whose every text colour we have measured against
// its background, rather than whatever a dark theme gives the style it was not made for.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPalette>
#include <vector>

namespace kit {

enum class Shade { Light, Dark };

// Whether `palette` is a dark one: its window text lighter than its window.
bool isDark(const QPalette& palette);

// RELAY_PALETTE=dark or light, for the user and the tests, first; else, on Windows, the
// user's "apps use dark mode" setting; elsewhere the platform theme's own palette (a dark
// KDE or GTK theme gives a dark one). Asked after the QApplication is made, before any
// other palette is set.
Shade desktopShade();

// Gives the whole application the style and palette of `shade`, the tool tips included.
// Light leaves a light desktop's style and palette as they are, and gives a dark desktop
// (where light was asked for) Fusion's own light palette; Dark takes Fusion and
// darkPalette(). Each keeps the style that defers the overflow icon (DeferredIconStyle).
void applyShade(Shade shade);

QPalette darkPalette();

// The colour of a link's text: the classic blue on a light palette, where it has always
// been readable; a lighter blue on a dark one, where that blue is not.
QColor linkColour(const QPalette& palette);

// What QApplication is given as its command line: the program's own arguments, and on
// Windows under a dark desktop the platform option that gives the windows dark title bars
// too (our palette does the rest), unless a platform was chosen already. The strings live
// as long as this object, which must outlive the QApplication.
class ApplicationArguments {
  public:
    ApplicationArguments(int argc, char** argv);
    ApplicationArguments(const ApplicationArguments&) = delete;
    ApplicationArguments& operator=(const ApplicationArguments&) = delete;

    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<QByteArray> strings_;
    std::vector<char*> pointers_;
    int argc_ = 0;
};

}  // namespace kit
