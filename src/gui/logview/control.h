// What a person does with the log view, as QWidgetTextControl is for Qt's text widgets:
// the caret and the selection, and what moves them (a click, a double click's word, a
// triple click's line, dragging any of them while the view scrolls along, the keys), the
// clipboard and the context menu. Read-only: nothing typed, pasted or deleted reaches the
// text.
#pragma once

#include <QBasicTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include "eventlog/line_store.h"

class QAbstractScrollArea;
class QAction;
class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;

namespace logview {

class Layout;
class Saver;

class Control : public QObject {
    Q_OBJECT
  public:
    // `view`: the widget it answers for, whose viewport and scroll bars it moves.
    Control(QAbstractScrollArea& view, const eventlog::LineStore& store, Layout& layout,
            Saver& saver);

    // Selection and caret as offsets in the whole text, like a QTextCursor's.
    qint64 anchor() const { return anchor_; }
    qint64 position() const { return caret_; }
    bool hasSelection() const { return anchor_ != caret_; }
    void setSelection(qint64 anchor, qint64 position);
    QString selectedText() const;
    void selectAll();
    void copy() const;
    // The caret is drawn now: the view has the focus and the blink is in its shown half.
    bool caretShown() const;

    void addMenuAction(QAction* action);

    // The view's events, handed on.
    void mousePress(QMouseEvent* event);
    void mouseDoubleClick(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void keyPress(QKeyEvent* event);
    static bool takesShortcut(QKeyEvent* event);  // a key the view answers itself
    void contextMenu(QContextMenuEvent* event);
    void focusIn();
    void focusOut();

  signals:
    void selectionChanged();
    void caretMoved();

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    enum class Unit { Character, Word, Line };
    enum class CaretMove {
        NextChar,
        PrevChar,
        NextWord,
        PrevWord,
        NextRow,
        PrevRow,
        NextPage,
        PrevPage,
        RowStart,
        RowEnd,
        Start,
        End
    };
    qint64 caretTarget(CaretMove move) const;  // where a caret key moves the caret
    void moveCaret(qint64 position, bool keepAnchor);
    void ensureCaretVisible();
    void selectUnitAt(qint64 offset, Unit unit);
    void extendByUnit(qint64 offset);
    void autoScroll();
    QMenu* createContextMenu();
    void restartBlink();
    void notifySelection(bool selectionMayHaveChanged);

    QAbstractScrollArea& view_;
    const eventlog::LineStore& store_;
    Layout& layout_;
    Saver& saver_;
    qint64 anchor_ = 0;
    qint64 caret_ = 0;
    // The unit a double or triple click selects; a drag then extends by it.
    Unit dragUnit_ = Unit::Character;
    qint64 unitAnchorStart_ = 0;
    qint64 unitAnchorEnd_ = 0;
    bool dragging_ = false;
    QPoint dragPoint_;
    QBasicTimer autoScroll_;
    QBasicTimer blink_;
    bool caretShown_ = false;
    QBasicTimer tripleClick_;
    QPoint tripleClickPoint_;
    QList<QPointer<QAction>> menuActions_;
};

}  // namespace logview
