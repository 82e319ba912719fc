// Every text of our windows stands out from what it is drawn on by at least 4.5:1, WCAG's
// contrast ratio, measured on the pixels the windows render: a colour fixed in the code
// shows up as surely as a wrong palette role. CTest runs the suite twice: with
// RELAY_PALETTE=dark, where the windows take our dark palette, and with
// RELAY_PALETTE=light, the desktop's own palette, which must read as it always did.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <QToolTip>
#include <cmath>
#include <memory>

#include "gui/about_form.h"
#include "gui/crc_form.h"
#include "gui/gateway_form.h"
#include "gui/kit/desktop_shade.h"
#include "gui/pictures.h"
#include "gui/setting_form.h"
#include "gui/statistics_form.h"
#include "station/slot_view.h"
#include "station/station_window.h"
#include "support/gui_test_support.h"

namespace {

constexpr double kLeast = 4.5;  // WCAG 2's minimum for text of ordinary size

double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c) {
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Where `w` draws its text, in its own coordinates; empty where it draws none. The areas
// leave out what is not text (a check box's box, a frame), which could stand out more.
QRect textArea(QWidget* w) {
    QStyle* style = w->style();
    if (qobject_cast<RoundTripChart*>(w) || qobject_cast<QMenu*>(w)) return w->rect();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().isEmpty() ? QRect() : label->contentsRect();
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        if (button->text().isEmpty()) return QRect();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // An editable combo box's own line edit is measured as the combo box.
        if (edit->text().isEmpty() || qobject_cast<QComboBox*>(edit->parent())) return QRect();
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        return style->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->currentText().isEmpty()) return QRect();
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = true;
        return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                     combo);
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        return style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    }
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area->viewport()->geometry();
    if (auto* bar = qobject_cast<QMenuBar*>(w)) {
        QRect items;
        for (QAction* action : bar->actions()) items |= bar->actionGeometry(action);
        return items;
    }
    return QRect();
}

// The contrast in one area of a shot: the background is the colour most of the area
// has, the text the pixel that stands out most from it (a glyph's inside, fully inked).
double contrastIn(const QImage& shot, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(background, it.key()));
    return best;
}

QString describe(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? QStringLiteral("(unnamed)") : w->objectName();
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w)) text = group->title();
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), name, text.left(30));
}

struct Findings {
    QStringList tooFaint;
    int measured = 0;
    double lowest = 100;
    QString lowestAt;
};

// Measures the text of `window` and of every child of it that shows some, on one shot.
// Greyed text on the desktop's own light palette is left alone: WCAG asks nothing of an
// inactive control, and that palette is not ours to change. Our dark palette holds it to
// the same ratio, for the inputs' group is disabled and still read.
Findings measure(QWidget* window) {
    const QImage shot = window->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const bool ours = kit::isDark(QApplication::palette());
    QList<QWidget*> parts{window};
    parts += window->findChildren<QWidget*>();
    Findings found;
    for (QWidget* w : parts) {
        if (!w->isVisibleTo(window) && w != window) continue;
        const QRect area = textArea(w);
        if (area.isEmpty() || (!w->isEnabled() && !ours)) continue;
        const QRect inWindow(w->mapTo(window, area.topLeft()), area.size());
        const QRect pixels =
            QRectF(inWindow.topLeft() * scale, inWindow.size() * scale).toRect() & shot.rect();
        const double ratio = contrastIn(shot, pixels);
        ++found.measured;
        if (ratio < found.lowest) found.lowest = ratio, found.lowestAt = describe(w);
        if (ratio < kLeast)
            found.tooFaint << QStringLiteral("%1: %2:1").arg(describe(w)).arg(ratio, 0, 'f', 2);
    }
    return found;
}

template <typename T>
T* shownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(w); window && window->isVisible()) return window;
    return nullptr;
}

}  // namespace

class TextContrast : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void textStandsOut_data();
    void textStandsOut();
    void relayPicturesStandOut();
    void cleanupTestCase();

  private:
    // The windows a row measures, opened as the operator opens them; `owned` keeps the
    // dialogs that the row makes itself.
    QList<QWidget*> open(const QString& which, std::vector<std::unique_ptr<QWidget>>& owned);

    guitest::LinkedRig rig_;
};

void TextContrast::initTestCase() {
    kit::applyShade(kit::desktopShade());
    // The shade CTest asked for is the one the windows took.
    QCOMPARE(kit::isDark(QApplication::palette()), qgetenv("RELAY_PALETTE") == "dark");

    // The main window as it looks at work: open on a board, a relay and two inputs on, a
    // frame sent, a few lines in the log.
    QVERIFY(rig_.start());
    TForm1& form = *rig_.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    guitest::relayBox(form, 3)->click();
    QTRY_VERIFY(rig_.board.relay(3));
    rig_.board.setInput(1, true);
    rig_.board.setInput(3, true);
    guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
    QTRY_VERIFY(guitest::inputBox(form, 1)->tick() && guitest::inputBox(form, 3)->tick());
    auto* send = guitest::find<QComboBox>(form, "ComboBoxSend");
    send->setCurrentIndex(0);
    guitest::find<QPushButton>(form, "ButtonSend")->click();
    QTRY_VERIFY(!guitest::find<QLineEdit>(form, "EditRecv")->text().isEmpty());
    QTRY_VERIFY(guitest::logMessages(form).size() >= 4);
}

void TextContrast::cleanupTestCase() { rig_.form.reset(); }

void TextContrast::textStandsOut_data() {
    QTest::addColumn<QString>("which");
    for (const char* which :
         {"main window", "menus", "tool tip", "CRC Calculation", "Link Statistics",
          "Parameter Settings", "Network Gateway", "About", "station"})
        QTest::newRow(which) << QString::fromLatin1(which);
}

QList<QWidget*> TextContrast::open(const QString& which,
                                   std::vector<std::unique_ptr<QWidget>>& owned) {
    TForm1& form = *rig_.form;
    if (which == "main window") return {&form};
    if (which == "menus") {
        QList<QWidget*> menus;
        for (QAction* menu : form.menuBar()->actions()) menus << menu->menu();
        return menus;
    }
    if (which == "tool tip") {
        auto* button = guitest::find<QToolButton>(form, "SpeedButtonAllOn");
        QToolTip::showText(button->mapToGlobal(QPoint(10, 10)), button->toolTip(), button);
        QWidget* tip = nullptr;
        // Without a tip the row fails on the null below.
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
            return tip != nullptr;
        });
        return {tip};
    }
    if (which == "CRC Calculation") {
        guitest::find<QAction>(form, "Menu_Tools_Crc")->trigger();
        auto* crc = shownWindow<TCrcForm>();
        if (!crc) return {};
        guitest::find<QLineEdit>(*crc, "Edit1")->setText(QStringLiteral("01 05 00 02 FF 00"));
        guitest::find<QPushButton>(*crc, "Button1")->click();
        return {crc};
    }
    if (which == "Link Statistics") {
        guitest::find<QAction>(form, "Menu_Tools_Statistics")->trigger();
        return {shownWindow<LinkStatisticsForm>()};
    }
    if (which == "Parameter Settings") {
        auto* settings = new TSettingForm(&form);
        owned.emplace_back(settings);
        settings->setAddress(1);
        return {settings};
    }
    if (which == "Network Gateway") {
        auto* gateway = new GatewayForm(&form);
        owned.emplace_back(gateway);
        gateway->findChild<QLineEdit*>()->setText(QStringLiteral("tcp://10.0.0.7"));
        return {gateway};
    }
    if (which == "station") {
        // Its slots in every look they take: waiting, a verdict of each kind, an adapter
        // that is not there.
        station::Settings settings;
        for (const char* port : {"st-pass", "st-fail", "st-none"})
            settings.slotList.push_back({QString::fromLatin1(port), QString::fromLatin1(port)});
        settings.check.noRecord = true;
        auto* station = new station::StationWindow(settings);
        owned.emplace_back(station);
        station->resize(960, 700);
        check::RunResult passed, failed;
        passed.outcome = records::Outcome::Passed;
        passed.steps.push_back(
            {QStringLiteral("board answers"), records::StepOutcome::Passed, 0, QString()});
        failed.outcome = records::Outcome::Failed;
        failed.steps.push_back({QStringLiteral("relay 3 alone"), records::StepOutcome::Failed, 0,
                                QStringLiteral("read back 00000000, expected 00000100")});
        station->findChild<station::SlotView*>(QStringLiteral("slot1"))
            ->showVerdict(passed, {}, false);
        station->findChild<station::SlotView*>(QStringLiteral("slot2"))
            ->showVerdict(failed, {}, false);
        return {station};
    }
    auto* about = new TAboutForm(&form);
    owned.emplace_back(about);
    return {about};
}

void TextContrast::textStandsOut() {
    QFETCH(QString, which);
    std::vector<std::unique_ptr<QWidget>> owned;
    const QList<QWidget*> windows = open(which, owned);
    QVERIFY(!windows.isEmpty() && !windows.contains(nullptr));
    for (QWidget* window : windows) {
        if (!window->isVisible()) {
            if (auto* menu = qobject_cast<QMenu*>(window))
                menu->popup(rig_.form->mapToGlobal(QPoint(20, 40)));
            else
                window->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Text as it reads, not selected: a dialog selects its field's text when it
        // shows, and on a light desktop the selection's colours are the desktop's.
        for (QLineEdit* edit : window->findChildren<QLineEdit*>()) edit->deselect();
        const Findings found = measure(window);
        if (qobject_cast<QMenu*>(window)) window->close();
        QVERIFY2(found.measured > 0, qPrintable(which + ": no text measured"));
        auto* menu = qobject_cast<QMenu*>(window);
        qInfo("%s \"%s\": %d texts, the faintest %.2f:1 (%s)", qPrintable(which),
              qPrintable(menu ? menu->title() : window->windowTitle()), found.measured,
              found.lowest, qPrintable(found.lowestAt));
        QVERIFY2(found.tooFaint.isEmpty(), qPrintable(found.tooFaint.join(QLatin1Char('\n'))));
    }
    QToolTip::hideText();
    for (QWidget* window : windows)
        if (!qobject_cast<QMenu*>(window) && window != rig_.form.get()) window->close();
}

// The relay pictures of the tool strip draw their switch on the window itself: its lead
// must stand out from the window by 3:1, what WCAG asks of a picture that means something.
void TextContrast::relayPicturesStandOut() {
    const QRgb window = QApplication::palette().color(QPalette::Window).rgb();
    for (const QPixmap& picture : {pictures::allRelaysOn(), pictures::allRelaysOff()}) {
        const QImage image = picture.toImage();
        const qreal scale = image.devicePixelRatio();
        // Inside the left lead, from (6, 11) to (11, 11), 2.2 wide.
        const QRgb lead = image.pixel(QPoint(qRound(8.5 * scale), qRound(11 * scale)));
        QCOMPARE(qAlpha(lead), 255);
        QVERIFY2(contrast(lead, window) >= 3,
                 qPrintable(QStringLiteral("%1:1").arg(contrast(lead, window), 0, 'f', 2)));
    }
}

QTEST_MAIN(TextContrast)
#include "tst_text_contrast.moc"
