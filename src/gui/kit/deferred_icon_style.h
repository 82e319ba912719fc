// The application's style with one difference: the icon of a tool strip's or menu bar's
// extension button ("more items") is read when it is first drawn, not when the button is
// made. Every menu bar makes that button, and reading its picture loads every image-format
// plugin Qt has, a tenth of the work before the main window first shows; the button itself
// only appears when the menus do not fit.
#pragma once

#include <QProxyStyle>

namespace kit {

class DeferredIconStyle : public QProxyStyle {
  public:
    // Follows the style the application would have chosen (the desktop's or -style).
    DeferredIconStyle() = default;
    // Over `base`, which it takes over; null gives the default above.
    explicit DeferredIconStyle(QStyle* base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace kit
