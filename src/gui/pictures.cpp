#include "gui/pictures.h"

#include <QFont>
#include <QGuiApplication>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <map>

#include "gui/fonts.h"
#include "gui/kit/desktop_shade.h"

namespace pictures {

namespace {

// A transparent picture of w x h device-independent pixels with as many device pixels as
// the densest screen shows, so that painting in w x h coordinates comes out sharp there
// instead of being blown up from a small bitmap.
QPixmap canvas(int w, int h) {
    const qreal scale = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(qCeil(w * scale), qCeil(h * scale));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The switch blade and its contacts stand on the window itself, not on a body of their
// own colour: dark on a light window, light on a dark one, or they would vanish there.
QColor bladeColour() {
    return kit::isDark(QGuiApplication::palette()) ? QColor(0xd0, 0xd0, 0xd0)
                                                   : QColor(0x30, 0x30, 0x30);
}

// A relay drawn as a coil body with a switch blade above it, open or closed.
QPixmap relay(bool closed) {
    QPixmap pixmap = canvas(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = closed ? QColor(0x2e, 0x9d, 0x3a) : QColor(0xb8, 0x3b, 0x2e);
    p.setPen(QPen(body.darker(140), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(4, 16, 24, 13), 3, 3);
    p.setPen(QPen(Qt::white, 1.6));
    for (int i = 0; i < 4; ++i) p.drawArc(QRectF(7 + 5 * i, 19, 5, 7), 0, 180 * 16);
    const QColor blade = bladeColour();
    p.setPen(QPen(blade, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 11), QPointF(11, 11));
    p.drawLine(QPointF(21, 11), QPointF(26, 11));
    if (closed)
        p.drawLine(QPointF(11, 11), QPointF(21, 11));
    else
        p.drawLine(QPointF(11, 11), QPointF(20, 3));
    p.setBrush(blade);
    p.drawEllipse(QPointF(11, 11), 1.6, 1.6);
    p.drawEllipse(QPointF(21, 11), 1.6, 1.6);
    return pixmap;
}

}  // namespace

QPixmap allRelaysOn() { return relay(true); }
QPixmap allRelaysOff() { return relay(false); }

QPixmap smartTest() {
    QPixmap pixmap = canvas(38, 38);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Eight lamps lighting up in turn: the walk of the intelligence test.
    for (int i = 0; i < 8; ++i) {
        const int col = i % 4, row = i / 4;
        const QRectF lamp(3 + col * 8.5, 7 + row * 12, 7, 7);
        const bool lit = i < 5;
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        p.setBrush(lit ? QColor(0xff, 0xc8, 0x20) : QColor(0xd8, 0xd8, 0xd8));
        p.drawEllipse(lamp);
    }
    p.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 32), QPointF(34, 32));
    p.drawLine(QPointF(34, 32), QPointF(29, 28));
    p.drawLine(QPointF(34, 32), QPointF(29, 36));
    return pixmap;
}

QPixmap exitProgram() {
    QPixmap pixmap = canvas(48, 48);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x3a, 0x1a), 2));
    p.setBrush(QColor(0xc8, 0x8a, 0x4a));
    p.drawRect(QRectF(8, 6, 20, 36));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawEllipse(QPointF(24, 25), 1.8, 1.8);
    p.setPen(QPen(QColor(0xc0, 0x20, 0x20), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(24, 24), QPointF(42, 24));
    p.drawLine(QPointF(42, 24), QPointF(35, 17));
    p.drawLine(QPointF(42, 24), QPointF(35, 31));
    return pixmap;
}

QPixmap about() {
    QPixmap pixmap = canvas(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1a, 0x4f, 0x9c), 1.5));
    p.setBrush(QColor(0x3a, 0x7b, 0xd5));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 9.5), 2.4, 2.4);
    p.drawRoundedRect(QRectF(13.8, 13.5, 4.4, 12), 1.5, 1.5);
    return pixmap;
}

namespace {

QImage logoBannerImage(qreal scale) {
    QImage image(qCeil(240 * scale), qCeil(48 * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);  // the sky leaves a part of the last column at some scales
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 240, 0);
    sky.setColorAt(0, QColor(0x12, 0x3f, 0x7a));
    sky.setColorAt(1, QColor(0x2f, 0x86, 0xc8));
    p.fillRect(QRectF(0, 0, 240, 48), sky);
    p.setPen(QPen(QColor(0xff, 0xc8, 0x20), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath bolt;
    bolt.moveTo(22, 6);
    bolt.lineTo(12, 26);
    bolt.lineTo(22, 26);
    bolt.lineTo(16, 42);
    p.drawPath(bolt);
    // The window's own family: the desktop's default would be one more face to load
    // before the window first shows. The small line first: its face and fallback list are
    // the window's own, which the window waits for while this is drawn.
    QFont font = fonts::ui();
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(38, 28, 200, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Relay board control"));
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(36, 2, 200, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZEMORA"));
    return image;
}

}  // namespace

std::future<QImage> logoBanner() {
    const qreal scale = qApp ? qApp->devicePixelRatio() : 1.0;
#ifdef RELAY_HAVE_FONTCONFIG
    // Qt lays out text off the GUI thread here. The logo's text is the first the window
    // draws: on a thread of its own it fills the font database and sorts the window font's
    // fallbacks (both shared by every thread) while the window builds its controls.
    return std::async(std::launch::async, logoBannerImage, scale);
#else
    return std::async(std::launch::deferred, logoBannerImage, scale);
#endif
}

void paintApplicationIcon(QPainter& p, qreal size) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 120.0, size / 120.0);
    p.setPen(QPen(QColor(0x12, 0x3f, 0x7a), 3));
    p.setBrush(QColor(0x2f, 0x86, 0xc8));
    p.drawRoundedRect(QRectF(8, 8, 104, 104), 18, 18);
    p.setPen(QPen(QColor(0xff, 0xc8, 0x20), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath bolt;
    bolt.moveTo(68, 20);
    bolt.lineTo(42, 62);
    bolt.lineTo(66, 62);
    bolt.lineTo(50, 100);
    p.drawPath(bolt);
    p.restore();
}

QPixmap aboutLogo() {
    QPixmap pixmap = canvas(120, 120);
    QPainter p(&pixmap);
    paintApplicationIcon(p, 120);
    return pixmap;
}

QImage applicationIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintApplicationIcon(p, size);
    return image;
}

namespace {

// The window icon, each size drawn for itself when it is first asked for. A desktop that
// shows window icons asks for the sizes it wants as the window appears; one that takes
// the icon from the installed files (Wayland) never asks, and then nothing is drawn at
// start.
class ApplicationIconEngine : public QIconEngine {
  public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::max(1, std::min(size.width(), size.height()));
        auto drawn = drawn_.find(side);
        if (drawn == drawn_.end())
            drawn = drawn_.emplace(side, QPixmap::fromImage(applicationIconImage(side))).first;
        return drawn->second;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : kIconSizes) sizes << QSize(size, size);
        return sizes;
    }

    QIconEngine* clone() const override { return new ApplicationIconEngine(*this); }

  private:
    std::map<int, QPixmap> drawn_;
};

}  // namespace

QIcon applicationIcon() { return QIcon(new ApplicationIconEngine); }

}  // namespace pictures
