/*
 * Turns mouse, key, focus and timer events into an anchor and a caret, two offsets in the whole
 * text with the selection between them. Points become offsets through the layout's hitTest() and
 * keys through caretTarget(); both end in moveCaret(), which clamps the caret, sends the notices,
 * restarts the blink and asks for a repaint. Selections set from code go through setSelection(),
 * which leaves the blink alone. Three timers, told apart in timerEvent(), drive the blink, the
 * scrolling during a drag and the wait for a third click. The text itself is only read.
 */
#include "gui/logview/control.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>

#include "gui/logview/accessible.h"
#include "gui/logview/busy.h"
#include "gui/logview/layout.h"
#include "gui/logview/saver.h"

namespace logview {

namespace {

// Combining marks count as part of a word, so a letter followed by a separate accent is not cut in
// two.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark(); }

}  // namespace

Control::Control(QAbstractScrollArea& view, const eventlog::LineStore& store, Layout& layout,
                 Saver& saver)
    : view_(view), store_(store), layout_(layout), saver_(saver) {}

// Both offsets are clamped to the text, so callers may pass values beyond its ends. The selection
// notice goes out even if nothing changed.
void Control::setSelection(qint64 anchor, qint64 position) {
    const qint64 total = store_.characterCount();
    anchor_ = std::clamp<qint64>(anchor, 0, total);
    caret_ = std::clamp<qint64>(position, 0, total);
    notifySelection(true);
    view_.viewport()->update();
}

QString Control::selectedText() const {
    return store_.text(std::min(anchor_, caret_), std::max(anchor_, caret_));
}

void Control::selectAll() { setSelection(0, store_.characterCount()); }

void Control::copy() const {
    // Returning early keeps what the clipboard already holds when nothing is selected.
    if (!hasSelection()) return;
    const qsizetype lines =
        store_.lineAt(std::max(anchor_, caret_)) - store_.lineAt(std::min(anchor_, caret_));
    // Held until the function returns, so the busy pointer covers both building the text and
    // handing it over.
    const auto busy = busyFor(lines);
    QGuiApplication::clipboard()->setText(selectedText());
}

bool Control::caretShown() const { return caretShown_ && view_.hasFocus(); }

// Call this after anchor_ and caret_ are set, since listeners read the new state. The
// accessibility events are built only while a client is active; the signals are sent regardless.
void Control::notifySelection(bool selectionMayHaveChanged) {
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(&view_, accessibleOffset(caret_));
        QAccessible::updateAccessibility(&moved);
        if (selectionMayHaveChanged) {
            QAccessibleTextSelectionEvent changed(&view_,
                                                  accessibleOffset(std::min(anchor_, caret_)),
                                                  accessibleOffset(std::max(anchor_, caret_)));
            QAccessible::updateAccessibility(&changed);
        }
    }
    emit caretMoved();
    if (selectionMayHaveChanged) emit selectionChanged();
}

void Control::moveCaret(qint64 position, bool keepAnchor) {
    // Taken before the caret moves, because losing a selection is a change too: with anchor 3 and
    // caret 8, a plain move to 9 leaves none, yet selectionChanged() must be sent.
    const bool hadSelection = hasSelection();
    caret_ = std::clamp<qint64>(position, 0, store_.characterCount());
    if (!keepAnchor) anchor_ = caret_;
    notifySelection(hadSelection || hasSelection());
    restartBlink();
    view_.viewport()->update();
}

// Scrolls to the line first, as that can change where the caret's rectangle lies. A caret outside
// the width is then brought to the middle: at 500 in a viewport 400 wide, the bar moves by 300 and
// the caret lands at 200.
void Control::ensureCaretVisible() {
    layout_.ensureLineVisible(store_.lineAt(caret_));
    const QRect r = layout_.characterRect(caret_);
    QScrollBar* h = view_.horizontalScrollBar();
    if (r.isValid() && (r.left() < 0 || r.left() > view_.viewport()->width()))
        h->setValue(h->value() + r.left() - view_.viewport()->width() / 2);
}

// Selects the word or line at the offset and records it as the unit a drag grows from. In an empty
// store the range stays empty.
void Control::selectUnitAt(qint64 offset, Unit unit) {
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
            // At the end of a line no character follows, so the last one is taken: in "ab", offset
            // 2 looks at index 1. An empty line selects nothing.
            if (c == text.size() && c > 0) --c;
            if (c < text.size()) {
                // Grows over a run of word characters or of spaces; other characters are selected
                // singly. In "a_1 = 2", index 0 gives 0 to 3 and index 4 gives 4 to 5.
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
    // The anchor has to be kept, or moveCaret() would pull it to the end and leave nothing
    // selected.
    moveCaret(end, true);
}

// Grows the selection in whole units while the first one stays selected. With the word 10 to 15
// double-clicked, dragging back to a word at 4 to 8 gives anchor 15 and caret 4; dragging on to
// one at 20 to 25 gives anchor 10 and caret 25.
void Control::extendByUnit(qint64 offset) {
    if (dragUnit_ == Unit::Character) {
        moveCaret(offset, true);
        return;
    }
    // selectUnitAt() overwrites the recorded unit, so it is saved here and put back; otherwise
    // each step of the drag would grow from the last unit reached.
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

void Control::mousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    dragging_ = true;
    dragPoint_ = at;
    // Qt reports a third click as an ordinary press. It counts as a triple click while the timer
    // from the double click still runs and the pointer has hardly moved.
    if (tripleClick_.isActive() &&
        (at - tripleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
        tripleClick_.stop();
        dragUnit_ = Unit::Line;
        selectUnitAt(layout_.hitTest(at), Unit::Line);
        return;
    }
    dragUnit_ = Unit::Character;
    // Shift keeps the anchor, so the click extends the selection instead of starting afresh.
    moveCaret(layout_.hitTest(at), event->modifiers() & Qt::ShiftModifier);
}

void Control::mouseDoubleClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // Qt sends this event in place of the second press, so the drag has to be started here as
    // well.
    dragging_ = true;
    dragUnit_ = Unit::Word;
    selectUnitAt(layout_.hitTest(at), Unit::Word);
    tripleClickPoint_ = at;
    tripleClick_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
}

void Control::mouseMove(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    dragPoint_ = event->position().toPoint();
    const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= view_.viewport()->height();
    // A pointer held still outside sends no move events, so a timer keeps the view scrolling. It
    // is not restarted while active, as steady movement would then keep putting off its next tick.
    if (outside && !autoScroll_.isActive())
        autoScroll_.start(50, this);
    else if (!outside)
        autoScroll_.stop();
    extendByUnit(layout_.hitTest(dragPoint_));
}

void Control::mouseRelease(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    autoScroll_.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Fills the separate selection clipboard that X11 pastes with the middle button; platforms
    // without one skip this.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// A drag held above or below the view scrolls it a line at a time, the selection following.
void Control::autoScroll() {
    QScrollBar* v = view_.verticalScrollBar();
    v->setValue(v->value() + (dragPoint_.y() < 0 ? -1 : 1));
    // The point is pulled back to the edge row, so the hit test lands on text in view: in a
    // viewport 300 high, y 340 becomes 299.
    const QPoint inside(dragPoint_.x(),
                        std::clamp(dragPoint_.y(), 0, view_.viewport()->height() - 1));
    extendByUnit(layout_.hitTest(inside));
}

void Control::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        view_.viewport()->update();
    } else if (event->timerId() == autoScroll_.timerId()) {
        autoScroll();
    } else if (event->timerId() == tripleClick_.timerId()) {
        // QBasicTimer repeats until stopped, so stopping it at the first tick makes it a single
        // wait.
        tripleClick_.stop();
    } else {
        QObject::timerEvent(event);
    }
}

qint64 Control::caretTarget(CaretMove move) const {
    // The scroll bar's page step is used as a number of rows, so the bar must count in rows for
    // the page keys to move by one page.
    const int page = view_.verticalScrollBar()->pageStep();
    switch (move) {
        case CaretMove::NextChar:
            return layout_.stepMove(caret_, Layout::Step::Grapheme, true);
        case CaretMove::PrevChar:
            return layout_.stepMove(caret_, Layout::Step::Grapheme, false);
        case CaretMove::NextWord:
            return layout_.stepMove(caret_, Layout::Step::Word, true);
        case CaretMove::PrevWord:
            return layout_.stepMove(caret_, Layout::Step::Word, false);
        case CaretMove::NextRow:
            return layout_.rowMove(caret_, 1);
        case CaretMove::PrevRow:
            return layout_.rowMove(caret_, -1);
        case CaretMove::NextPage:
            return layout_.rowMove(caret_, page);
        case CaretMove::PrevPage:
            return layout_.rowMove(caret_, -page);
        case CaretMove::RowStart:
            return layout_.rowEdge(caret_, false);
        case CaretMove::RowEnd:
            return layout_.rowEdge(caret_, true);
        case CaretMove::Start:
            return 0;
        case CaretMove::End:
            return store_.characterCount();
    }
    return caret_;
}

void Control::keyPress(QKeyEvent* event) {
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
    // Standard keys leave the actual combinations to the platform. Each move appears twice, plain
    // and selecting; the flag becomes keepAnchor in moveCaret().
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

// These are the two commands keyPress() handles before the caret keys; keep both places in step.
bool Control::takesShortcut(QKeyEvent* event) {
    return event == QKeySequence::Copy || event == QKeySequence::SelectAll;
}

// Built anew for each request, so the enabled states set below match the selection, the store and
// the saver at that moment.
QMenu* Control::createContextMenu() {
    auto* menu = new QMenu(&view_);
    menu->setObjectName(QStringLiteral("LogMenu"));
    QAction* copyAction = menu->addAction(tr("&Copy"), this, &Control::copy);
    copyAction->setObjectName(QStringLiteral("LogCopy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction* all = menu->addAction(tr("Select All"), this, &Control::selectAll);
    all->setObjectName(QStringLiteral("LogSelectAll"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(store_.size() > 0);
    menu->addSeparator();
    QAction* save = menu->addAction(tr("Save As…"), &saver_, &Saver::saveAs);
    save->setObjectName(QStringLiteral("LogSaveAs"));
    save->setEnabled(!saver_.isSaving());
    if (!menuActions_.isEmpty()) menu->addSeparator();
    // The list holds QPointers, so an action destroyed elsewhere reads as null and is skipped.
    // Adding an action to a menu does not hand over ownership, so it outlives the menu.
    for (QAction* action : std::as_const(menuActions_))
        if (action) menu->addAction(action);
    return menu;
}

void Control::addMenuAction(QAction* action) { menuActions_ << action; }

void Control::contextMenu(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    // popup() returns at once, so the menu must outlive this function; it deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Starts in the shown half, so the caret is visible right after each move. The flash time covers a
// full cycle: 1000 ms toggles it every 500. At zero or below there is no blinking and the caret
// stays shown.
void Control::restartBlink() {
    caretShown_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (view_.hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void Control::focusIn() {
    restartBlink();
    view_.viewport()->update();
}

void Control::focusOut() {
    blink_.stop();
    caretShown_ = false;
    view_.viewport()->update();
}

}  // namespace logview
