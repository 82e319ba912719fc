// Whether the captions of a window fit their controls, as the font measures them at the
// screen's density: the checks the screen-scale and the language suites share.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <algorithm>

#include "gui/kit/classic_group_style.h"

namespace guitest {

inline QString describe(const QWidget* w) {
    return QStringLiteral("%1 \"%2\" in %3")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             w->window()->windowTitle());
}

// Whether each caption's text, as the font measures it at this density, fits inside its
// control; the failures, one line each.
inline QStringList captionsThatDoNotFit(QWidget* window) {
    QStringList problems;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        const QFontMetrics fm = w->fontMetrics();
        QString text;
        int room = 0, height = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty()) continue;
            if (label->wordWrap()) {
                // Wrapped: the lines it takes at its width must fit its height.
                const QRect need =
                    fm.boundingRect(label->contentsRect(), Qt::TextWordWrap, label->text());
                if (need.height() > label->contentsRect().height())
                    problems << QStringLiteral("%1: \"%2\" wraps to %3 high in %4")
                                    .arg(describe(w), label->text())
                                    .arg(need.height())
                                    .arg(label->contentsRect().height());
                continue;
            }
            text = label->text();
            room = label->contentsRect().width();
            height = label->contentsRect().height();
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            text = box->text();
            room = box->width();
            height = box->height();
            if (box->sizeHint().width() > room)
                problems << QStringLiteral("%1: needs %2 wide, has %3")
                                .arg(describe(w))
                                .arg(box->sizeHint().width())
                                .arg(room);
            room += fm.horizontalAdvance(text);  // the indicator's part is checked above
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            text = button->text();
            room = button->width() - 4;  // the frame
            height = button->height();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            room = group->width();
            height = group->height();
            // The title's line, fallback faces included (a Chinese title is taller than the
            // first font says), inside the place the style gives it.
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect place = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            const int line = kit::lineHeight(text, group->font());
            if (!text.isEmpty() && (place.top() < 0 || line > place.height()))
                problems << QStringLiteral("%1: its title's line is %2 high, its place %3 from %4")
                                .arg(describe(w))
                                .arg(line)
                                .arg(place.height())
                                .arg(place.top());
        } else {
            continue;
        }
        text.remove(QLatin1Char('&'));
        const int needed = fm.horizontalAdvance(text);
        if (needed > room || fm.height() > height)
            problems << QStringLiteral("%1: \"%6\" is %2 x %3 in %4 x %5")
                            .arg(describe(w))
                            .arg(needed)
                            .arg(fm.height())
                            .arg(room)
                            .arg(height)
                            .arg(text);
    }
    return problems;
}

// Where a caption's ink lies, in its parent's coordinates: left-aligned text as the labels
// and check boxes of these windows draw it.
inline QRect captionInk(const QWidget* w, QString text, int textLeft) {
    // A mnemonic's '&' is drawn as the underline of the letter after it, taking no room.
    text.remove(QLatin1Char('&'));
    const QRect ink = w->fontMetrics().tightBoundingRect(text);
    return QRect(w->x() + textLeft + ink.left(), w->y(), ink.width(), w->height());
}

// Captions whose ink another control covers: a control created after a label lies above
// it, so a caption grown wider at this density would disappear under it.
inline QStringList captionsUnderOtherControls(QWidget* window) {
    QStringList problems;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !w->parentWidget()) continue;
        QRect ink;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->alignment() & ~(Qt::AlignLeft | Qt::AlignVCenter))
                continue;
            ink = captionInk(label, label->text(), label->contentsRect().left());
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect contents =
                box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            ink = captionInk(box, box->text(), contents.left());
        } else {
            continue;
        }
        for (QWidget* other :
             w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == w || !other->isVisibleTo(window) || qobject_cast<QLabel*>(other)) continue;
            if (other->geometry().intersects(ink))
                problems << QStringLiteral(
                                "%1: its caption, inked up to x %3, runs under %2 from x %4")
                                .arg(describe(w), describe(other))
                                .arg(ink.right())
                                .arg(other->x());
        }
    }
    return problems;
}

// The items of a combo box of fixed items that are wider than the box's text field, or than
// the same item in English (`english`, in the items' order) where that is wider already: the
// box's fixed size cuts the English item too, and a translation must not make it worse.
inline QStringList itemsThatDoNotFit(QComboBox* box, const QStringList& english = {}) {
    QStringList problems;
    QStyleOptionComboBox option;
    option.initFrom(box);
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    for (int i = 0; i < box->count(); ++i) {
        const int needed = box->fontMetrics().horizontalAdvance(box->itemText(i));
        const int room =
            std::max(field.width(), box->fontMetrics().horizontalAdvance(english.value(i)));
        if (needed > room)
            problems << QStringLiteral("%1: item \"%2\" is %3 wide in %4")
                            .arg(describe(box), box->itemText(i))
                            .arg(needed)
                            .arg(room);
    }
    return problems;
}

}  // namespace guitest
