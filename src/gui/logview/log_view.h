// The event log's view: a read-only, selectable text of many lines that may run for days.
// The lines live in an eventlog::LineStore, and only the lines on screen are laid out and
// painted, so a month of lines costs little more than their text. It looks and behaves as
// a read-only QPlainTextEdit that wraps at its width.
//
// Split as Qt splits its own text widgets: this widget holds the lines, paints them and
// hands events on; Layout lays the lines out and does the scroll maths; Control keeps the
// caret and the selection and answers the mouse, the keys, the clipboard and the menu;
// Saver writes Save As on a thread of its own.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>

#include "eventlog/line_store.h"
#include "gui/logview/control.h"
#include "gui/logview/layout.h"
#include "gui/logview/saver.h"

class QAction;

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
    qint64 anchor() const { return control_.anchor(); }
    qint64 position() const { return control_.position(); }
    void setSelection(qint64 anchor, qint64 position) { control_.setSelection(anchor, position); }
    bool hasSelection() const { return control_.hasSelection(); }
    QString selectedText() const { return control_.selectedText(); }
    QString textRange(qint64 from, qint64 to) const { return store_.text(from, to); }
    void selectAll() { control_.selectAll(); }
    void copy() const { control_.copy(); }

    // Writes every line, each ended by '\n', as UTF-8; the file is replaced only when
    // all of it was written.
    bool saveTo(const QString& path, QString* error = nullptr) const {
        return saver_.saveTo(path, error);
    }
    // Asks for a file and saves there, the lines shown at that moment, on a thread of its
    // own: a month of lines takes seconds, and the log goes on meanwhile. A failure is
    // shown in a box; saveFinished() tells the end.
    void saveAs() { saver_.saveAs(); }
    bool isSaving() const { return saver_.isSaving(); }

    // Shown at the end of the context menu, after a separator; the caller owns it.
    void addMenuAction(QAction* action) { control_.addMenuAction(action); }

    bool isShowingEnd() const { return layout_.isShowingEnd(); }
    qsizetype firstVisibleLine() const;

    // The character offset under a viewport point, and the rectangle of a character in
    // viewport coordinates (empty when the line is not on screen).
    qint64 offsetAt(QPoint viewportPoint) const { return layout_.hitTest(viewportPoint); }
    QRect characterRect(qint64 offset) const { return layout_.characterRect(offset); }
    void scrollToOffset(qint64 offset) { layout_.ensureLineVisible(store_.lineAt(offset)); }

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
    void updateLater();

    eventlog::LineStore store_;
    Layout layout_;
    Saver saver_;
    Control control_;
    QBasicTimer moveBack_;  // the file's lines moving back into memory
    bool barsPending_ = false;
};

}  // namespace logview
