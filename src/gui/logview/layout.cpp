/*
 * Lines are laid out on demand into a cache, and every question about geometry is answered from
 * the cached layouts. The vertical scroll bar counts lines, not pixels: its value is the index of
 * the top line, so hit tests and rectangles start there and add up line heights downwards. The
 * horizontal bar counts pixels. Layouts depend on the width and the font, so forget() has to run
 * before updateScrollBars() when either changes. Reads fill and trim the cache, so a layout
 * reference may end at the next call of line().
 */
#include "gui/logview/layout.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace logview {

namespace {

// QTextDocument's default margin, which the replaced QPlainTextEdit showed.
constexpr qreal kMargin = 4;
// Layouts kept around the visible lines and the end; the rest are made again on demand.
constexpr std::size_t kLayoutCacheLimit = 600;

}  // namespace

Layout::Layout(const eventlog::LineStore& store, QAbstractScrollArea& view)
    : store_(store), view_(view) {
    // As QPlainTextEdit wraps by default: at a word boundary, or anywhere in a word
    // longer than the width.
    option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A scroll by the user or by code decides this: value 40 of maximum 40 follows the end, 39
    // does not. A range that grows leaves the value alone and emits nothing, so following lasts
    // until updateScrollBars() moves the value.
    QObject::connect(
        view_.verticalScrollBar(), &QScrollBar::valueChanged, &view_,
        [this](int value) { followEnd_ = value >= view_.verticalScrollBar()->maximum(); });
}

Layout::~Layout() = default;

qreal Layout::left() const { return kMargin - view_.horizontalScrollBar()->value(); }

qreal Layout::topMargin() const { return view_.verticalScrollBar()->value() == 0 ? kMargin : 0; }

// At least 1, so that a viewport narrower than the two margins (8 pixels) still gives rows a
// positive width.
qreal Layout::availableWidth() const {
    return std::max<qreal>(1, view_.viewport()->width() - 2 * kMargin);
}

QTextLayout& Layout::line(qsizetype index) const {
    auto found = layouts_.find(index);
    if (found != layouts_.end()) return *found->second;
    // Trimmed before the new layout goes in, so that this call cannot drop the layout it returns.
    trimLayouts();
    auto made = std::make_unique<QTextLayout>(store_.line(index), view_.font(), view_.viewport());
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
        // Only grows until forget(): it knows just the rows laid out so far, so the horizontal
        // range can widen as other lines are reached.
        widest_ = std::max(widest_, row.naturalTextWidth());
    }
    made->endLayout();
    return *layouts_.emplace(index, std::move(made)).first->second;
}

void Layout::trimLayouts() const {
    if (layouts_.size() < kLayoutCacheLimit) return;
    const qsizetype top = view_.verticalScrollBar()->value();
    const qsizetype n = store_.size();
    for (auto it = layouts_.begin(); it != layouts_.end();) {
        const qsizetype i = it->first;
        const bool nearTop = i >= top - 50 && i < top + 200;
        const bool nearEnd = i >= n - 200;
        it = nearTop || nearEnd ? std::next(it) : layouts_.erase(it);
    }
    if (layouts_.size() >= kLayoutCacheLimit) layouts_.clear();
}

qreal Layout::lineHeight(qsizetype index) const {
    const QTextLayout& l = line(index);
    const int rows = l.lineCount();
    if (rows == 0) return 0;
    // Rows are stacked from y = 0, so the bottom of the last one is the height of the whole line.
    const QTextLine last = l.lineAt(rows - 1);
    return last.y() + last.height();
}

void Layout::forget() {
    layouts_.clear();
    widest_ = 0;
}

qsizetype Layout::lastTopLine() const {
    const qreal height = view_.viewport()->height();
    qreal used = kMargin;  // the margin below the last line
    for (qsizetype i = store_.size() - 1; i >= 0; --i) {
        used += lineHeight(i);
        if (used > height) return std::min(i + 1, store_.size() - 1);
    }
    return 0;
}

void Layout::updateScrollBars() {
    if (!view_.isVisible()) {
        rangeDirty_ = true;
        return;
    }
    // Showing or hiding a bar resizes the viewport, which calls back here.
    if (updatingBars_) {
        // The resize has already emptied the cache through forget(), so the outer pass works with
        // old measures; it runs again until no bar changes the viewport.
        barsAgain_ = true;
        return;
    }
    updatingBars_ = true;
    do {
        barsAgain_ = false;
        rangeDirty_ = false;
        // Read before setRange(), which can clamp the value to a smaller maximum and so set
        // followEnd_ for a view that was not at the end.
        const bool follow = followEnd_;
        QScrollBar* v = view_.verticalScrollBar();
        // Comes before the horizontal range because laying out the last lines can raise widest_.
        const qsizetype last = lastTopLine();
        const int rowHeight = std::max(1, view_.fontMetrics().lineSpacing());
        v->setPageStep(std::max(1, view_.viewport()->height() / rowHeight - 1));
        v->setRange(0, int(std::min<qsizetype>(last, INT_MAX)));
        if (follow) v->setValue(v->maximum());
        QScrollBar* h = view_.horizontalScrollBar();
        h->setPageStep(view_.viewport()->width());
        h->setRange(0,
                    std::max(0, int(std::ceil(widest_ + 2 * kMargin)) - view_.viewport()->width()));
    } while (barsAgain_);
    updatingBars_ = false;
}

void Layout::whenShown() {
    if (rangeDirty_) updateScrollBars();
}

void Layout::ensureLineVisible(qsizetype index) {
    QScrollBar* v = view_.verticalScrollBar();
    if (store_.size() == 0) return;
    if (index < v->value()) {
        v->setValue(int(index));
        return;
    }
    // Below the view: scroll so that the line is the last one shown.
    const int height = view_.viewport()->height();
    qreal y = topMargin();
    // Stops at the viewport's bottom, so a line far below costs only one screen of layouts.
    for (qsizetype i = v->value(); i <= index; ++i) {
        y += lineHeight(i);
        if (y > height) break;
        if (i == index) return;  // already whole on screen
    }
    qreal used = lineHeight(index);
    qsizetype top = index;
    while (top > 0 && used + lineHeight(top - 1) <= height) used += lineHeight(--top);
    v->setValue(int(top));
}

qint64 Layout::hitTest(QPoint point) const {
    if (store_.size() == 0) return 0;
    const qreal x = point.x() - left();
    qsizetype i = view_.verticalScrollBar()->value();
    qreal y = topMargin();
    // A point above the text counts as on the first visible row; one below the last line falls out
    // of the loop and gives the end of the text.
    if (point.y() < y) point.setY(int(y));
    for (; i < store_.size(); ++i) {
        const qreal h = lineHeight(i);
        if (point.y() < y + h) {
            const QTextLayout& l = line(i);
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

QRect Layout::characterRect(qint64 offset) const {
    if (store_.size() == 0) return {};
    const qsizetype index = store_.lineAt(offset);
    qsizetype i = view_.verticalScrollBar()->value();
    if (index < i) return {};
    qreal y = topMargin();
    for (; i < index; ++i) {
        y += lineHeight(i);
        if (y >= view_.viewport()->height()) return {};
    }
    const QTextLayout& l = line(index);
    const int column = int(offset - store_.lineStart(index));
    const QTextLine row = l.lineForTextPosition(column);
    if (!row.isValid()) return {};
    const qreal x = row.cursorToX(column);
    // At the line's end there is no character to measure, so the rectangle is 1 wide, like a
    // caret. In right-to-left text the next position lies to the left, and the minimum of 1 keeps
    // the width positive.
    const qreal right = column < l.text().size() ? row.cursorToX(column + 1) : x + 1;
    return QRectF(left() + x, y + row.y(), std::max<qreal>(1, right - x), row.height())
        .toAlignedRect();
}

qint64 Layout::stepMove(qint64 from, Step step, bool forward) const {
    if (store_.size() == 0) return 0;
    const qsizetype i = store_.lineAt(from);
    const int column = int(from - store_.lineStart(i));
    const QTextLayout& l = line(i);
    const auto mode = step == Step::Word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    // A line break counts as one offset. For a line at 10 with length 5, forward from 15 gives 16,
    // the next line's start, and back from 16 gives 15.
    if (forward)
        return column >= store_.lineLength(i)
                   ? std::min(from + 1, store_.characterCount())
                   : store_.lineStart(i) + l.nextCursorPosition(column, mode);
    return column == 0 ? std::max<qint64>(0, from - 1)
                       : store_.lineStart(i) + l.previousCursorPosition(column, mode);
}

qint64 Layout::rowMove(qint64 from, int rows) const {
    if (store_.size() == 0) return 0;
    qsizetype i = store_.lineAt(from);
    const int column = int(from - store_.lineStart(i));
    const QTextLine here = line(i).lineForTextPosition(column);
    const qreal x = here.isValid() ? here.cursorToX(column) : 0;
    // Counted from the first row of line i, then carried across lines by the loops: row 1 moved by
    // -3 is -2, and a previous line of 3 rows makes it 1, its second row. `here` is read out
    // before the loops, since line() may drop its layout.
    int row = (here.isValid() ? here.lineNumber() : 0) + rows;
    while (row < 0) {
        if (i == 0) return 0;
        row += line(--i).lineCount();
    }
    while (row >= line(i).lineCount()) {
        if (i + 1 == store_.size()) return store_.characterCount();
        row -= line(i++).lineCount();
    }
    return store_.lineStart(i) + line(i).lineAt(row).xToCursor(x);
}

qint64 Layout::rowEdge(qint64 from, bool end) const {
    if (store_.size() == 0) return 0;
    const qsizetype i = store_.lineAt(from);
    const QTextLayout& l = line(i);
    const QTextLine row = l.lineForTextPosition(int(from - store_.lineStart(i)));
    if (!row.isValid()) return from;
    if (!end) return store_.lineStart(i) + row.textStart();
    // For "hello world" wrapped after the space, the first row has length 6 and its end is 5;
    // offset 6 would already be the start of the second row.
    int column = row.textStart() + row.textLength();
    // A wrapped row ends before the space it broke at.
    if (row.lineNumber() + 1 < l.lineCount() && column > 0 && l.text().at(column - 1).isSpace())
        --column;
    return store_.lineStart(i) + column;
}

}  // namespace logview
