// The program's fonts name only the families installed here, in their order: a name
// fontconfig does not have would make Qt sort every installed font for a stand-in. And they
// set text as the Windows program does, each character at its own advance, unkerned.
#include <QTest>

#include "gui/fonts.h"

class Fonts : public QObject {
    Q_OBJECT
  private slots:
    void onlyInstalledFamiliesAreNamed_data();
    void onlyInstalledFamiliesAreNamed();
    void pairsAreNotKerned_data();
    void pairsAreNotKerned();
};

void Fonts::onlyInstalledFamiliesAreNamed_data() {
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("named");
    const QString latin = QStringLiteral("Liberation Sans"),
                  cjk = QStringLiteral("Noto Sans CJK SC");
    const QString missing = QStringLiteral("No Such Family 7");
    QTest::newRow("all installed") << QStringList{latin, cjk} << QStringList{latin, cjk};
    QTest::newRow("missing one dropped")
        << QStringList{missing, latin, missing, cjk} << QStringList{latin, cjk};
    QTest::newRow("name in other case")
        << QStringList{latin.toLower()} << QStringList{latin.toLower()};
    QTest::newRow("none installed: kept") << QStringList{missing} << QStringList{missing};
}

void Fonts::onlyInstalledFamiliesAreNamed() {
    QFETCH(QStringList, asked);
    QFETCH(QStringList, named);
    const QFont font = fonts::make(asked, 11, true);
    QCOMPARE(font.families(), named);
    QCOMPARE(font.pixelSize(), 11);
    QVERIFY(font.bold());
}

void Fonts::pairsAreNotKerned_data() {
    QTest::addColumn<QFont>("font");
    QTest::newRow("window") << fonts::ui();
    QTest::newRow("log") << fonts::log();
    QTest::newRow("about") << fonts::chinese(12);
}

void Fonts::pairsAreNotKerned() {
    QFETCH(QFont, font);
    const QFontMetricsF metrics(font);
    // Pairs that the faces here kern by a pixel or more when shaped.
    for (const QString& pair : {QStringLiteral("To"), QStringLiteral("AV"), QStringLiteral("P.")})
        QCOMPARE(metrics.horizontalAdvance(pair),
                 metrics.horizontalAdvance(pair.left(1)) + metrics.horizontalAdvance(pair.mid(1)));
}

QTEST_MAIN(Fonts)
#include "tst_fonts.moc"
