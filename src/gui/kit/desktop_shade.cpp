#include "gui/kit/desktop_shade.h"

#include <QApplication>
#include <QSettings>
#include <QStyleFactory>
#include <QToolTip>
#include <cstring>
#include <optional>

#include "gui/kit/deferred_icon_style.h"

namespace kit {

namespace {

// What the user or a test asked for in RELAY_PALETTE; nothing for any other value.
std::optional<Shade> askedShade() {
    const QString asked = qEnvironmentVariable("RELAY_PALETTE").trimmed().toLower();
    if (asked == QLatin1String("dark")) return Shade::Dark;
    if (asked == QLatin1String("light")) return Shade::Light;
    return std::nullopt;
}

#ifdef Q_OS_WIN
// The setting behind "Choose your app mode" in the Windows settings; absent (older Windows,
// Wine) means light. Read from the registry, so it needs no QApplication yet.
bool windowsAppsAreDark() {
    const QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    return personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
}
#endif

}  // namespace

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::WindowText).lightness() >
           palette.color(QPalette::Window).lightness();
}

Shade desktopShade() {
    if (const std::optional<Shade> asked = askedShade()) return *asked;
#ifdef Q_OS_WIN
    return windowsAppsAreDark() ? Shade::Dark : Shade::Light;
#else
    // Until the program sets one, the application's palette is the platform theme's.
    return isDark(QGuiApplication::palette()) ? Shade::Dark : Shade::Light;
#endif
}

void applyShade(Shade shade) {
    const bool darkDesktop = isDark(QGuiApplication::palette());
    if (shade == Shade::Light && !darkDesktop) {
        QApplication::setStyle(new DeferredIconStyle);
        return;
    }
    // Away from the desktop's palette, to ours or, where a light one was asked for on a
    // dark desktop, to Fusion's own light one.
    QApplication::setStyle(new DeferredIconStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    const QPalette palette =
        shade == Shade::Dark ? darkPalette() : QApplication::style()->standardPalette();
    QApplication::setPalette(palette);
    // A platform theme may have given the tool tips a palette of their own.
    QToolTip::setPalette(palette);
}

QPalette darkPalette() {
    // Every text colour here stands at least 4.5:1 against the background it is drawn on
    // (WCAG's ratio), the greyed text too: the inputs' group is always disabled, and the
    // operator reads the inputs there.
    const QColor window(0x2d, 0x2d, 0x2d);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor button(0x35, 0x35, 0x35);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor greyed(0xa0, 0xa0, 0xa0);
    QPalette p(text, button, QColor(0x4a, 0x4a, 0x4a), QColor(0x1a, 0x1a, 0x1a),
               QColor(0x24, 0x24, 0x24), text, QColor(0xff, 0xff, 0xff), base, window);
    p.setColor(QPalette::Midlight, QColor(0x3c, 0x3c, 0x3c));
    p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xb7));
    p.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xc0, 0x9c, 0xff));
    p.setColor(QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x3c));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x8c));
    p.setColor(QPalette::BrightText, QColor(0xff, 0x6e, 0x6e));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, greyed);
    // Fusion draws a button lighter than its colour: its greyed caption a shade lighter too.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xc4, 0xc4, 0xc4));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, greyed);
    return p;
}

QColor linkColour(const QPalette& palette) {
    return isDark(palette) ? palette.color(QPalette::Link) : QColor(Qt::blue);
}

ApplicationArguments::ApplicationArguments(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) strings_.emplace_back(argv[i]);
#ifdef Q_OS_WIN
    bool platformChosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i)
        platformChosen = platformChosen || std::strcmp(argv[i], "-platform") == 0 ||
                         std::strcmp(argv[i], "--platform") == 0;
    const std::optional<Shade> asked = askedShade();
    const bool dark = asked ? *asked == Shade::Dark : windowsAppsAreDark();
    // darkmode=1: the title bars only. Qt's own dark palette (darkmode=2) is left out: the
    // palette is ours, the same as on Linux.
    if (dark && !platformChosen) {
        strings_.emplace_back("-platform");
        strings_.emplace_back("windows:darkmode=1");
    }
#endif
    for (QByteArray& s : strings_) pointers_.push_back(s.data());
    argc_ = int(strings_.size());
    // Programs may read argv[argc], which the C standard makes a null pointer.
    pointers_.push_back(nullptr);
}

}  // namespace kit
