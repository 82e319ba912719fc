// The log view's lines laid out, as QPlainTextDocumentLayout lays out a plain text edit's:
// one QTextLayout per line, made when the line is first shown or measured and kept for the
// lines around the screen and the end; and the maths between offsets in the text, rows and
// the viewport's pixels: what is under a point, where a character is, which line is at the
// top, where the caret goes a row or a word away, and the scroll bars' ranges.
#pragma once

#include <QRect>
#include <QTextOption>
#include <memory>
#include <unordered_map>

#include "eventlog/line_store.h"

class QAbstractScrollArea;
class QTextLayout;

namespace logview {

class Layout {
  public:
    Layout(const eventlog::LineStore& store, QAbstractScrollArea& view);
    ~Layout();
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    // Line `index` laid out at the view's width, its first row at y = 0.
    QTextLayout& line(qsizetype index) const;
    qreal lineHeight(qsizetype index) const;
    // The width or the font changed: every line is laid out again when next needed.
    void forget();

    // Where the lines' text starts in the viewport: left, and above the top line.
    qreal left() const;
    qreal topMargin() const;  // the document's margin shows above the first line only

    // The scroll bars' ranges for the lines and the widest row laid out; the view follows
    // the end if it showed the end. While the view is hidden this is only noted, and done
    // by whenShown().
    void updateScrollBars();
    void whenShown();
    bool isShowingEnd() const { return followEnd_; }
    void ensureLineVisible(qsizetype index);

    // The character offset under a viewport point, and the rectangle of a character in
    // viewport coordinates (empty when its line is not on screen).
    qint64 hitTest(QPoint viewportPoint) const;
    QRect characterRect(qint64 offset) const;

    // Where the caret goes from `from`: a character (a whole grapheme) or a word on (at a
    // line's end or start, over the line break), a number of rows down (up when
    // negative), and the start or end of its row.
    enum class Step { Grapheme, Word };
    qint64 stepMove(qint64 from, Step step, bool forward) const;
    qint64 rowMove(qint64 from, int rows) const;
    qint64 rowEdge(qint64 from, bool end) const;

  private:
    void trimLayouts() const;
    qsizetype lastTopLine() const;
    qreal availableWidth() const;

    const eventlog::LineStore& store_;
    QAbstractScrollArea& view_;
    QTextOption option_;
    // Laying out is what reading the lines costs most; a cache, made and trimmed by reads.
    mutable std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> layouts_;
    mutable qreal widest_ = 0;
    bool followEnd_ = true;
    bool rangeDirty_ = true;
    bool updatingBars_ = false;
    bool barsAgain_ = false;
};

}  // namespace logview
