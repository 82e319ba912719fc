#include "gui/logview/log_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include "gui/kit/message_boxes.h"
#include "gui/logview/accessible.h"

namespace logview {

namespace {

// QTextDocument's default margin, which the replaced QPlainTextEdit showed.
constexpr qreal kMargin = 4;
// Layouts kept around the visible lines and the end; the rest are made again on demand.
constexpr std::size_t kLayoutCacheLimit = 600;
// Copying or saving more lines than this may take a moment.
constexpr qsizetype kBusyLines = 20000;

struct BusyCursor {
    explicit BusyCursor(Qt::CursorShape shape = Qt::WaitCursor) {
        QGuiApplication::setOverrideCursor(shape);
    }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark(); }

// Replaces `path` with the snapshot's text once all of it is written; on any thread.
bool writeSnapshot(eventlog::LineStore::Snapshot& lines, const QString& path, QString* error,
                   const std::atomic<bool>* cancel) {
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written)
        written = lines.writeAll([&](const char* data, qsizetype n) {
            return !(cancel && cancel->load()) && file.write(data, n) == n;
        });
    if (written && file.commit()) return true;
    if (error) *error = file.errorString();
    return false;
}

}  // namespace

// A save under way: its thread, told to give up when the view goes.
struct LogView::Saving {
    std::atomic<bool> cancel{false};
    BusyCursor busy{Qt::BusyCursor};  // the window works on meanwhile
    std::thread thread;
    ~Saving() {
        cancel = true;
        if (thread.joinable()) thread.join();
    }
};

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    installLogViewAccessibility();
    // As QPlainTextEdit wraps by default: at a word boundary, or anywhere in a word
    // longer than the width.
    option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { followEnd_ = value >= verticalScrollBar()->maximum(); });
    // Found while painting or reading text: answered on a later turn of the event loop.
    store_.onFileMismatch([this](const QString& what) {
        QMetaObject::invokeMethod(
            this,
            [this, what] {
                stopReadingFile();
                emit fileMismatch(what);
            },
            Qt::QueuedConnection);
    });
}

LogView::~LogView() { saving_.reset(); }

void LogView::appendLine(const QString& text, bool inFile) {
    const qint64 before = store_.characterCount();
    const bool first = store_.size() == 0;
    if (text.contains(QLatin1Char('\n'))) {
        for (QStringView part : QStringView(text).split(QLatin1Char('\n')))
            store_.append(part, inFile);
    } else {
        store_.append(text, inFile);
    }
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(this, accessibleOffset(before),
                                            (first ? QString() : QStringLiteral("\n")) + text);
        QAccessible::updateAccessibility(&inserted);
    }
    // Laid out once per turn of the event loop, however many lines came: AddLog stays
    // cheap inside a command, and a burst of lines costs one layout of the end.
    if (!barsPending_) {
        barsPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                barsPending_ = false;
                updateScrollBars();
                viewport()->update();
            },
            Qt::QueuedConnection);
    }
}

bool LogView::readPastFrom(const QString& path) { return store_.readBackFrom(path); }

void LogView::stopReadingFile() {
    store_.releaseFile();
    if (store_.readsFile()) moveBack_.start(0, this);
}

QString LogView::toPlainText() const { return textRange(0, store_.characterCount()); }

QString LogView::textRange(qint64 from, qint64 to) const {
    const qint64 total = store_.characterCount();
    from = std::clamp<qint64>(from, 0, total);
    to = std::clamp<qint64>(to, 0, total);
    if (from >= to) return {};
    QString text;
    text.reserve(qsizetype(to - from));
    const qsizetype first = store_.lineAt(from);
    const qsizetype last = store_.lineAt(to);
    for (qsizetype i = first; i <= last; ++i) {
        const qint64 start = store_.lineStart(i);
        const QString line = store_.line(i);
        const qint64 a = std::max(from, start) - start;
        const qint64 b = std::min(to, start + line.size()) - start;
        if (b > a) text += QStringView(line).mid(qsizetype(a), qsizetype(b - a));
        if (i < last) text += QLatin1Char('\n');
    }
    return text;
}

void LogView::setSelection(qint64 anchor, qint64 position) {
    const qint64 total = store_.characterCount();
    anchor_ = std::clamp<qint64>(anchor, 0, total);
    caret_ = std::clamp<qint64>(position, 0, total);
    notifySelection(true);
    viewport()->update();
}

QString LogView::selectedText() const {
    return textRange(std::min(anchor_, caret_), std::max(anchor_, caret_));
}

void LogView::selectAll() { setSelection(0, store_.characterCount()); }

void LogView::copy() const {
    if (!hasSelection()) return;
    const qsizetype lines =
        store_.lineAt(std::max(anchor_, caret_)) - store_.lineAt(std::min(anchor_, caret_));
    std::unique_ptr<BusyCursor> busy;
    if (lines > kBusyLines) busy = std::make_unique<BusyCursor>();
    QGuiApplication::clipboard()->setText(selectedText());
}

bool LogView::saveTo(const QString& path, QString* error) const {
    std::unique_ptr<BusyCursor> busy;
    if (store_.size() > kBusyLines) busy = std::make_unique<BusyCursor>();
    const std::unique_ptr<eventlog::LineStore::Snapshot> lines = store_.snapshot();
    const bool saved = writeSnapshot(*lines, path, error, nullptr);
    if (lines->fileMismatched()) store_.fileChanged();
    return saved;
}

void LogView::saveAs() {
    if (saving_) return;
    QFileDialog dialog(this, tr("Save As"));
    dialog.setObjectName(QStringLiteral("SaveLogDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({tr("Text files (*.txt)"), tr("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("log.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || saving_) return;
    const QString path = dialog.selectedFiles().constFirst();
    std::shared_ptr<eventlog::LineStore::Snapshot> lines = store_.snapshot();
    saving_ = std::make_unique<Saving>();
    const std::atomic<bool>* cancel = &saving_->cancel;
    saving_->thread = std::thread([this, lines, path, cancel] {
        QString error;
        const bool saved = writeSnapshot(*lines, path, &error, cancel);
        const bool mismatched = lines->fileMismatched();
        QMetaObject::invokeMethod(
            this,
            [this, saved, path, error, mismatched] { finishSave(saved, path, error, mismatched); },
            Qt::QueuedConnection);
    });
}

void LogView::finishSave(bool ok, const QString& path, const QString& error, bool mismatched) {
    saving_.reset();
    if (mismatched) store_.fileChanged();
    if (!ok)
        kit::showError(
            tr("Cannot save the log to %1: %2").arg(QDir::toNativeSeparators(path), error));
    emit saveFinished(ok);
}

bool LogView::isShowingEnd() const { return followEnd_; }

qsizetype LogView::firstVisibleLine() const { return verticalScrollBar()->value(); }

qreal LogView::topMargin() const { return verticalScrollBar()->value() == 0 ? kMargin : 0; }

qreal LogView::availableWidth() const {
    return std::max<qreal>(1, viewport()->width() - 2 * kMargin);
}

QTextLayout& LogView::layout(qsizetype index) const {
    auto found = layouts_.find(index);
    if (found != layouts_.end()) return *found->second;
    trimLayouts();
    auto made = std::make_unique<QTextLayout>(store_.line(index), font(), viewport());
    made->setTextOption(option_);
    made->setCacheEnabled(true);
    made->beginLayout();
    qreal y = 0;
    const qreal width = availableWidth();
    for (;;) {
        QTextLine row = made->createLine();
        if (!row.isValid()) break;
        row.setLeadingIncluded(true);
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
        widest_ = std::max(widest_, row.naturalTextWidth());
    }
    made->endLayout();
    return *layouts_.emplace(index, std::move(made)).first->second;
}

void LogView::trimLayouts() const {
    if (layouts_.size() < kLayoutCacheLimit) return;
    const qsizetype top = verticalScrollBar()->value();
    const qsizetype n = store_.size();
    for (auto it = layouts_.begin(); it != layouts_.end();) {
        const qsizetype i = it->first;
        const bool nearTop = i >= top - 50 && i < top + 200;
        const bool nearEnd = i >= n - 200;
        it = nearTop || nearEnd ? std::next(it) : layouts_.erase(it);
    }
    if (layouts_.size() >= kLayoutCacheLimit) layouts_.clear();
}

qreal LogView::lineHeight(qsizetype index) const {
    const QTextLayout& l = layout(index);
    const int rows = l.lineCount();
    if (rows == 0) return 0;
    const QTextLine last = l.lineAt(rows - 1);
    return last.y() + last.height();
}

void LogView::forgetLayouts() {
    layouts_.clear();
    widest_ = 0;
}

qsizetype LogView::lastTopLine() const {
    const qreal height = viewport()->height();
    qreal used = kMargin;  // the margin below the last line
    for (qsizetype i = store_.size() - 1; i >= 0; --i) {
        used += lineHeight(i);
        if (used > height) return std::min(i + 1, store_.size() - 1);
    }
    return 0;
}

void LogView::updateScrollBars() {
    if (!isVisible()) {
        rangeDirty_ = true;
        return;
    }
    // Showing or hiding a bar resizes the viewport, which calls back here.
    if (updatingBars_) {
        barsAgain_ = true;
        return;
    }
    updatingBars_ = true;
    do {
        barsAgain_ = false;
        rangeDirty_ = false;
        const bool follow = followEnd_;
        QScrollBar* v = verticalScrollBar();
        const qsizetype last = lastTopLine();
        const int rowHeight = std::max(1, fontMetrics().lineSpacing());
        v->setPageStep(std::max(1, viewport()->height() / rowHeight - 1));
        v->setRange(0, int(std::min<qsizetype>(last, INT_MAX)));
        if (follow) v->setValue(v->maximum());
        QScrollBar* h = horizontalScrollBar();
        h->setPageStep(viewport()->width());
        h->setRange(0, std::max(0, int(std::ceil(widest_ + 2 * kMargin)) - viewport()->width()));
    } while (barsAgain_);
    updatingBars_ = false;
}

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect clip = event->rect();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(group, QPalette::Text));
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    const qint64 from = std::min(anchor_, caret_);
    const qint64 to = std::max(anchor_, caret_);
    const qreal x = kMargin - horizontalScrollBar()->value();
    qreal y = topMargin();
    for (qsizetype i = verticalScrollBar()->value(); i < store_.size() && y < viewport()->height();
         ++i) {
        QTextLayout& l = layout(i);
        const qreal h = lineHeight(i);
        if (y + h >= clip.top() && y <= clip.bottom()) {
            const qint64 start = store_.lineStart(i);
            const qint64 length = store_.lineLength(i);
            QList<QTextLayout::FormatRange> selections;
            if (from < start + length && to > start) {
                const qint64 a = std::max(from, start) - start;
                const qint64 b = std::min(to, start + length) - start;
                selections.append({int(a), int(b - a), selected});
            }
            l.draw(&painter, QPointF(x, y), selections, clip);
            if (caretShown_ && hasFocus() && caret_ >= start && caret_ <= start + length &&
                store_.lineAt(caret_) == i)
                l.drawCursor(&painter, QPointF(x, y), int(caret_ - start), 1);
        }
        y += h;
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    forgetLayouts();
    updateScrollBars();
}

void LogView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (rangeDirty_) updateScrollBars();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        updateScrollBars();
    }
}

void LogView::scrollContentsBy(int, int) { viewport()->update(); }

qint64 LogView::hitTest(QPoint point) const {
    if (store_.size() == 0) return 0;
    const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    qsizetype i = verticalScrollBar()->value();
    qreal y = topMargin();
    if (point.y() < y) point.setY(int(y));
    for (; i < store_.size(); ++i) {
        const qreal h = lineHeight(i);
        if (point.y() < y + h) {
            const QTextLayout& l = layout(i);
            for (int r = 0; r < l.lineCount(); ++r) {
                const QTextLine row = l.lineAt(r);
                if (point.y() < y + row.y() + row.height() || r + 1 == l.lineCount())
                    return store_.lineStart(i) + row.xToCursor(x);
            }
        }
        y += h;
    }
    return store_.characterCount();
}

qint64 LogView::offsetAt(QPoint viewportPoint) const { return hitTest(viewportPoint); }

QRect LogView::characterRect(qint64 offset) const {
    if (store_.size() == 0) return {};
    const qsizetype index = store_.lineAt(offset);
    qsizetype i = verticalScrollBar()->value();
    if (index < i) return {};
    qreal y = topMargin();
    for (; i < index; ++i) {
        y += lineHeight(i);
        if (y >= viewport()->height()) return {};
    }
    const QTextLayout& l = layout(index);
    const int column = int(offset - store_.lineStart(index));
    const QTextLine row = l.lineForTextPosition(column);
    if (!row.isValid()) return {};
    const qreal left = row.cursorToX(column);
    const qreal right = column < l.text().size() ? row.cursorToX(column + 1) : left + 1;
    return QRectF(kMargin - horizontalScrollBar()->value() + left, y + row.y(),
                  std::max<qreal>(1, right - left), row.height())
        .toAlignedRect();
}

void LogView::scrollToOffset(qint64 offset) { ensureLineVisible(store_.lineAt(offset)); }

void LogView::ensureLineVisible(qsizetype index) {
    QScrollBar* v = verticalScrollBar();
    if (store_.size() == 0) return;
    if (index < v->value()) {
        v->setValue(int(index));
        return;
    }
    // Below the view: scroll so that the line is the last one shown.
    qreal y = topMargin();
    for (qsizetype i = v->value(); i <= index; ++i) {
        y += lineHeight(i);
        if (y > viewport()->height()) break;
        if (i == index) return;  // already whole on screen
    }
    qreal used = lineHeight(index);
    qsizetype top = index;
    while (top > 0 && used + lineHeight(top - 1) <= viewport()->height()) used += lineHeight(--top);
    v->setValue(int(top));
}

void LogView::ensureCaretVisible() {
    ensureLineVisible(store_.lineAt(caret_));
    const QRect r = characterRect(caret_);
    QScrollBar* h = horizontalScrollBar();
    if (r.isValid() && (r.left() < 0 || r.left() > viewport()->width()))
        h->setValue(h->value() + r.left() - viewport()->width() / 2);
}

void LogView::notifySelection(bool selectionMayHaveChanged) {
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, accessibleOffset(caret_));
        QAccessible::updateAccessibility(&moved);
        if (selectionMayHaveChanged) {
            QAccessibleTextSelectionEvent changed(this, accessibleOffset(std::min(anchor_, caret_)),
                                                  accessibleOffset(std::max(anchor_, caret_)));
            QAccessible::updateAccessibility(&changed);
        }
    }
    emit caretMoved();
    if (selectionMayHaveChanged) emit selectionChanged();
}

void LogView::moveCaret(qint64 position, bool keepAnchor) {
    const bool hadSelection = hasSelection();
    caret_ = std::clamp<qint64>(position, 0, store_.characterCount());
    if (!keepAnchor) anchor_ = caret_;
    notifySelection(hadSelection || hasSelection());
    restartBlink();
    viewport()->update();
}

qint64 LogView::graphemeMove(qint64 from, bool forward) const {
    if (store_.size() == 0) return 0;
    const qsizetype i = store_.lineAt(from);
    const int column = int(from - store_.lineStart(i));
    const QTextLayout& l = layout(i);
    if (forward)
        return column >= store_.lineLength(i) ? std::min(from + 1, store_.characterCount())
                                              : store_.lineStart(i) + l.nextCursorPosition(column);
    return column == 0 ? std::max<qint64>(0, from - 1)
                       : store_.lineStart(i) + l.previousCursorPosition(column);
}

qint64 LogView::wordMove(qint64 from, bool forward) const {
    if (store_.size() == 0) return 0;
    const qsizetype i = store_.lineAt(from);
    const int column = int(from - store_.lineStart(i));
    const QTextLayout& l = layout(i);
    if (forward)
        return column >= store_.lineLength(i)
                   ? std::min(from + 1, store_.characterCount())
                   : store_.lineStart(i) + l.nextCursorPosition(column, QTextLayout::SkipWords);
    return column == 0
               ? std::max<qint64>(0, from - 1)
               : store_.lineStart(i) + l.previousCursorPosition(column, QTextLayout::SkipWords);
}

qint64 LogView::rowMove(qint64 from, int rows) const {
    if (store_.size() == 0) return 0;
    qsizetype i = store_.lineAt(from);
    const int column = int(from - store_.lineStart(i));
    const QTextLine here = layout(i).lineForTextPosition(column);
    const qreal x = here.isValid() ? here.cursorToX(column) : 0;
    int row = (here.isValid() ? here.lineNumber() : 0) + rows;
    while (row < 0) {
        if (i == 0) return 0;
        row += layout(--i).lineCount();
    }
    while (row >= layout(i).lineCount()) {
        if (i + 1 == store_.size()) return store_.characterCount();
        row -= layout(i++).lineCount();
    }
    return store_.lineStart(i) + layout(i).lineAt(row).xToCursor(x);
}

qint64 LogView::rowEdge(qint64 from, bool end) const {
    if (store_.size() == 0) return 0;
    const qsizetype i = store_.lineAt(from);
    const QTextLayout& l = layout(i);
    const QTextLine row = l.lineForTextPosition(int(from - store_.lineStart(i)));
    if (!row.isValid()) return from;
    if (!end) return store_.lineStart(i) + row.textStart();
    int column = row.textStart() + row.textLength();
    // A wrapped row ends before the space it broke at.
    if (row.lineNumber() + 1 < l.lineCount() && column > 0 && l.text().at(column - 1).isSpace())
        --column;
    return store_.lineStart(i) + column;
}

void LogView::selectUnitAt(qint64 offset, Unit unit) {
    qint64 start = offset, end = offset;
    if (store_.size() > 0) {
        const qsizetype i = store_.lineAt(offset);
        const qint64 lineStart = store_.lineStart(i);
        if (unit == Unit::Line) {
            start = lineStart;
            end = lineStart + store_.lineLength(i);
        } else if (unit == Unit::Word) {
            const QString text = store_.line(i);
            qsizetype c = qsizetype(offset - lineStart);
            if (c == text.size() && c > 0) --c;
            if (c < text.size()) {
                qsizetype a = c, b = c + 1;
                if (isWordChar(text[c])) {
                    while (a > 0 && isWordChar(text[a - 1])) --a;
                    while (b < text.size() && isWordChar(text[b])) ++b;
                } else if (text[c].isSpace()) {
                    while (a > 0 && text[a - 1].isSpace()) --a;
                    while (b < text.size() && text[b].isSpace()) ++b;
                }
                start = lineStart + a;
                end = lineStart + b;
            }
        }
    }
    unitAnchorStart_ = start;
    unitAnchorEnd_ = end;
    anchor_ = start;
    moveCaret(end, true);
}

void LogView::extendByUnit(qint64 offset) {
    if (dragUnit_ == Unit::Character) {
        moveCaret(offset, true);
        return;
    }
    const qint64 keepStart = unitAnchorStart_, keepEnd = unitAnchorEnd_;
    selectUnitAt(offset, dragUnit_);
    const qint64 unitStart = unitAnchorStart_, unitEnd = unitAnchorEnd_;
    unitAnchorStart_ = keepStart;
    unitAnchorEnd_ = keepEnd;
    if (unitStart < keepStart) {
        anchor_ = keepEnd;
        moveCaret(unitStart, true);
    } else {
        anchor_ = keepStart;
        moveCaret(std::max(unitEnd, keepEnd), true);
    }
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    dragging_ = true;
    dragPoint_ = at;
    if (tripleClick_.isActive() &&
        (at - tripleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
        tripleClick_.stop();
        dragUnit_ = Unit::Line;
        selectUnitAt(hitTest(at), Unit::Line);
        return;
    }
    dragUnit_ = Unit::Character;
    moveCaret(hitTest(at), event->modifiers() & Qt::ShiftModifier);
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    dragging_ = true;
    dragUnit_ = Unit::Word;
    selectUnitAt(hitTest(at), Unit::Word);
    tripleClickPoint_ = at;
    tripleClick_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    dragPoint_ = event->position().toPoint();
    const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
    if (outside && !autoScroll_.isActive())
        autoScroll_.start(50, this);
    else if (!outside)
        autoScroll_.stop();
    extendByUnit(hitTest(dragPoint_));
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    autoScroll_.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void LogView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        viewport()->update();
    } else if (event->timerId() == autoScroll_.timerId()) {
        QScrollBar* v = verticalScrollBar();
        v->setValue(v->value() + (dragPoint_.y() < 0 ? -1 : 1));
        const QPoint inside(dragPoint_.x(),
                            std::clamp(dragPoint_.y(), 0, viewport()->height() - 1));
        extendByUnit(hitTest(inside));
    } else if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
    } else if (event->timerId() == moveBack_.timerId()) {
        if (!store_.moveBackSome()) moveBack_.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

qint64 LogView::caretTarget(CaretMove move) const {
    const int page = verticalScrollBar()->pageStep();
    switch (move) {
        case CaretMove::NextChar:
            return graphemeMove(caret_, true);
        case CaretMove::PrevChar:
            return graphemeMove(caret_, false);
        case CaretMove::NextWord:
            return wordMove(caret_, true);
        case CaretMove::PrevWord:
            return wordMove(caret_, false);
        case CaretMove::NextRow:
            return rowMove(caret_, 1);
        case CaretMove::PrevRow:
            return rowMove(caret_, -1);
        case CaretMove::NextPage:
            return rowMove(caret_, page);
        case CaretMove::PrevPage:
            return rowMove(caret_, -page);
        case CaretMove::RowStart:
            return rowEdge(caret_, false);
        case CaretMove::RowEnd:
            return rowEdge(caret_, true);
        case CaretMove::Start:
            return 0;
        case CaretMove::End:
            return store_.characterCount();
    }
    return caret_;
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    struct Key {
        QKeySequence::StandardKey key;
        CaretMove move;
        bool select;
    };
    using M = CaretMove;
    static const Key keys[] = {
        {QKeySequence::MoveToNextChar, M::NextChar, false},
        {QKeySequence::MoveToPreviousChar, M::PrevChar, false},
        {QKeySequence::SelectNextChar, M::NextChar, true},
        {QKeySequence::SelectPreviousChar, M::PrevChar, true},
        {QKeySequence::MoveToNextWord, M::NextWord, false},
        {QKeySequence::MoveToPreviousWord, M::PrevWord, false},
        {QKeySequence::SelectNextWord, M::NextWord, true},
        {QKeySequence::SelectPreviousWord, M::PrevWord, true},
        {QKeySequence::MoveToNextLine, M::NextRow, false},
        {QKeySequence::MoveToPreviousLine, M::PrevRow, false},
        {QKeySequence::SelectNextLine, M::NextRow, true},
        {QKeySequence::SelectPreviousLine, M::PrevRow, true},
        {QKeySequence::MoveToNextPage, M::NextPage, false},
        {QKeySequence::MoveToPreviousPage, M::PrevPage, false},
        {QKeySequence::SelectNextPage, M::NextPage, true},
        {QKeySequence::SelectPreviousPage, M::PrevPage, true},
        {QKeySequence::MoveToStartOfLine, M::RowStart, false},
        {QKeySequence::MoveToEndOfLine, M::RowEnd, false},
        {QKeySequence::SelectStartOfLine, M::RowStart, true},
        {QKeySequence::SelectEndOfLine, M::RowEnd, true},
        {QKeySequence::MoveToStartOfDocument, M::Start, false},
        {QKeySequence::MoveToEndOfDocument, M::End, false},
        {QKeySequence::SelectStartOfDocument, M::Start, true},
        {QKeySequence::SelectEndOfDocument, M::End, true},
    };
    for (const Key& k : keys) {
        if (!event->matches(k.key)) continue;
        moveCaret(caretTarget(k.move), k.select);
        ensureCaretVisible();
        return;
    }
    // Read-only: nothing typed, pasted or deleted reaches the text.
    event->ignore();
}

bool LogView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

QMenu* LogView::createContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("LogMenu"));
    QAction* copyAction = menu->addAction(tr("&Copy"), this, &LogView::copy);
    copyAction->setObjectName(QStringLiteral("LogCopy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction* all = menu->addAction(tr("Select All"), this, &LogView::selectAll);
    all->setObjectName(QStringLiteral("LogSelectAll"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(store_.size() > 0);
    menu->addSeparator();
    QAction* save = menu->addAction(tr("Save As…"), this, &LogView::saveAs);
    save->setObjectName(QStringLiteral("LogSaveAs"));
    save->setEnabled(!saving_);
    if (!menuActions_.isEmpty()) menu->addSeparator();
    for (QAction* action : std::as_const(menuActions_))
        if (action) menu->addAction(action);
    return menu;
}

void LogView::addMenuAction(QAction* action) { menuActions_ << action; }

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LogView::restartBlink() {
    caretShown_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void LogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    caretShown_ = false;
    viewport()->update();
}

}  // namespace logview
