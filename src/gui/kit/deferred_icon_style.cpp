/*
 * Hands out, for the two extension buttons, an icon whose engine holds just the style and which
 * icon to ask for. The first call that needs the picture fetches it from that style and keeps it
 * for later calls. Other icons come straight from the base style.
 */
#include "gui/kit/deferred_icon_style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>

namespace kit {

namespace {

// Asks the style for the real icon the first time anybody needs to know anything of it.
class DeferredIconEngine : public QIconEngine {
  public:
    DeferredIconEngine(const QStyle* style, QStyle::StandardPixmap which)
        : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return real().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return real().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return real().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return real().availableSizes(mode, state);
    }
    bool isNull() override { return real().isNull(); }
    QString key() const override { return QStringLiteral("kit::DeferredIconEngine"); }
    // A copy made before the first fetch does its own later; one made after it carries the icon
    // already read.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

  private:
    const QIcon& real() {
        // A style that has gone (the application changed its style) leaves an empty icon.
        if (!read_) {
            // Set whatever the outcome, so an empty icon is kept and not asked for again.
            read_ = true;
            if (style_) icon_ = style_->standardIcon(which_);
        }
        return icon_;
    }

    QPointer<const QStyle> style_;
    QStyle::StandardPixmap which_;
    bool read_ = false;
    QIcon icon_;
};

}  // namespace

QIcon DeferredIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                      const QWidget* widget) const {
    // The engine gets the base style, since this one would answer it with another deferred icon,
    // without end. The option and widget are not passed on, as they may be gone by the time of the
    // fetch.
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
        return QIcon(new DeferredIconEngine(baseStyle(), icon));
    return QProxyStyle::standardIcon(icon, option, widget);
}

}  // namespace kit
