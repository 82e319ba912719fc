// The event log's view: a read-only, selectable text of many lines that may run for days.
// The lines live in a LineStore, and only the lines on screen are laid out and painted,
// so a month of lines costs little more than their text. It looks and behaves as a
// read-only QPlainTextEdit that wraps at its width.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QList>
#include <QPointer>
#include <QTextOption>
#include <memory>
#include <unordered_map>

#include "eventlog/line_store.h"

class QAction;
class QTextLayout;
class QMenu;

namespace logview {

class LogView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit LogView(QWidget* parent = nullptr);
    ~LogView() override;

    // Adds a line after all others, whatever is selected; a line break starts another.
    // The view follows the end only if it was showing the end. `inFile`: the line was
    // also written whole to the file the view reads its past from.
    void appendLine(const QString& text, bool inFile = false);

    // The file at `path` holds every line shown so far, each ended by '\n', and takes
    // each line appended with `inFile`: old lines leave memory and are read back from it.
    // False when it cannot be read.
    bool readPastFrom(const QString& path);
    // The file takes no more lines: what the view read from it moves back into memory,
    // compressed, a little at each turn of the event loop.
    void stopReadingFile();
    bool readsFile() const { return store_.readsFile(); }

    qsizetype lineCount() const { return store_.size(); }
    QString line(qsizetype index) const { return store_.line(index); }
    const eventlog::LineStore& lines() const { return store_; }
    QString toPlainText() const;  // lines joined by '\n'

    // Selection and caret as offsets in toPlainText(), like a QTextCursor's.
    qint64 anchor() const { return anchor_; }
    qint64 position() const { return caret_; }
    void setSelection(qint64 anchor, qint64 position);
    bool hasSelection() const { return anchor_ != caret_; }
    QString selectedText() const;
    QString textRange(qint64 from, qint64 to) const;
    void selectAll();
    void copy() const;

    // Writes every line, each ended by '\n', as UTF-8; the file is replaced only when
    // all of it was written.
    bool saveTo(const QString& path, QString* error = nullptr) const;
    // Asks for a file and saves there, the lines shown at that moment, on a thread of its
    // own: a month of lines takes seconds, and the log goes on meanwhile. A failure is
    // shown in a box; saveFinished() tells the end.
    void saveAs();
    bool isSaving() const { return saving_ != nullptr; }

    // Shown at the end of the context menu, after a separator; the caller owns it.
    void addMenuAction(QAction* action);

    bool isShowingEnd() const;
    qsizetype firstVisibleLine() const;

    // The character offset under a viewport point, and the rectangle of a character in
    // viewport coordinates (empty when the line is not on screen).
    qint64 offsetAt(QPoint viewportPoint) const;
    QRect characterRect(qint64 offset) const;
    void scrollToOffset(qint64 offset);

  signals:
    void selectionChanged();
    void caretMoved();
    // The file no longer holds what was written there: the view stopped reading it, and
    // the lines only it held show as replacement characters. Sent once, queued.
    void fileMismatch(const QString& what);
    void saveFinished(bool ok);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;

  private:
    enum class Unit { Character, Word, Line };

    QTextLayout& layout(qsizetype index) const;
    qreal lineHeight(qsizetype index) const;
    void forgetLayouts();
    void trimLayouts() const;
    void updateScrollBars();
    qsizetype lastTopLine() const;
    qreal topMargin() const;  // the document's margin shows above the first line only
    void ensureLineVisible(qsizetype index);
    qint64 hitTest(QPoint viewportPoint) const;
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
    qint64 rowMove(qint64 from, int rows) const;
    qint64 rowEdge(qint64 from, bool end) const;
    qint64 wordMove(qint64 from, bool forward) const;
    qint64 graphemeMove(qint64 from, bool forward) const;
    void selectUnitAt(qint64 offset, Unit unit);
    void extendByUnit(qint64 offset);
    QMenu* createContextMenu();
    void restartBlink();
    void notifySelection(bool selectionMayHaveChanged);
    qreal availableWidth() const;

    eventlog::LineStore store_;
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
    QBasicTimer moveBack_;  // the file's lines moving back into memory
    QPoint tripleClickPoint_;
    bool followEnd_ = true;
    bool rangeDirty_ = true;
    bool barsPending_ = false;
    bool updatingBars_ = false;
    bool barsAgain_ = false;
    QTextOption option_;
    mutable std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> layouts_;
    mutable qreal widest_ = 0;
    QList<QPointer<QAction>> menuActions_;
    struct Saving;
    std::unique_ptr<Saving> saving_;
    void finishSave(bool ok, const QString& path, const QString& error, bool mismatched);
};

}  // namespace logview
