// The tools beside the board commands: the CRC routine and its window, and About.
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <vector>

#include "core/crc16.h"
#include "gui/about_form.h"
#include "gui/crc_form.h"
#include "gui/kit/picture_label.h"
#include "gui/program_info.h"
#include "support/gui_test_support.h"

using guitest::ModalAnswerer;

// Stands in for the web browser: records every address handed to it.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    // Kept in order of arrival with repeats, so homePageLinks can tell three clicks from one.
    QList<QUrl> urls;
  public slots:
    // Qt calls this by name through the string "open" given to setUrlHandler, so it has to stay a
    // slot taking one QUrl; the compiler does not notice a rename on one side only.
    void open(const QUrl& url) { urls << url; }
};

// It holds no state: each test builds the windows and recorders it needs as locals, so the tests
// do not depend on each other's order.
class Tools : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test pairs a test with its table by name, crc16 with crc16_data; a renamed half leaves
    // QFETCH without its columns.
    void crc16_data();
    void crc16();
    void crc16LengthIsSixteenBits();
    void crcWindow_data();
    void crcWindow();
    void crcWindowLifetime();
    void aboutDialog();
    void homePageLinks();
};

// The expected numbers have the CRC's two bytes in the order a Modbus frame sends them, low byte
// first: the usual CRC-16/MODBUS of "123456789" is 0x4B37, and the row expects 0x374B.
void Tools::crc16_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // With no bytes to work on, the CRC's starting value comes back unchanged.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    QTest::newRow("all relays on") << QByteArray::fromHex("010F0000000801FF") << 0xBED5;
    QTest::newRow("all relays off") << QByteArray::fromHex("010F000000080100") << 0xFE95;
    QTest::newRow("check input 1..9") << QByteArray("123456789") << 0x374B;
    QTest::newRow("read register 0") << QByteArray::fromHex("010300000001") << 0x840A;
    QTest::newRow("two bytes") << QByteArray::fromHex("010F") << 0x4024;
    QTest::newRow("write coil 2") << QByteArray::fromHex("01050002FF00") << 0x2DFA;
    QTest::newRow("slave 0 read") << QByteArray::fromHex("000300000001") << 0x85DB;
}

void Tools::crc16() {
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    // The result is widened to int because QCOMPARE wants both sides of one type and the table's
    // column is int.
    QCOMPARE(int(core::Crc16(reinterpret_cast<const std::uint8_t*>(data.constData()),
                             std::uint16_t(data.size()))),
             crc);
}

void Tools::crc16LengthIsSixteenBits() {
    // The window passes the count's low 16 bits: 65,536 bytes cover none, 65,538 two.
    TCrcForm window;
    auto* dataField = guitest::find<QLineEdit>(window, "Edit1");
    auto* crcField = guitest::find<QLineEdit>(window, "Edit2");
    auto* calculate = guitest::find<QPushButton>(window, "Button1");
    // Two digits make a byte, so these 131,072 characters are 65,536 bytes, whose low 16 bits are
    // 0: the result is that of empty input. The field has to take them all, far beyond QLineEdit's
    // default limit of 32,767 characters, or the count would not wrap.
    dataField->setText(QString(65536 * 2, QLatin1Char('7')));
    calculate->click();
    QCOMPARE(crcField->text(), QStringLiteral("FFFF"));
    // Four more digits make 65,538 bytes, which wrap to 2: only 01 0F is covered, and the result
    // matches the "two bytes" row of crc16_data.
    dataField->setText(QStringLiteral("010F") + QString(65536 * 2, QLatin1Char('7')));
    calculate->click();
    QCOMPARE(crcField->text(), QStringLiteral("4024"));
}

// An empty error means the calculation succeeds and the second column is what the result field
// shows; with an error, that column is not compared.
void Tools::crcWindow_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << ""
                           << "FFFF"
                           << "";
    // Spaces count for nothing, so this gives the same result as an empty field.
    QTest::newRow("spaces only") << "    "
                                 << "FFFF"
                                 << "";
    // Half a pair makes no byte, which leaves the empty input's FFFF.
    QTest::newRow("single character") << "5"
                                      << "FFFF"
                                      << "";
    QTest::newRow("stored frame on") << "01 0F 00 00 00 08 01 FF"
                                     << "BED5"
                                     << "";
    QTest::newRow("stored frame off") << "01 0F 00 00 00 08 01 00"
                                      << "FE95"
                                      << "";
    QTest::newRow("check input") << "313233343536373839"
                                 << "374B"
                                 << "";
    QTest::newRow("read register") << "01 03 00 00 00 01"
                                   << "840A"
                                   << "";
    QTest::newRow("lower case") << "01 0f 00 00 00 08 01 ff"
                                << "BED5"
                                << "";
    // Only the pairs 01 and 0F count; the odd 0 at the end is dropped without an error.
    QTest::newRow("last character ignored") << "01 0F 0"
                                            << "4024"
                                            << "";
    // The zero meant is the one in the result: it is padded to four digits, 01B0 and not 1B0.
    QTest::newRow("leading zero kept") << "00 00"
                                       << "01B0"
                                       << "";
    // One bad pair fails the whole input, even after a good 01, and the message quotes that pair
    // with 0x before it.
    QTest::newRow("bad pair") << "01 G0"
                              << ""
                              << "'0xG0' is not a valid integer value.";
}

void Tools::crcWindow() {
    QFETCH(QString, data);
    QFETCH(QString, shown);
    QFETCH(QString, error);
    TCrcForm window;
    auto* dataField = guitest::find<QLineEdit>(window, "Edit1");
    auto* crcField = guitest::find<QLineEdit>(window, "Edit2");
    auto* calculate = guitest::find<QPushButton>(window, "Button1");
    // A text no calculation can produce, so an untouched field is told apart from a newly written
    // one.
    crcField->setText(QStringLiteral("typed"));
    dataField->setText(data);
    QCOMPARE(crcField->text(), QStringLiteral("typed"));  // nothing until Calculate
    // It has to be in place before the click, as the error box is modal and holds up the click
    // until it is answered.
    ModalAnswerer answerer;
    QTest::mouseClick(calculate, Qt::LeftButton);
    if (error.isEmpty()) {
        QCOMPARE(crcField->text(), shown);
        QVERIFY(answerer.boxes.isEmpty());
    } else {
        // A failed calculation leaves the earlier result standing.
        QCOMPARE(crcField->text(), QStringLiteral("typed"));
        QCOMPARE(answerer.texts(), QStringList{error});
        QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(answerer.boxes[0].title, QCoreApplication::applicationName());
    }
}

void Tools::crcWindowLifetime() {
    // Declared before the form, so it is destroyed after it and outlives everything the form does.
    guitest::PrivateRuntimeDir runtime;
    TForm1 form;
    // The CRC window already exists, hidden, once the main window is built; the pointer is kept to
    // check later that the menu shows this same object.
    TCrcForm* window = guitest::crcForm();
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    form.show();
    guitest::find<QAction>(form, "Menu_Tools_Crc")->trigger();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("CRC Calculation"));
    QVERIFY(!window->isModal());
    auto* dataField = guitest::find<QLineEdit>(*window, "Edit1");
    auto* crcField = guitest::find<QLineEdit>(*window, "Edit2");
    dataField->setText(QStringLiteral("01 0F"));
    guitest::find<QPushButton>(*window, "Button1")->click();
    guitest::find<QPushButton>(*window, "Button2")->click();
    QVERIFY(!window->isVisible());
    // Shown again, the same window with what it held; choosing twice keeps one window.
    guitest::find<QAction>(form, "Menu_Tools_Crc")->trigger();
    guitest::find<QAction>(form, "Menu_Tools_Crc")->trigger();
    QCOMPARE(guitest::crcForm(), window);
    QCOMPARE(dataField->text(), QStringLiteral("01 0F"));
    QCOMPARE(crcField->text(), QStringLiteral("4024"));
    QVERIFY(window->isVisible());
    window->close();  // the title bar's close box hides it as well
    QVERIFY(!window->isVisible());
    QCOMPARE(guitest::logMessages(form), QStringList());
}

// The menu command returns only when its dialog has closed, so the checks on the dialog sit in
// onDialog, which runs in the meantime.
void Tools::aboutDialog() {
    guitest::PrivateRuntimeDir runtime;
    TForm1 form;
    form.show();
    QStringList seen;
    ModalAnswerer answerer;
    // A QPointer turns null when its dialog is destroyed, which is how the end of the dialog's
    // life is seen below.
    QPointer<QDialog> first;
    answerer.onDialog = [&](QDialog* dialog) {
        auto* about = qobject_cast<TAboutForm*>(dialog);
        QVERIFY(about);
        seen << about->windowTitle() << guitest::find<QLabel>(*about, "LabelTitle")->text()
             << guitest::find<QLabel>(*about, "LabelVersion")->text()
             << guitest::find<kit::PictureLabel>(*about, "LabelHomepage")->text();
        if (!first) {
            first = about;
            guitest::find<QPushButton>(*about, "Button1")->click();  // "确定"
        } else {
            QVERIFY(about != first);
            about->close();  // the title bar's close box
        }
    };
    guitest::find<QAction>(form, "Menu_Help_About")->trigger();  // no link is needed: no guard box
    QVERIFY(first.isNull());                                     // destroyed when the command ended
    guitest::find<QToolButton>(form, "SpeedButtonAbout")->click();
    QCOMPARE(answerer.dialogsSeen, 2);
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(form.findChildren<TAboutForm*>().isEmpty());
    // Each dialog adds four texts to the list, so the first four belong to the one opened from the
    // menu.
    QCOMPARE(seen.mid(0, 4),
             (QStringList{"About", "Modbus RTU Test Program", QStringLiteral("版本：1.25.406"),
                          QStringLiteral("Web：") + QString::fromUtf8(program::kHomePageAddress)}));
    QCOMPARE(guitest::logMessages(form), QStringList());
}

void Tools::homePageLinks() {
    guitest::PrivateRuntimeDir runtime;
    const QUrl home(QString::fromUtf8(program::kHomePageAddress));
    UrlRecorder browser;
    // Set before any click, so that addresses of this scheme reach the recorder and no real
    // browser starts.
    QDesktopServices::setUrlHandler(home.scheme(), &browser, "open");
    TForm1 form;
    form.show();
    QTest::mouseClick(guitest::find<kit::PictureLabel>(form, "ImageLogo"), Qt::LeftButton);
    ModalAnswerer answerer;
    answerer.onDialog = [&](QDialog* dialog) {
        auto* about = qobject_cast<TAboutForm*>(dialog);
        auto* homePage = guitest::find<kit::PictureLabel>(*about, "LabelHomepage");
        QTest::mouseClick(homePage, Qt::LeftButton);
        QTest::mouseClick(homePage, Qt::LeftButton);
        QVERIFY(about->isVisible());  // the link leaves the dialog open
        // Closes the dialog, without which the menu command below would not return.
        guitest::find<QPushButton>(*about, "Button1")->click();
    };
    guitest::find<QAction>(form, "Menu_Help_About")->trigger();
    // The handler holds for the whole process, so it is removed once the last click is done; the
    // recorder keeps its list for the comparison.
    QDesktopServices::unsetUrlHandler(home.scheme());
    // One address from the main window's logo and two from the double visit to the dialog's link:
    // each click opens the page once.
    QCOMPARE(browser.urls, (QList<QUrl>{home, home, home}));
}

QTEST_MAIN(Tools)
#include "tst_tools.moc"
