// The windows on a high-density screen: run at QT_SCALE_FACTOR 1, 1.5 and 2 (one CTest
// entry each). Every caption must still fit its control once the fonts are laid out at
// that density, and every picture must carry the screen's pixels rather than be blown up
// from a small bitmap.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include "gui/about_form.h"
#include "gui/crc_form.h"
#include "gui/kit/picture_label.h"
#include "gui/main_form.h"
#include "gui/setting_form.h"
#include "gui/statistics_form.h"
#include "support/caption_fit.h"
#include "support/gui_test_support.h"

namespace {

// A picture shown at logical size s has at least s x scale pixels behind it.
bool sharp(const QPixmap& picture, const QSize& shownAt, qreal scale) {
    return picture.width() >= qFloor(shownAt.width() * scale) &&
           picture.height() >= qFloor(shownAt.height() * scale);
}

}  // namespace

class ScreenScale : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void captionsFit();  // and are not covered by another control
    void picturesAreDrawnAtTheScale();

  private:
    guitest::PrivateRuntimeDir runtime_;
    qreal scale_ = 1;
};

void ScreenScale::initTestCase() {
    scale_ = qApp->devicePixelRatio();
    const qreal asked = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    QCOMPARE(scale_, asked);  // the suite runs at the density CTest gave it
}

void ScreenScale::captionsFit() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStringList problems =
        guitest::captionsThatDoNotFit(&form) + guitest::captionsUnderOtherControls(&form);

    TCrcForm crc;
    crc.show();
    QVERIFY(QTest::qWaitForWindowExposed(&crc));
    problems += guitest::captionsThatDoNotFit(&crc) + guitest::captionsUnderOtherControls(&crc);

    LinkStatisticsForm statistics;
    statistics.show();
    QVERIFY(QTest::qWaitForWindowExposed(&statistics));
    problems += guitest::captionsThatDoNotFit(&statistics) +
                guitest::captionsUnderOtherControls(&statistics);

    TSettingForm settings(&form);
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    problems +=
        guitest::captionsThatDoNotFit(&settings) + guitest::captionsUnderOtherControls(&settings);

    TAboutForm about(&form);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    problems += guitest::captionsThatDoNotFit(&about) + guitest::captionsUnderOtherControls(&about);

    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void ScreenScale::picturesAreDrawnAtTheScale() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (const QToolButton* b : {guitest::find<QToolButton>(form, "SpeedButtonAllOn"),
                                 guitest::find<QToolButton>(form, "SpeedButtonAllOff"),
                                 guitest::find<QToolButton>(form, "SpeedButtonSmartTest"),
                                 guitest::find<QToolButton>(form, "SpeedButtonExit"),
                                 guitest::find<QToolButton>(form, "SpeedButtonAbout")}) {
        // The icon holds one picture: its pixels, not the size it is shown at.
        const QList<QSize> sizes = b->icon().availableSizes();
        QVERIFY2(sizes.size() == 1 && sizes[0].width() >= qFloor(b->iconSize().width() * scale_),
                 qPrintable(guitest::describe(b)));
    }
    QVERIFY(sharp(guitest::find<kit::PictureLabel>(form, "ImageLogo")->pixmap(),
                  guitest::find<kit::PictureLabel>(form, "ImageLogo")->size(), scale_));
    // The window icon offers every size the desktop may ask for, each drawn for itself.
    const QList<QSize> iconSizes = form.windowIcon().availableSizes();
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        QVERIFY2(iconSizes.contains(QSize(size, size)), qPrintable(QString::number(size)));

    TAboutForm about(&form);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QLabel* logo = guitest::find<QLabel>(about, "Image1");
    QVERIFY(sharp(logo->pixmap(), logo->size(), scale_));
}

QTEST_MAIN(ScreenScale)
#include "tst_screen_scale.moc"
