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
#include "support/gui_test_support.h"

namespace {

QString describe(const QWidget* w) {
    return QStringLiteral("%1 \"%2\" in %3")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             w->window()->windowTitle());
}

// Whether each caption's text, as the font measures it at this density, fits inside its
// control; the failures, one line each.
QStringList captionsThatDoNotFit(QWidget* window) {
    QStringList problems;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        const QFontMetrics fm = w->fontMetrics();
        QString text;
        int room = 0, height = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty()) continue;
            text = label->text();
            room = label->contentsRect().width();
            height = label->contentsRect().height();
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            text = box->text();
            room = box->width();
            height = box->height();
            if (box->sizeHint().width() > room)
                problems << QStringLiteral("%1: needs %2 wide, has %3")
                                .arg(describe(w))
                                .arg(box->sizeHint().width())
                                .arg(room);
            room += fm.horizontalAdvance(text);  // the indicator's part is checked above
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            text = button->text();
            room = button->width() - 4;  // the frame
            height = button->height();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            room = group->width();
            height = group->height();
        } else {
            continue;
        }
        text.remove(QLatin1Char('&'));
        const int needed = fm.horizontalAdvance(text);
        if (needed > room || fm.height() > height)
            problems << QStringLiteral("%1: \"%6\" is %2 x %3 in %4 x %5")
                            .arg(describe(w))
                            .arg(needed)
                            .arg(fm.height())
                            .arg(room)
                            .arg(height)
                            .arg(text);
    }
    return problems;
}

// Where a caption's ink lies, in its parent's coordinates: left-aligned text as the labels
// and check boxes of these windows draw it.
QRect captionInk(const QWidget* w, const QString& text, int textLeft) {
    const QRect ink = w->fontMetrics().tightBoundingRect(text);
    return QRect(w->x() + textLeft + ink.left(), w->y(), ink.width(), w->height());
}

// Captions whose ink another control covers: a control created after a label lies above
// it, so a caption grown wider at this density would disappear under it.
QStringList captionsUnderOtherControls(QWidget* window) {
    QStringList problems;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !w->parentWidget()) continue;
        QRect ink;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->alignment() & ~(Qt::AlignLeft | Qt::AlignVCenter))
                continue;
            ink = captionInk(label, label->text(), label->contentsRect().left());
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect contents =
                box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            ink = captionInk(box, box->text(), contents.left());
        } else {
            continue;
        }
        for (QWidget* other :
             w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == w || !other->isVisibleTo(window) || qobject_cast<QLabel*>(other)) continue;
            if (other->geometry().intersects(ink))
                problems << QStringLiteral(
                                "%1: its caption, inked up to x %3, runs under %2 from x %4")
                                .arg(describe(w), describe(other))
                                .arg(ink.right())
                                .arg(other->x());
        }
    }
    return problems;
}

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
    QStringList problems = captionsThatDoNotFit(&form) + captionsUnderOtherControls(&form);

    TCrcForm crc;
    crc.show();
    QVERIFY(QTest::qWaitForWindowExposed(&crc));
    problems += captionsThatDoNotFit(&crc) + captionsUnderOtherControls(&crc);

    LinkStatisticsForm statistics;
    statistics.show();
    QVERIFY(QTest::qWaitForWindowExposed(&statistics));
    problems += captionsThatDoNotFit(&statistics) + captionsUnderOtherControls(&statistics);

    TSettingForm settings(&form);
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    problems += captionsThatDoNotFit(&settings) + captionsUnderOtherControls(&settings);

    TAboutForm about(&form);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    problems += captionsThatDoNotFit(&about) + captionsUnderOtherControls(&about);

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
                 qPrintable(describe(b)));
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
