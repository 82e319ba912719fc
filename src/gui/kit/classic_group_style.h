// The classic style for the window's group boxes: the title on the frame's top line, so that
// the controls keep their places inside the frame. One difference: the title's place is as
// tall as the line its text makes. Qt measures it by the box's first font alone; a Chinese
// title is drawn in the fallback face, whose taller line, centred in the shorter place, would
// lose its top to the box's edge. A title in the first font alone is placed as before.
#pragma once

#include <QProxyStyle>

namespace kit {

class ClassicGroupStyle : public QProxyStyle {
  public:
    ClassicGroupStyle();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
};

// The height of the line that `text` makes in `font`, fallback faces included: the font's
// own height for a text in its first face.
int lineHeight(const QString& text, const QFont& font);

}  // namespace kit
