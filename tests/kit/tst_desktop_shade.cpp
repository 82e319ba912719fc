// Which shade the windows take, and what each gives the application: RELAY_PALETTE first,
// else the desktop's own palette; a light desktop keeps its palette, a dark one gets
// Fusion with our dark palette, the tool tips included.
#include <QApplication>
#include <QProxyStyle>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "gui/kit/deferred_icon_style.h"
#include "gui/kit/desktop_shade.h"

namespace {

// Palettes as a desktop's theme would give them, made from a button colour as Qt makes
// them: not ours, so that the decision reads the desktop and not our own palette.
QPalette desktopPalette(bool dark) {
    return dark ? QPalette(QColor(0x31, 0x36, 0x3b)) : QPalette(QColor(0xd4, 0xd0, 0xc8));
}

// Every colour of `a` that `b` gives otherwise, one line each.
QStringList differences(const QPalette& a, const QPalette& b) {
    QStringList found;
    for (int group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            if (a.color(g, r) != b.color(g, r))
                found << QStringLiteral("group %1 role %2: %3, not %4")
                             .arg(group)
                             .arg(role)
                             .arg(a.color(g, r).name(), b.color(g, r).name());
        }
    return found;
}

// WCAG 2's contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString baseStyleName() {
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    return proxy ? proxy->baseStyle()->name().toLower() : QString();
}

}  // namespace

class DesktopShadeTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { qunsetenv("RELAY_PALETTE"); }
    void cleanup() { qunsetenv("RELAY_PALETTE"); }
    void askedFirstThenTheDesktop_data();
    void askedFirstThenTheDesktop();
    void lightLeavesTheDesktopAlone();
    void lightAskedOnADarkDesktopIsLight();
    void darkGivesFusionAndOurPalette();
    void darkPaletteTextStandsOut_data();
    void darkPaletteTextStandsOut();
};

void DesktopShadeTest::askedFirstThenTheDesktop_data() {
    QTest::addColumn<QByteArray>("asked");  // empty: RELAY_PALETTE unset
    QTest::addColumn<bool>("desktopDark");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light desktop") << QByteArray() << false << false;
    QTest::newRow("dark desktop") << QByteArray() << true << true;
    QTest::newRow("dark asked, light desktop") << QByteArray("dark") << false << true;
    QTest::newRow("light asked, dark desktop") << QByteArray("light") << true << false;
    QTest::newRow("asked in capitals") << QByteArray(" Dark ") << false << true;
    QTest::newRow("an unknown word leaves it to the desktop")
        << QByteArray("sepia") << true << true;
}

void DesktopShadeTest::askedFirstThenTheDesktop() {
    QFETCH(QByteArray, asked);
    QFETCH(bool, desktopDark);
    QFETCH(bool, dark);
    if (!asked.isEmpty()) qputenv("RELAY_PALETTE", asked);
    QApplication::setPalette(desktopPalette(desktopDark));
    QCOMPARE(kit::isDark(QApplication::palette()), desktopDark);
    QCOMPARE(kit::desktopShade(), dark ? kit::Shade::Dark : kit::Shade::Light);
}

void DesktopShadeTest::lightLeavesTheDesktopAlone() {
    // What the program always did on a light desktop: the deferring style over the
    // desktop's own, and the palette as Qt leaves it then (the style may retouch it).
    QApplication::setPalette(desktopPalette(false));
    QApplication::setStyle(new kit::DeferredIconStyle);
    const QPalette before = QApplication::palette();
    const QString desktopStyle = baseStyleName();

    QApplication::setPalette(desktopPalette(false));
    kit::applyShade(kit::Shade::Light);
    const QStringList changed = differences(QApplication::palette(), before);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
    QCOMPARE(baseStyleName(), desktopStyle);
    QCOMPARE(kit::linkColour(QApplication::palette()), QColor(Qt::blue));
}

void DesktopShadeTest::lightAskedOnADarkDesktopIsLight() {
    QApplication::setPalette(desktopPalette(true));
    kit::applyShade(kit::Shade::Light);
    QCOMPARE(baseStyleName(), QStringLiteral("fusion"));
    QVERIFY(!kit::isDark(QApplication::palette()));
    QVERIFY(!kit::isDark(QToolTip::palette()));
    QCOMPARE(kit::linkColour(QApplication::palette()), QColor(Qt::blue));
}

void DesktopShadeTest::darkGivesFusionAndOurPalette() {
    QApplication::setPalette(desktopPalette(false));
    kit::applyShade(kit::Shade::Dark);
    QCOMPARE(baseStyleName(), QStringLiteral("fusion"));
    for (const QPalette& taken : {QApplication::palette(), QToolTip::palette()}) {
        const QStringList changed = differences(taken, kit::darkPalette());
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
    }
    QVERIFY(kit::isDark(QApplication::palette()));
    QCOMPARE(kit::linkColour(QApplication::palette()), kit::darkPalette().color(QPalette::Link));
}

// The pairs the windows draw that the pixel measure of tst_text_contrast does not reach:
// selections, links, placeholders, tool tips; and the greyed text of each background.
void DesktopShadeTest::darkPaletteTextStandsOut_data() {
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("background");
    const struct {
        const char* name;
        QPalette::ColorGroup group;
        QPalette::ColorRole text, background;
    } pairs[] = {
        {"window text", QPalette::Active, QPalette::WindowText, QPalette::Window},
        {"field text", QPalette::Active, QPalette::Text, QPalette::Base},
        {"button text", QPalette::Active, QPalette::ButtonText, QPalette::Button},
        {"selection", QPalette::Active, QPalette::HighlightedText, QPalette::Highlight},
        {"selection, window inactive", QPalette::Inactive, QPalette::HighlightedText,
         QPalette::Highlight},
        {"link", QPalette::Active, QPalette::Link, QPalette::Window},
        {"placeholder", QPalette::Active, QPalette::PlaceholderText, QPalette::Base},
        {"tool tip", QPalette::Active, QPalette::ToolTipText, QPalette::ToolTipBase},
        {"greyed window text", QPalette::Disabled, QPalette::WindowText, QPalette::Window},
        {"greyed field text", QPalette::Disabled, QPalette::Text, QPalette::Base},
        {"greyed button text", QPalette::Disabled, QPalette::ButtonText, QPalette::Button},
    };
    for (const auto& pair : pairs)
        QTest::newRow(pair.name) << int(pair.group) << int(pair.text) << int(pair.background);
}

void DesktopShadeTest::darkPaletteTextStandsOut() {
    QFETCH(int, group);
    QFETCH(int, text);
    QFETCH(int, background);
    const QPalette dark = kit::darkPalette();
    const auto g = QPalette::ColorGroup(group);
    const double ratio = contrast(dark.color(g, QPalette::ColorRole(text)),
                                  dark.color(g, QPalette::ColorRole(background)));
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
}

QTEST_MAIN(DesktopShadeTest)
#include "tst_desktop_shade.moc"
