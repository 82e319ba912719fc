// The style that reads the menu bar's overflow icon only when it is drawn: the icon it
// gives draws what the style underneath would have given, and a menu bar too narrow for
// its menus shows its overflow button with that icon.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include "gui/kit/deferred_icon_style.h"

// Checks the icons of DeferredIconStyle against those of its own base style, first as rendered
// pixmaps and then on a real menu bar. The expected images come from the base style at run time,
// so the test depends on no particular theme or picture.
class DeferredIconStyleTest : public QObject {
    Q_OBJECT
  private slots:
    void iconsDrawAsTheBaseStyleDraws_data();
    void iconsDrawAsTheBaseStyleDraws();
    void narrowMenuBarShowsItsOverflowButton();
};

void DeferredIconStyleTest::iconsDrawAsTheBaseStyleDraws_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("horizontal overflow") << int(QStyle::SP_ToolBarHorizontalExtensionButton);
    QTest::newRow("vertical overflow") << int(QStyle::SP_ToolBarVerticalExtensionButton);
    QTest::newRow("passed through") << int(QStyle::SP_MessageBoxWarning);
}

void DeferredIconStyleTest::iconsDrawAsTheBaseStyleDraws() {
    QFETCH(int, which);
    const auto icon = QStyle::StandardPixmap(which);
    kit::DeferredIconStyle style;
    const QIcon deferred = style.standardIcon(icon);
    const QIcon direct = style.baseStyle()->standardIcon(icon);
    QVERIFY(!direct.isNull());
    QVERIFY(!deferred.isNull());
    QCOMPARE(deferred.availableSizes(), direct.availableSizes());
    // Both icons are drawn at each side length, because a deferred icon has to choose its pixmap
    // when asked and could match at one size but not at another.
    for (int side : {8, 16, 32}) {
        const QImage drawn = deferred.pixmap(side, side).toImage();
        QVERIFY(!drawn.isNull());
        QCOMPARE(drawn, direct.pixmap(side, side).toImage());
    }
}

void DeferredIconStyleTest::narrowMenuBarShowsItsOverflowButton() {
    // QApplication takes ownership of the style, so nothing here deletes it. It is set before the
    // window exists so that the menu bar takes its icon from it.
    QApplication::setStyle(new kit::DeferredIconStyle);
    QMainWindow window;
    for (int i = 0; i < 12; ++i) window.menuBar()->addMenu(QStringLiteral("Menu %1").arg(i));
    window.resize(160, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // This is the object name Qt itself gives the button; if Qt renamed it, findChild would return
    // null and the next check would fail.
    auto* overflow =
        window.menuBar()->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    QVERIFY(overflow);
    QTRY_VERIFY(overflow->isVisible());
    const QImage shown = overflow->icon().pixmap(16, 16).toImage();
    QVERIFY(!shown.isNull());
    // The cast relies on the setStyle call above, which made the application's style a proxy
    // style.
    const QStyle* base = static_cast<QProxyStyle*>(QApplication::style())->baseStyle();
    QCOMPARE(
        shown,
        base->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16, 16).toImage());
}

QTEST_MAIN(DeferredIconStyleTest)
#include "tst_deferred_icon_style.moc"
