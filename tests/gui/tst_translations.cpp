// The windows in every language the program speaks, at the density CTest gives (1x and 2x):
// the language chosen from the user's list, the windows translated, Qt's own buttons too,
// and every caption still inside its fixed-size control.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "gui/about_form.h"
#include "gui/crc_form.h"
#include "gui/gateway_form.h"
#include "gui/main_form.h"
#include "gui/setting_form.h"
#include "gui/statistics_form.h"
#include "l10n/languages.h"
#include "station/station_window.h"
#include "support/caption_fit.h"
#include "support/gui_test_support.h"

class Translations : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void languageChosen_data();
    void languageChosen();
    void windowsSpeakIt_data();
    void windowsSpeakIt();

  private:
    guitest::PrivateRuntimeDir runtime_;
};

void Translations::initTestCase() {
    const qreal asked = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    QCOMPARE(qApp->devicePixelRatio(), asked);
    // The build's catalogues, found as a program started from the build tree finds them.
    QCOMPARE(l10n::cataloguesIn(l10n::catalogueFolder()), (QStringList{"de", "zh_CN"}));
}

void Translations::languageChosen_data() {
    QTest::addColumn<QStringList>("user");
    QTest::addColumn<QString>("chosen");
    const QString english;
    QTest::newRow("German") << QStringList{"de-DE", "de"} << "de";
    QTest::newRow("Austrian German, by its language") << QStringList{"de-AT"} << "de";
    QTest::newRow("Chinese, by script") << QStringList{"zh-Hans-CN", "zh-CN", "zh"} << "zh_CN";
    QTest::newRow("Chinese, language alone") << QStringList{"zh"} << "zh_CN";
    QTest::newRow("traditional Chinese is not served") << QStringList{"zh-TW"} << english;
    QTest::newRow("C locale") << QStringList{"C"} << english;
    QTest::newRow("nothing") << QStringList{} << english;
    // English first: the user reads English although German follows in the list.
    QTest::newRow("English before German") << QStringList{"en-US", "de-DE"} << english;
    QTest::newRow("unknown, then German") << QStringList{"fr-FR", "de-DE"} << "de";
}

void Translations::languageChosen() {
    QFETCH(QStringList, user);
    QFETCH(QString, chosen);
    QCOMPARE(l10n::chooseLanguage(user, {"de", "zh_CN"}), chosen);
}

void Translations::windowsSpeakIt_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cancel");  // Qt's own standard button
    QTest::newRow("en") << "en"
                        << "ZEMORA(ZM) Modbus RTU Test Program"
                        << "Cancel";
    QTest::newRow("de") << "de"
                        << "ZEMORA(ZM) Modbus-RTU-Testprogramm"
                        << "Abbrechen";
    QTest::newRow("zh_CN") << "zh_CN"
                           << "ZEMORA(ZM) Modbus RTU 测试程序"
                           << "取消";
}

void Translations::windowsSpeakIt() {
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, cancel);
    const l10n::Translations installed({language});
    QCOMPARE(installed.language(), language == QLatin1String("en") ? QString() : language);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), title);
    QStringList problems = guitest::captionsThatDoNotFit(&form) +
                           guitest::captionsUnderOtherControls(&form) +
                           guitest::itemsThatDoNotFit(
                               guitest::find<QComboBox>(form, "ComboBoxMode"),
                               {"Normal Mode", "Quickly Close Mode", "Quickly Disconnect Mode"});

    TCrcForm crc;
    LinkStatisticsForm statistics;
    TSettingForm settings(&form);
    TAboutForm about(&form);
    GatewayForm gateway(&form);
    // The station's window with its longest texts: a slot whose adapter is not there, and a
    // refused scan.
    station::Settings stationSettings;
    stationSettings.slotList.push_back({QStringLiteral("Slot 1"), QStringLiteral("st-none")});
    stationSettings.check.noRecord = true;
    station::StationWindow station(stationSettings);
    // It fills a station's screen; the smallest such screen is a 1920 x 1080 one at 2x.
    station.resize(960, 540);
    QTest::keyClicks(station.findChild<QLineEdit*>(QStringLiteral("scan")), QStringLiteral("SN-1"));
    QTest::keyClick(station.findChild<QLineEdit*>(QStringLiteral("scan")), Qt::Key_Return);
    for (QWidget* window : std::initializer_list<QWidget*>{&crc, &statistics, &settings, &about,
                                                           &gateway, &station}) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        problems +=
            guitest::captionsThatDoNotFit(window) + guitest::captionsUnderOtherControls(window);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(Translations)
#include "tst_translations.moc"
