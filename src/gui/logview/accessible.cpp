/*
 * Answers accessibility queries about a LogView and registers the factory that creates the
 * answering object. Caret, selection and geometry calls are passed on to the view; its 64-bit
 * offsets are clamped to int on the way out, and points and rectangles are mapped between screen
 * and viewport. Word, sentence and line queries take another path: onLine() picks one line, lets
 * Qt's default search run on a LineText copy of it, and shifts the range found back to offsets in
 * the whole text.
 */
#include "gui/logview/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "gui/logview/log_view.h"

namespace logview {

namespace {

// One line's text, so that Qt's own word, sentence and line boundaries apply to a line
// rather than to the whole log, which may be hundreds of megabytes.
class LineText : public QAccessibleTextInterface {
  public:
    explicit LineText(QString text) : text_(std::move(text)) {}
    // Qt's default boundary searches work from text() and characterCount(). The other overrides
    // exist because the interface declares them pure virtual; they report no selection and no
    // place on screen.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return text_.mid(start, end - start); }
    int characterCount() const override { return int(text_.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

  private:
    QString text_;
};

class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit LogViewAccessible(LogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    LogView* view() const { return static_cast<LogView*>(widget()); }

    // The role given to the base class is EditableText, so readOnly is what tells a screen reader
    // that typing has no effect.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // The whole text goes through the text interface, range by range; as one value it
    // could be hundreds of megabytes.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return {};
        return QAccessibleWidget::text(t);
    }

    // Qt finds the text interface only through this call. The static_cast matters: the interface
    // is the second base class, so its address differs from this, and a void* can no longer be
    // adjusted.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // A selection dragged backwards has its anchor after the caret, so the two are put in order
    // here. With no selection, or an index other than 0, the range is 0 to 0.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !view()->hasSelection()) return;
        *start = accessibleOffset(std::min(view()->anchor(), view()->position()));
        *end = accessibleOffset(std::max(view()->anchor(), view()->position()));
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { view()->setSelection(start, end); }
    // Collapses the selection onto the caret, which stays where it is.
    void removeSelection(int index) override {
        if (index == 0) view()->setSelection(view()->position(), view()->position());
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) view()->setSelection(start, end);
    }
    int cursorPosition() const override { return accessibleOffset(view()->position()); }
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    QString text(int start, int end) const override { return view()->textRange(start, end); }
    int characterCount() const override {
        return accessibleOffset(view()->lines().characterCount());
    }
    // Qt expects screen coordinates, while the view answers in those of its viewport. An invalid
    // rectangle is returned unmoved, so the caller can still tell it is invalid.
    QRect characterRect(int offset) const override {
        QRect r = view()->characterRect(offset);
        if (r.isValid()) r.moveTopLeft(view()->viewport()->mapToGlobal(r.topLeft()));
        return r;
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local)) return -1;
        return accessibleOffset(view()->offsetAt(local));
    }
    void scrollToSubstring(int start, int) override { view()->scrollToOffset(start); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        return onLine(
            offset, type, start, end,
            [](LineText& l, int o, auto t, int* s, int* e) {
                return l.textBeforeOffset(o, t, s, e);
            },
            true);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        return onLine(
            offset, type, start, end,
            [](LineText& l, int o, auto t, int* s, int* e) {
                return l.textAfterOffset(o, t, s, e);
            },
            false);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        return onLine(
            offset, type, start, end,
            [](LineText& l, int o, auto t, int* s, int* e) { return l.textAtOffset(o, t, s, e); },
            false);
    }

  private:
    // Runs one boundary query on the line holding the offset. For a line that starts at 100,
    // offset 105 is asked as 5, and a range of 2 to 5 comes back as 102 to 105.
    template <typename Query>
    QString onLine(int offset, QAccessible::TextBoundaryType type, int* start, int* end,
                   Query query, bool before) const {
        const eventlog::LineStore& store = view()->lines();
        // Without a boundary the whole text is the answer. An empty store takes this way too, as
        // it has no line to look up.
        if (type == QAccessible::NoBoundary || store.size() == 0) {
            *start = 0;
            *end = characterCount();
            return text(0, *end);
        }
        qsizetype index = store.lineAt(offset);
        int local = offset - int(store.lineStart(index));
        // What comes before a line's start is on the line above.
        if (before && local == 0 && index > 0) {
            --index;
            // One past the line's last character is the place after its break, the same point as
            // the next line's start: a line of 5 characters gives 6.
            local = int(store.lineLength(index)) + 1;
        }
        QString lineText = store.line(index);
        // The break belongs to the line's text here, so offsets on or just after it stay in range.
        // The last line has none.
        if (index + 1 < store.size()) lineText += QLatin1Char('\n');
        LineText line(lineText);
        const QString result = query(line, local, type, start, end);
        const int base = int(store.lineStart(index));
        // A negative bound means that nothing was found and must not be shifted into a real
        // offset.
        if (*start >= 0) *start += base;
        if (*end >= 0) *end += base;
        return result;
    }
};

// Qt passes the class name from the meta-object, hence the namespace in the key. Returning null
// leaves other classes to other factories.
QAccessibleInterface* accessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("logview::LogView"))
        if (auto* view = qobject_cast<LogView*>(object)) return new LogViewAccessible(view);
    return nullptr;
}

}  // namespace

void installLogViewAccessibility() {
    // A local static is initialised once, however often the function is called. The comma
    // expression gives the void call a value to initialise it with.
    static const bool installed = (QAccessible::installFactory(accessibleFactory), true);
    Q_UNUSED(installed);
}

}  // namespace logview
