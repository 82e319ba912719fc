// The event log as a person uses it in the main window: lines added at the end whatever
// is selected, the view following the end only when it showed it, wrapping at its width,
// selecting and copying with mouse and keyboard, Save As, and nothing typed into it.
#include <QAccessible>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "gui/program_info.h"
#include "support/gui_test_support.h"

using guitest::ModalAnswerer;

namespace {

// This text holds no space at all, so a row that wraps inside it cannot break between words.
// kWords below is the opposite case, with spaces throughout. Having both in one log puts both
// kinds of wrapping under the selection and layout checks.
const QString kStatus = QStringLiteral(
    "Optocoupler[1]Open,Optocoupler[2]Close,Optocoupler[3]Open,Optocoupler[4]Close,"
    "Optocoupler[5]Close,Optocoupler[6]Close,Optocoupler[7]Close,Optocoupler[8]Close,");
const QString kWords = QStringLiteral(
    "Turn on the automatic scanning optocoupler input status function! and then a long tail "
    "of plain words that runs well past the width of the window so that it wraps twice over "
    "at word boundaries, as a person would write it, ending here");

// The main window shown, with the log holding the banner and `lines` more lines that
// alternate between the input status line and a long line of words.
struct LogRig {
    explicit LogRig(int lines) {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) qWarning("window not exposed");
        for (int i = 0; i < lines; ++i) form.AddLog(i % 2 ? kWords : kStatus);
        QCoreApplication::processEvents();
    }
    // Gives the centre of a character in viewport coordinates. Only a character now on screen has
    // a valid rectangle, so a test scrolls to the line first; otherwise this merely warns and the
    // returned point means nothing.
    QPoint pointOf(qint64 offset) const {
        const QRect r = log->characterRect(offset);
        if (!r.isValid()) qWarning("offset %lld is not on screen", offset);
        return r.center();
    }
    // Offsets count characters over the whole log, with one for the line break between two lines.
    // They therefore serve directly as indexes into toPlainText(), which the tests use to work out
    // the text they expect.
    qint64 start(qsizetype line) const { return log->lines().lineStart(line); }
    // The order of these members matters: the private runtime folder has to exist before the
    // window is built, and `log` is looked up in `form`, so it comes last. They are destroyed the
    // other way round, the folder after the window.
    guitest::PrivateRuntimeDir runtime;
    TForm1 form;
    logview::LogView* log = guitest::find<logview::LogView>(form, "RichEditDebug");
};

// Sends the event straight to the widget and returns once it has been handled. `held` is the
// button state after the event, as Qt defines it: the left button for a press, none for a release.
// A move is caused by no button, so its own button is NoButton while `held` still tells that the
// left one is down.
void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held,
           Qt::KeyboardModifiers modifiers = {}) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(target, &event);
}

// The move to the halfway point makes the gesture a real drag with more than one step, so the
// selection is extended twice before the button is released at `to`.
void drag(QWidget* target, QPoint from, QPoint to) {
    mouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(target, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    mouse(target, QEvent::MouseMove, to, Qt::LeftButton);
    mouse(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Finds the action by its object name, so a changed caption does not matter here. A failed QVERIFY
// returns from this helper only; the calling test runs on and notices through its own checks. The
// menu is closed before the action runs, so a dialog the action opens does not meet an open popup.
void triggerFromMenu(logview::LogView* log, const char* name) {
    QMenu* menu = guitest::openContextMenu(log);
    QVERIFY(menu);
    auto* action = menu->findChild<QAction*>(QLatin1String(name));
    QVERIFY2(action, name);
    QVERIFY(action->isEnabled());
    menu->close();
    action->trigger();
}

}  // namespace

// QTest runs the slots in the order declared and calls the `_data` slot first to get the rows for
// the test of the same name. Each test builds its own window, so log text does not carry over. The
// clipboard is shared by all of them, which is why tests set or clear it before they look at it.
class EventLog : public QObject {
    Q_OBJECT
  private slots:
    void appendGoesAfterEverythingWhateverIsSelected();
    void followsTheEndOnlyWhenShowingIt_data();
    void followsTheEndOnlyWhenShowingIt();
    void wrapsAtTheWidthAndAgainOnResize();
    void selectAndCopyAcrossWrappedLines_data();
    void selectAndCopyAcrossWrappedLines();
    void contextMenuCopiesAndSelectsAll();
    void saveAsWritesUtf8Text();
    void saveAsFailureIsShownAndLosesNothing();
    void nothingTypedPastedOrDeleted_data();
    void nothingTypedPastedOrDeleted();
    void readOnlyTextForScreenReaders();
    void oldLinesOutOfMemoryWorkAsNewOnes_data();
    void oldLinesOutOfMemoryWorkAsNewOnes();
};

void EventLog::appendGoesAfterEverythingWhateverIsSelected() {
    LogRig rig(6);
    const QStringList before = rig.log->toPlainText().split(QLatin1Char('\n'));
    // A selection made with the mouse inside the second line, caret at its start.
    drag(rig.log->viewport(), rig.pointOf(rig.start(2) + 30), rig.pointOf(rig.start(2) + 5));
    const QString selected = rig.log->selectedText();
    // The drag runs backwards from character 30 to character 5 of the line, so it covers
    // characters 5 to 29, and 30 - 5 = 25. This proves there is a selection that a wrongly placed
    // append could overwrite.
    QCOMPARE(selected.size(), 25);
    rig.form.AddLog(QStringLiteral("after a selection"));
    // The caret moved by keyboard to the very start: still nothing goes there.
    rig.log->setFocus();
    // Ctrl+Home without Shift drops the selection and leaves the caret at offset 0. An append that
    // wrote at the caret would now put its text before the banner.
    QTest::keyClick(rig.log, Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(!rig.log->hasSelection());
    rig.form.AddLog(QStringLiteral("after moving the caret"));

    const QStringList after = rig.log->toPlainText().split(QLatin1Char('\n'));
    // The banner and six messages make 7 lines before, so 9 are expected now. Comparing the first
    // 7 as a block shows that nothing was inserted between them or replaced.
    QCOMPARE(after.size(), before.size() + 2);
    QCOMPARE(after.mid(0, before.size()), before);
    QVERIFY(after[after.size() - 2].endsWith(QStringLiteral(" : after a selection")));
    QVERIFY(after.last().endsWith(QStringLiteral(" : after moving the caret")));
    // Appending must not carry the caret along either: it is still where Ctrl+Home put it.
    QCOMPARE(rig.log->position(), 0);
}

void EventLog::followsTheEndOnlyWhenShowingIt_data() {
    // `how` names the gesture made before new lines arrive. "none" matches no branch in the test,
    // which makes it the one row where the view is expected to keep following.
    QTest::addColumn<QString>("how");
    QTest::newRow("left at the end") << "none";
    QTest::newRow("scrolled up with the wheel") << "wheel";
    QTest::newRow("scroll bar dragged to the top") << "bar";
    QTest::newRow("caret moved to the start") << "keys";
}

void EventLog::followsTheEndOnlyWhenShowingIt() {
    QFETCH(QString, how);
    LogRig rig(200);
    QScrollBar* bar = rig.log->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(rig.log->isShowingEnd());
    QCOMPARE(bar->value(), bar->maximum());
    if (how == "wheel") {
        // The angle delta is given in units of 120 for each wheel notch, and a positive value
        // scrolls towards the top, so this is five notches up. The event goes to the viewport, as
        // a real one would.
        QWheelEvent wheel(QPointF(50, 50), rig.log->viewport()->mapToGlobal(QPointF(50, 50)),
                          QPoint(), QPoint(0, 120 * 5), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(rig.log->viewport(), &wheel);
    } else if (how == "bar") {
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (how == "keys") {
        rig.log->setFocus();
        QTest::keyClick(rig.log, Qt::Key_Home, Qt::ControlModifier);
    }
    // Taken after the gesture and before the new lines: this is the position that has to survive
    // the appends when the view is not following.
    const int shown = bar->value();
    const bool following = how == "none";
    QCOMPARE(rig.log->isShowingEnd(), following);

    // The old maximum shows when the new lines have been laid out. Without waiting for it to grow,
    // the check that the view stayed put would pass simply because nothing had happened yet.
    const int lastTop = bar->maximum();
    for (int i = 0; i < 30; ++i) rig.form.AddLog(QStringLiteral("line %1").arg(i));
    QTRY_VERIFY(bar->maximum() > lastTop);  // the lines are laid out in one go
    const qint64 lastChar = rig.log->lines().characterCount() - 1;
    if (following) {
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(rig.log->characterRect(lastChar).isValid());  // the newest line is on screen
        // A valid rectangle could still belong to a row cut off by the lower edge, so the bottom
        // of the newest line is checked as well.
        QVERIFY(rig.log->characterRect(lastChar).bottom() < rig.log->viewport()->height());
    } else {
        // New rows are added below, so an unchanged bar value means the same old rows are still in
        // view.
        QCOMPARE(bar->value(), shown);
        QVERIFY(!rig.log->isShowingEnd());
        QVERIFY(!rig.log->characterRect(lastChar).isValid());
    }
}

void EventLog::wrapsAtTheWidthAndAgainOnResize() {
    LogRig rig(2);
    logview::LogView* log = rig.log;
    // The long line of words: its first and last characters lie on different rows.
    const qint64 first = rig.start(2);
    // The line length leaves out the line break, so this is the last visible character of the
    // line, not the position after it.
    const qint64 last = first + log->lines().lineLength(2) - 1;
    // Counts rows from the distance between the tops of the first and last characters: on the same
    // row it is 0 / height + 1 = 1, two rows apart it is 2 + 1 = 3. Both characters must be on
    // screen, which is why the log holds only two messages. It measures anew at each call, so it
    // can be used again after a resize.
    auto rows = [&] {
        const int height = log->characterRect(first).height();
        return (log->characterRect(last).top() - log->characterRect(first).top()) / height + 1;
    };
    const int wide = rows();
    QVERIFY2(wide >= 2, qPrintable(QString::number(wide)));
    QVERIFY(!log->horizontalScrollBar()->isVisible());
    for (qint64 o = first; o <= last; ++o)
        QVERIFY(log->characterRect(o).right() <= log->viewport()->width());

    // Only the log is resized, not the window around it. The new width takes effect in the layout
    // when events are processed, so measuring before that could still give the old rows.
    log->resize(log->width() / 2, log->height());
    QCoreApplication::processEvents();
    QVERIFY2(rows() > wide, qPrintable(QStringLiteral("%1 rows, then %2").arg(wide).arg(rows())));
    QVERIFY(!log->horizontalScrollBar()->isVisible());
    for (qint64 o = first; o <= last; ++o)
        QVERIFY(log->characterRect(o).right() <= log->viewport()->width());

    // The text itself never gains line breaks from wrapping.
    QCOMPARE(log->line(2).size(), qsizetype(last - first + 1));
    log->resize(log->width() * 2, log->height());
    QCoreApplication::processEvents();
    // Back at the former width the row count must return too: wrapping depends on the present
    // width alone and not on the widths before it.
    QCOMPARE(rows(), wide);
}

void EventLog::selectAndCopyAcrossWrappedLines_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("expected");  // a rule over the lines, see below
    QTest::newRow("drag across wrapped lines") << "drag"
                                               << "from to to";
    QTest::newRow("drag backwards") << "drag back"
                                    << "from to to";
    QTest::newRow("double-click a word") << "double"
                                         << "word";
    QTest::newRow("triple-click a line") << "triple"
                                         << "line2";
    QTest::newRow("click then shift-click") << "shift-click"
                                            << "from to to";
    QTest::newRow("shift+arrows") << "shift-arrows"
                                  << "three from from";
    QTest::newRow("shift+down crosses a wrapped row") << "shift-down"
                                                      << "more than a row";
    QTest::newRow("shift+page down") << "shift-page"
                                     << "several lines";
    QTest::newRow("ctrl+shift+end") << "shift-end"
                                    << "from to the end";
    QTest::newRow("ctrl+a") << "ctrl-a"
                            << "everything";
}

void EventLog::selectAndCopyAcrossWrappedLines() {
    QFETCH(QString, gesture);
    QFETCH(QString, expected);
    LogRig rig(8);
    logview::LogView* log = rig.log;
    QWidget* port = log->viewport();
    log->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    log->setFocus();
    // The gestures begin three characters into line 1, inside its time stamp. The status
    // text after the stamp has no space to break at and wraps as one piece onto the next
    // row, so the stamp's row is as wide as today's date: a column further in would fall on
    // the stamp's row on some days and on the status text's on others.
    const qint64 from = rig.start(1) + 3;
    const qint64 to = rig.start(3) + 40;
    QVERIFY(log->characterRect(to).top() - log->characterRect(rig.start(1)).top() >
            3 * log->characterRect(from).height());  // lines 1 and 2 wrap

    if (gesture == "drag") drag(port, rig.pointOf(from), rig.pointOf(to) - QPoint(1, 0));
    if (gesture == "drag back") drag(port, rig.pointOf(to) - QPoint(1, 0), rig.pointOf(from));
    if (gesture == "double") {
        // "Optocoupler" of the fourth input in line 1's status text.
        const qint64 at = rig.start(1) + log->line(1).indexOf(QStringLiteral("Optocoupler[4]")) + 3;
        QTest::mouseDClick(port, Qt::LeftButton, {}, rig.pointOf(at));
    }
    if (gesture == "triple") {
        const QPoint at = rig.pointOf(rig.start(2) + 100);
        QTest::mouseDClick(port, Qt::LeftButton, {}, at);
        QTest::mouseClick(port, Qt::LeftButton, {}, at);
    }
    if (gesture == "shift-click") {
        QTest::mouseClick(port, Qt::LeftButton, {}, rig.pointOf(from));
        QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, rig.pointOf(to) - QPoint(1, 0));
    }
    if (gesture.startsWith("shift-") && gesture != "shift-click") {
        QTest::mouseClick(port, Qt::LeftButton, {}, rig.pointOf(from));
        if (gesture == "shift-arrows")
            for (int i = 0; i < 3; ++i) QTest::keyClick(log, Qt::Key_Right, Qt::ShiftModifier);
        if (gesture == "shift-down") QTest::keyClick(log, Qt::Key_Down, Qt::ShiftModifier);
        if (gesture == "shift-page") QTest::keyClick(log, Qt::Key_PageDown, Qt::ShiftModifier);
        if (gesture == "shift-end")
            QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    }
    if (gesture == "ctrl-a") QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);

    const QString text = log->toPlainText();
    const QString selected = log->selectedText();
    if (expected == "from to to") QCOMPARE(selected, text.mid(from, to - from));
    if (expected == "word") QCOMPARE(selected, QStringLiteral("Optocoupler"));
    if (expected == "line2") QCOMPARE(selected, log->line(2));
    if (expected == "three from from") QCOMPARE(selected, text.mid(from, 3));
    if (expected == "more than a row") {
        // Down keeps the column on the row below, which is the wrapped rest of line 1: the
        // caret is one row lower, within a character of where it was across.
        const QRect was = log->characterRect(from);
        const QRect now = log->characterRect(log->position());
        QVERIFY(!selected.contains(QLatin1Char('\n')));
        QCOMPARE(selected, text.mid(from, selected.size()));
        QCOMPARE(now.top(), was.top() + was.height());
        QVERIFY2(qAbs(now.left() - was.left()) <= was.width(),
                 qPrintable(QStringLiteral("from x %1 to x %2").arg(was.left()).arg(now.left())));
    }
    if (expected == "several lines") {
        QVERIFY(selected.count(QLatin1Char('\n')) >= 3);
        QCOMPARE(selected, text.mid(from, selected.size()));
    }
    if (expected == "from to the end") QCOMPARE(selected, text.mid(from));
    if (expected == "everything") QCOMPARE(selected, text);

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);
    QCOMPARE(log->toPlainText(), text);
}

void EventLog::contextMenuCopiesAndSelectsAll() {
    LogRig rig(3);
    ModalAnswerer answerer;
    QMenu* menu = guitest::openContextMenu(rig.log);
    QVERIFY(menu);
    QStringList captions;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) captions << a->text();
    // The log of this rig has no journal started, so the menu has no entry for opening the
    // journal's folder. The list is compared whole, so an added, lost or reordered entry fails
    // here.
    QCOMPARE(captions, (QStringList{"&Copy", "Select All", "Save As…"}));
    QVERIFY(
        !menu->findChild<QAction*>(QStringLiteral("LogCopy"))->isEnabled());  // nothing selected
    menu->close();

    triggerFromMenu(rig.log, "LogSelectAll");
    QCOMPARE(rig.log->selectedText(), rig.log->toPlainText());
    QGuiApplication::clipboard()->clear();
    // The helper requires the action to be enabled, so this also shows that Copy, greyed out
    // above, became available once there was a selection.
    triggerFromMenu(rig.log, "LogCopy");
    QCOMPARE(QGuiApplication::clipboard()->text(), rig.log->toPlainText());
    QVERIFY(answerer.boxes.isEmpty());
}

void EventLog::saveAsWritesUtf8Text() {
    LogRig rig(5);
    rig.form.AddLog(QStringLiteral("版本：1.25.406 确定"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved log.txt"));
    ModalAnswerer answerer;
    // Set before the menu is used, since the dialog is answered while it is open.
    answerer.onDialog = [&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files);
        QCOMPARE(files->acceptMode(), QFileDialog::AcceptSave);
        files->selectFile(path);
        dialog->accept();  // as the Save button does
    };
    QSignalSpy finished(rig.log, &logview::LogView::saveFinished);
    triggerFromMenu(rig.log, "LogSaveAs");
    QTRY_COMPARE(answerer.dialogsSeen, 1);
    // The signal may come before or after this line is reached. The spy exists since before the
    // save began, so an early signal is already counted, and only a late one is waited for.
    QVERIFY(finished.size() == 1 || finished.wait());
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // toPlainText() puts line breaks between lines only, while the saved file ends its last line
    // with one too.
    QCOMPARE(bytes, rig.log->toPlainText().toUtf8() + '\n');
    // The comparison above uses Qt's own conversion on one side. These six bytes, three for each
    // character, are written out by hand and pin the encoding independently.
    QVERIFY(bytes.contains("\xe7\x89\x88\xe6\x9c\xac"));  // 版本 in UTF-8
    QVERIFY(answerer.boxes.isEmpty());
}

void EventLog::saveAsFailureIsShownAndLosesNothing() {
    LogRig rig(5);
    const QString before = rig.log->toPlainText();
    QTemporaryDir dir;
    // The folder in this path is never created, so the file cannot be opened for writing whatever
    // the user's rights are.
    const QString path = dir.filePath(QStringLiteral("no such folder/log.txt"));
    ModalAnswerer answerer;
    answerer.onDialog = [&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files);
        files->selectFile(path);
        dialog->done(QDialog::Accepted);  // past the dialog's own checks
    };
    triggerFromMenu(rig.log, "LogSaveAs");
    QTRY_COMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(answerer.boxes[0].text.contains(QStringLiteral("log.txt")),
             qPrintable(answerer.boxes[0].text));
    // The failed save must leave no file behind, and no change in the log either.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(rig.log->toPlainText(), before);
    // The log goes on, and a later save succeeds with every line.
    rig.form.AddLog(QStringLiteral("still logging"));
    // Calls the save directly, without menu or dialog, and its result tells of success at once, so
    // no signal has to be awaited.
    QVERIFY(rig.log->saveTo(dir.filePath(QStringLiteral("log.txt"))));
    QFile saved(dir.filePath(QStringLiteral("log.txt")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), rig.log->toPlainText().toUtf8() + '\n');
}

void EventLog::nothingTypedPastedOrDeleted_data() {
    // Key and modifiers travel as plain ints, which QTest can store without further registration,
    // and are cast back where the key is pressed.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("letter") << int(Qt::Key_X) << int(Qt::NoModifier);
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier);
    QTest::newRow("delete") << int(Qt::Key_Delete) << int(Qt::NoModifier);
    QTest::newRow("ctrl+v") << int(Qt::Key_V) << int(Qt::ControlModifier);
    QTest::newRow("shift+insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
    QTest::newRow("ctrl+x") << int(Qt::Key_X) << int(Qt::ControlModifier);
    QTest::newRow("shift+delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier);
    QTest::newRow("ctrl+z") << int(Qt::Key_Z) << int(Qt::ControlModifier);
}

void EventLog::nothingTypedPastedOrDeleted() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    LogRig rig(3);
    // This text serves two checks: a paste that worked would bring it into the log, and a cut that
    // worked would replace it on the clipboard with the selected log text.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    const QString before = rig.log->toPlainText();
    rig.log->setFocus();
    rig.log->selectAll();  // with everything selected, for a cut or a delete to act on
    QTest::keyClick(rig.log, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Ordinary typing follows in every row with the selection still in place, where an editable
    // field would replace everything selected.
    QTest::keyClicks(rig.log, QStringLiteral("typed"));
    QCOMPARE(rig.log->toPlainText(), before);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pasted"));
}

void EventLog::readOnlyTextForScreenReaders() {
    LogRig rig(4);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(rig.log);
    QVERIFY(access);
    QCOMPARE(rig.log->objectName(), QStringLiteral("RichEditDebug"));
    QCOMPARE(access->role(), QAccessible::EditableText);
    QVERIFY(access->state().readOnly);
    QVERIFY(access->state().multiLine);
    QAccessibleTextInterface* text = access->textInterface();
    QVERIFY(text);
    const QString whole = rig.log->toPlainText();
    QCOMPARE(text->characterCount(), int(whole.size()));
    QCOMPARE(text->text(0, text->characterCount()), whole);
    const int lineTwo = int(rig.start(2));
    // The interface takes a start and an end, while mid() takes a start and a length: 50 - 5 = 45
    // characters.
    QCOMPARE(text->text(lineTwo + 5, lineTwo + 50), whole.mid(lineTwo + 5, 45));

    int start = -1, end = -1;
    // The text returned for a line or a word may include the break or space that follows it, so it
    // is trimmed before comparing. `start` and `end` are filled in by the call and count over the
    // whole log, not within the line.
    QCOMPARE(text->textAtOffset(lineTwo + 10, QAccessible::LineBoundary, &start, &end).trimmed(),
             rig.log->line(2));
    QCOMPARE(start, lineTwo);
    const int inWord = lineTwo + int(rig.log->line(2).indexOf(QStringLiteral("automatic"))) + 3;
    QCOMPARE(text->textAtOffset(inWord, QAccessible::WordBoundary, &start, &end).trimmed(),
             QStringLiteral("automatic"));
    QCOMPARE(whole.mid(start, end - start).trimmed(), QStringLiteral("automatic"));

    // Selection both ways: what the reader selects, the view shows, and back.
    text->setSelection(0, lineTwo, lineTwo + 12);
    QCOMPARE(rig.log->selectedText(), whole.mid(lineTwo, 12));
    rig.log->setSelection(3, 9);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(start, 3);
    QCOMPARE(end, 9);
    // The selection runs from 3 to 9, so the caret stands at its second end.
    QCOMPARE(text->cursorPosition(), 9);
    const QRect r = text->characterRect(lineTwo);
    QVERIFY(r.isValid());
    // Both calls work in screen coordinates, so the rectangle from one can be handed to the other,
    // and the trip from offset to point and back must end at the same character.
    QCOMPARE(text->offsetAtPoint(r.center()), lineTwo);
    // Typing through the interface is not offered.
    QVERIFY(!access->editableTextInterface());
}

void EventLog::oldLinesOutOfMemoryWorkAsNewOnes_data() {
    QTest::addColumn<bool>("journal");
    QTest::newRow("read back from the journal") << true;
    QTest::newRow("compressed, without a journal") << false;
}

// More lines than the log keeps as they are: the oldest are read back from the journal or
// decompressed, and a person sees no difference. Each line is checked against its message,
// never against what the view itself gives elsewhere.
void EventLog::oldLinesOutOfMemoryWorkAsNewOnes() {
    QFETCH(bool, journal);
    constexpr int kLines = 60000;  // about 12 MB of text
    const auto message = [](int i) { return QStringLiteral("reading %1 ").arg(i) + kStatus; };
    const auto verifyLines = [&](const QStringList& lines, int firstMessage) {
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(QStringLiteral(" : ") + message(firstMessage + i)),
                     qPrintable(lines[i]));
    };
    guitest::PrivateRuntimeDir runtime;
    QTemporaryDir dir;
    ModalAnswerer answerer;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Started before the first message is logged, so that every old line is in the file when it
    // has to be read back.
    if (journal) form.startJournal(dir.filePath(QStringLiteral("journal")));
    auto* log = guitest::find<logview::LogView>(form, "RichEditDebug");
    for (int i = 0; i < kLines; ++i) form.AddLog(message(i));
    QCOMPARE(log->readsFile(), journal);
    // Makes sure the test reaches what it is about: less than half of the text is still held as it
    // was logged, so the early lines used below must come from the journal or be decompressed.
    QVERIFY(log->lines().hotBytes() < log->lines().bytes() / 2);
    QScrollBar* bar = log->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > kLines / 2);  // laid out on a later turn
    QCOMPARE(bar->value(), bar->maximum());

    // To the first line with the bar, back to the end, and there again with the keys.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    // Grabbing paints the viewport at once, so the old lines have to be fetched and drawn here and
    // not at some later repaint.
    log->viewport()->grab();
    QCOMPARE(log->firstVisibleLine(), 0);
    QCOMPARE(log->line(0), QString::fromUtf8(program::kBanner));
    QVERIFY(log->characterRect(0).isValid());
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    log->setFocus();
    QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
    log->viewport()->grab();
    QCOMPARE(log->firstVisibleLine(), 0);
    // Down a few rows with the wheel, into old lines: the line under the mouse is right.
    QWheelEvent wheel(QPointF(50, 50), log->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120 * 4), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(log->viewport(), &wheel);
    QVERIFY(log->firstVisibleLine() > 0);
    const qint64 under = log->offsetAt(QPoint(50, 5));
    const qsizetype shownLine = log->lines().lineAt(under);
    QCOMPARE(shownLine, log->firstVisibleLine());
    verifyLines({log->line(shownLine)}, int(shownLine) - 1);

    // A selection from an old line to the newest, by click and shift+ctrl+end, copied.
    bar->setValue(0);
    const qint64 from = log->lines().lineStart(3) + 10;
    QVERIFY(log->characterRect(from).isValid());
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->characterRect(from).center());
    QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(log->anchor(), from);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(copied.size(), kLines - 2);
    QCOMPARE(copied[0], log->line(3).mid(10));
    verifyLines(copied.mid(1), 3);

    // Saved whole, the banner first.
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    answerer.onDialog = [&](QDialog* dialog) {
        qobject_cast<QFileDialog*>(dialog)->selectFile(path);
        dialog->accept();
    };
    QSignalSpy finished(log, &logview::LogView::saveFinished);
    triggerFromMenu(log, "LogSaveAs");
    QTRY_COMPARE(answerer.dialogsSeen, 1);
    // The save runs beside the log: a line logged meanwhile is not in it.
    form.AddLog(QStringLiteral("while saving"));
    QVERIFY(finished.size() == 1 || finished.wait());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QStringList savedLines = QString::fromUtf8(saved.readAll()).split(QLatin1Char('\n'));
    // The file ends with a line break, so splitting leaves an empty text at the end. It is taken
    // off first, or the count below would be one too high.
    QCOMPARE(savedLines.takeLast(), QString());
    // The banner and the kLines messages, 60001 in all. The line logged during the save would make
    // it 60002.
    QCOMPARE(savedLines.size(), kLines + 1);
    QCOMPARE(savedLines.takeFirst(), QString::fromUtf8(program::kBanner));
    verifyLines(savedLines, 0);

    // A screen reader reads an old line as it is.
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(log)->textInterface();
    int start = -1, end = -1;
    const int oldLine = int(log->lines().lineStart(1000));
    verifyLines(
        {text->textAtOffset(oldLine + 5, QAccessible::LineBoundary, &start, &end).trimmed()}, 999);
    // The start must be the true offset within the whole log, although the line itself is no
    // longer held as it was logged.
    QCOMPARE(start, oldLine);

    // Narrower, an old line wraps again and still reads the same.
    log->verticalScrollBar()->setValue(2);
    log->resize(log->width() / 3, log->height());
    QCoreApplication::processEvents();
    const qint64 first = log->lines().lineStart(2), last = first + log->lines().lineLength(2) - 1;
    // The last character lies lower than the first, so the line takes more than one row at the new
    // width.
    QVERIFY(log->characterRect(last).top() > log->characterRect(first).top());
    QVERIFY(answerer.boxes.isEmpty());
}

QTEST_MAIN(EventLog)
#include "tst_event_log.moc"
