#include "gui/kit/classic_group_style.h"

#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QTextLayout>
#include <cmath>

namespace kit {

ClassicGroupStyle::ClassicGroupStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

QRect ClassicGroupStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                        SubControl part, const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    if (control != CC_GroupBox || part != SC_GroupBoxLabel) return rect;
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (!box || box->text.isEmpty()) return rect;
    const QFont font = widget ? widget->font() : QFont();
    const int needed = lineHeight(box->text, font);
    if (needed > rect.height()) rect.setHeight(needed);
    return rect;
}

namespace {

qreal lineOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.height() : 0;
}

}  // namespace

int lineHeight(const QString& text, const QFont& font) {
    QString shown = text;
    shown.remove(QLatin1Char('&'));
    // Measured against a line of the first font alone, which QFontMetrics::height() gives as
    // Qt rounds it: a title in that font needs exactly that, whatever the layout's fractions.
    const qreal beyond = lineOf(shown, font) - lineOf(QStringLiteral("M"), font);
    return QFontMetrics(font).height() + (beyond > 0 ? int(std::ceil(beyond)) : 0);
}

}  // namespace kit
