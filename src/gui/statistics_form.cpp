/*
 * Shows a link's counters as text and its round trips as a bar chart, polling while the window is
 * visible. A timer tick calls refresh(), which has figuresText() take a new snapshot if the
 * version has moved, then hands the text to the editor and a histogram to the chart. Both views
 * draw on the one cached snapshot, so the text must be fetched first. The form shares ownership of
 * the statistics, so the last link's figures stay readable, copyable and resettable after it
 * closes.
 */
#include "gui/statistics_form.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "gui/fonts.h"
#include "gui/kit/handler_guard.h"
#include "gui/kit/window_flags.h"

namespace {
constexpr int kBins = 24;
// Often enough to look live, seldom enough to cost the window nothing.
constexpr int kRefreshMs = 250;
}  // namespace

RoundTripChart::RoundTripChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Chart"));
}

void RoundTripChart::setFigures(std::vector<long> counts, double minimumMs, double maximumMs) {
    // refresh() calls this on every tick; equal figures cost no repaint.
    if (counts == counts_ && minimumMs == minimumMs_ && maximumMs == maximumMs_) return;
    counts_ = std::move(counts);
    minimumMs_ = minimumMs;
    maximumMs_ = maximumMs;
    update();
}

void RoundTripChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.base());
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int line = metrics.height();
    // The plot above a line of axis labels, with a line for the tallest bar's count.
    const QRect plot = rect().adjusted(8, line + 6, -8, -(line + 6));
    painter.setPen(colours.color(QPalette::Text));
    const long most = counts_.empty() ? 0 : *std::max_element(counts_.begin(), counts_.end());
    // Covers both no bins and bins that are all zero, so the divisions by n and most below never
    // meet a zero.
    if (most == 0) {
        painter.drawText(rect(), Qt::AlignCenter, tr("No round trips yet"));
        return;
    }
    painter.drawText(QRect(8, 3, width() - 16, line), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Round trips, ms (tallest bar: %1)").arg(most));
    const int n = int(counts_.size());
    for (int i = 0; i < n; ++i) {
        // Multiplying before dividing spreads leftover pixels over the bars, and each bar's right
        // edge is the next one's left. At the form's chart width of 448 the plot is 432 wide, so
        // 24 bins get 18 pixels each: bin 1 spans 26 to 44 and is filled 16 wide, leaving a gap of
        // 2 between bars.
        const int left = plot.left() + plot.width() * i / n;
        const int right = plot.left() + plot.width() * (i + 1) / n;
        // The fraction is cut off, so a rare bin can vanish: in a plot 88 high with a tallest
        // count of 100, a count of 1 gives 0.88, hence 0 and no bar.
        const int height =
            int(double(plot.height()) * double(counts_[std::size_t(i)]) / double(most));
        if (height > 0)
            painter.fillRect(QRect(left + 1, plot.bottom() + 1 - height, right - left - 2, height),
                             colours.color(QPalette::Highlight));
    }
    painter.setPen(colours.color(QPalette::Text));
    painter.drawLine(plot.bottomLeft() + QPoint(0, 1), plot.bottomRight() + QPoint(0, 1));
    const QRect labels(plot.left(), plot.bottom() + 3, plot.width(), line);
    // The C locale keeps a decimal point in the labels whatever the user's language.
    const QLocale c = QLocale::c();
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, c.toString(minimumMs_, 'f', 2));
    painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, c.toString(maximumMs_, 'f', 2));
}

LinkStatisticsForm::LinkStatisticsForm() {
    setObjectName(QStringLiteral("LinkStatisticsForm"));
    setWindowTitle(tr("Link Statistics"));
    setWindowFlags(kit::fixedWindowFlags(Qt::Window));
    setFont(fonts::ui());
    setFixedSize(472, 616);
    Figures = new QPlainTextEdit(this);
    Figures->setObjectName(QStringLiteral("Figures"));
    Figures->setReadOnly(true);
    Figures->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(12);
    Figures->setFont(fixed);
    Figures->setGeometry(12, 12, 448, 420);
    Chart = new RoundTripChart(this);
    Chart->setGeometry(12, 442, 448, 130);
    ButtonReset = new QPushButton(tr("Reset"), this);
    ButtonReset->setObjectName(QStringLiteral("ButtonReset"));
    ButtonReset->setGeometry(12, 580, 75, 25);
    ButtonCopy = new QPushButton(tr("Copy as text"), this);
    ButtonCopy->setObjectName(QStringLiteral("ButtonCopy"));
    ButtonCopy->setGeometry(96, 580, 90, 25);
    ButtonClose = new QPushButton(tr("Close"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setGeometry(385, 580, 75, 25);
    connect(ButtonReset, &QPushButton::clicked, this, kit::guard([this] { ButtonResetClick(); }));
    connect(ButtonCopy, &QPushButton::clicked, this, kit::guard([this] { ButtonCopyClick(); }));
    connect(ButtonClose, &QPushButton::clicked, this, [this] { close(); });
    RefreshTimer = new QTimer(this);
    RefreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
    RefreshTimer->setInterval(kRefreshMs);
    connect(RefreshTimer, &QTimer::timeout, this, [this] { refresh(); });
    // Needs the editor, chart and Reset button made above; with no link yet it shows the "no link"
    // text and disables Reset.
    refresh();
}

void LinkStatisticsForm::showLink(std::shared_ptr<boardlink::LinkStatistics> statistics,
                                  const QString& name) {
    statistics_ = std::move(statistics);
    name_ = name;
    closed_ = false;
    // If the new link's version is itself 0, figuresText() sees no change and takes no snapshot;
    // the one taken on the next line then keeps the previous link's figures from showing under the
    // new name.
    seenVersion_ = 0;
    figures_ = statistics_ ? statistics_->snapshot() : boardlink::LinkFigures{};
    if (isVisible()) refresh();
}

void LinkStatisticsForm::linkClosed() {
    // Only the name changes: the statistics are kept, so the closed link can still be read.
    closed_ = true;
    if (isVisible()) refresh();
}

QString LinkStatisticsForm::figuresText() {
    if (!statistics_) return tr("No link has been opened.\n");
    // The version is read before the snapshot. A change falling between the two leaves the older
    // version noted, so the next call takes one snapshot too many rather than missing the change.
    const unsigned long version = statistics_->version();
    if (version != seenVersion_) {
        figures_ = statistics_->snapshot();
        seenVersion_ = version;
    }
    const QString name = closed_ ? tr("%1 (closed)").arg(name_) : name_;
    return boardlink::figuresText(figures_, name);
}

void LinkStatisticsForm::refresh() {
    const QString text = figuresText();
    // Setting the text again would drop the reader's selection, so unchanged text is left alone.
    if (text != Figures->toPlainText()) {
        // Kept where the reader scrolled to.
        const int scrolled = Figures->verticalScrollBar()->value();
        Figures->setPlainText(text);
        Figures->verticalScrollBar()->setValue(scrolled);
    }
    const boardlink::RoundTrips& trips = figures_.roundTrips;
    Chart->setFigures(trips.histogram(kBins), trips.minimum(), trips.maximum());
    ButtonReset->setEnabled(statistics_ != nullptr);
}

void LinkStatisticsForm::ButtonResetClick() {
    if (statistics_) statistics_->reset();
    refresh();
}

// Fetches the figures anew, so the copy can be slightly ahead of the text on screen until the next
// tick.
void LinkStatisticsForm::ButtonCopyClick() { QGuiApplication::clipboard()->setText(figuresText()); }

void LinkStatisticsForm::showEvent(QShowEvent* event) {
    // Updates skipped while hidden are caught up here, before the first tick is due.
    refresh();
    RefreshTimer->start();
    QWidget::showEvent(event);
}

void LinkStatisticsForm::hideEvent(QHideEvent* event) {
    RefreshTimer->stop();
    QWidget::hideEvent(event);
}

void LinkStatisticsForm::showCentredOnce(QWidget* owner) {
    // Centred on the first call only; later calls leave the window where the user moved it.
    if (!placed_) {
        move(owner->geometry().center() - rect().center());
        placed_ = true;
    }
    show();
    // show() does nothing for a window already open, perhaps behind others; these two calls bring
    // it forward.
    raise();
    activateWindow();
}
