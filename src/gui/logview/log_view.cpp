/*
 * Ties the line store, the layout, the caret control and the saver to Qt's events. An appended
 * line enters the store at once, while scroll bars and repainting wait for one queued call;
 * painting then walks from the top line down to the viewport's bottom. Work that must not run in
 * the middle of a read is put off too: a file mismatch is handled by a queued call, and lines held
 * in the file move back into memory on a zero timer.
 */
#include "gui/logview/log_view.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>

#include "gui/logview/accessible.h"

namespace logview {

// The layout and the saver keep references to the store, so it is declared before them. Members go
// in reverse order, so the saver has waited for its thread before the store is destroyed.
LogView::LogView(QWidget* parent)
    : QAbstractScrollArea(parent),
      layout_(store_, *this),
      saver_(store_, *this),
      control_(*this, store_, layout_, saver_) {
    installLogViewAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The bar's unit is a line, so an arrow click moves the view by one line, however many rows
    // that line wraps to.
    verticalScrollBar()->setSingleStep(1);
    connect(&control_, &Control::selectionChanged, this, &LogView::selectionChanged);
    connect(&control_, &Control::caretMoved, this, &LogView::caretMoved);
    connect(&saver_, &Saver::finished, this, &LogView::saveFinished);
    // Found while painting or reading text: answered on a later turn of the event loop.
    store_.onFileMismatch([this](const QString& what) {
        QMetaObject::invokeMethod(
            this,
            [this, what] {
                // Reading stops before the signal goes out, so slots find the file already
                // released. With `this` as context, the queued call is dropped if the view is
                // destroyed first.
                stopReadingFile();
                emit fileMismatch(what);
            },
            Qt::QueuedConnection);
    });
}

LogView::~LogView() = default;

void LogView::appendLine(const QString& text, bool inFile) {
    // Both are taken before the append, because the accessibility event needs the old end of the
    // text.
    const qint64 before = store_.characterCount();
    const bool first = store_.size() == 0;
    if (text.contains(QLatin1Char('\n'))) {
        // Empty parts are kept: "a\n" adds the line "a" and an empty line.
        for (QStringView part : QStringView(text).split(QLatin1Char('\n')))
            store_.append(part, inFile);
    } else {
        store_.append(text, inFile);
    }
    if (QAccessible::isActive()) {
        // The break that joins the new text to the old is part of the insertion: after 10
        // characters, "abc" is reported as "\nabc" from offset 10. The very first line has no
        // break before it.
        QAccessibleTextInsertEvent inserted(this, accessibleOffset(before),
                                            (first ? QString() : QStringLiteral("\n")) + text);
        QAccessible::updateAccessibility(&inserted);
    }
    updateLater();
}

// Laid out once per turn of the event loop, however many lines came: AddLog stays cheap
// inside a command, and a burst of lines costs one layout of the end.
void LogView::updateLater() {
    if (barsPending_) return;
    barsPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so that a line appended during it queues another update.
            barsPending_ = false;
            layout_.updateScrollBars();
            viewport()->update();
        },
        Qt::QueuedConnection);
}

bool LogView::readPastFrom(const QString& path) { return store_.readBackFrom(path); }

void LogView::stopReadingFile() {
    store_.releaseFile();
    // Started only if the store still reads from the file after the release. An interval of 0
    // fires once per turn of the event loop, so input and painting get their share between steps.
    if (store_.readsFile()) moveBack_.start(0, this);
}

QString LogView::toPlainText() const { return store_.text(0, store_.characterCount()); }

qsizetype LogView::firstVisibleLine() const { return verticalScrollBar()->value(); }

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect clip = event->rect();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(group, QPalette::Text));
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    // The anchor lies after the caret when the selection was made backwards, so the two are put in
    // order.
    const qint64 from = std::min(control_.anchor(), control_.position());
    const qint64 to = std::max(control_.anchor(), control_.position());
    const qint64 caret = control_.position();
    const qreal x = layout_.left();
    qreal y = layout_.topMargin();
    for (qsizetype i = verticalScrollBar()->value(); i < store_.size() && y < viewport()->height();
         ++i) {
        QTextLayout& l = layout_.line(i);
        // Needed even for lines outside the clip, as their heights place the lines below them.
        const qreal h = layout_.lineHeight(i);
        if (y + h >= clip.top() && y <= clip.bottom()) {
            const qint64 start = store_.lineStart(i);
            const qint64 length = store_.lineLength(i);
            QList<QTextLayout::FormatRange> selections;
            if (from < start + length && to > start) {
                // Cut to this line and made relative to it: a selection from 12 to 30 on a line at
                // 10 with length 8 gives start 2 and length 6.
                const qint64 a = std::max(from, start) - start;
                const qint64 b = std::min(to, start + length) - start;
                selections.append({int(a), int(b - a), selected});
            }
            l.draw(&painter, QPointF(x, y), selections, clip);
            if (control_.caretShown() && caret >= start && caret <= start + length &&
                store_.lineAt(caret) == i)
                l.drawCursor(&painter, QPointF(x, y), int(caret - start), 1);
        }
        y += h;
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The wrap width may have changed, so the old layouts go before the bars measure again. This
    // also runs inside updateScrollBars() when a bar appears or hides, which then makes another
    // pass.
    layout_.forget();
    layout_.updateScrollBars();
}

void LogView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Lines appended while the view was hidden left the ranges unset; they are set now.
    layout_.whenShown();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        layout_.forget();
        layout_.updateScrollBars();
    }
}

// Repaints the whole viewport rather than shifting its pixels, since a vertical step is a line and
// lines differ in height.
void LogView::scrollContentsBy(int, int) { viewport()->update(); }

void LogView::mousePressEvent(QMouseEvent* event) { control_.mousePress(event); }

void LogView::mouseDoubleClickEvent(QMouseEvent* event) { control_.mouseDoubleClick(event); }

void LogView::mouseMoveEvent(QMouseEvent* event) { control_.mouseMove(event); }

void LogView::mouseReleaseEvent(QMouseEvent* event) { control_.mouseRelease(event); }

void LogView::keyPressEvent(QKeyEvent* event) { control_.keyPress(event); }

void LogView::contextMenuEvent(QContextMenuEvent* event) { control_.contextMenu(event); }

void LogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    control_.focusIn();
}

void LogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    control_.focusOut();
}

void LogView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == moveBack_.timerId()) {
        // False ends the timer; until then each tick moves another portion.
        if (!store_.moveBackSome()) moveBack_.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

bool LogView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride &&
        Control::takesShortcut(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key to keyPressEvent() instead of triggering
        // a shortcut of the window that uses the same keys.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

}  // namespace logview
