// The program's fonts. The Windows names come first where they exist, the English name
// after the Chinese one, which only a Chinese Windows knows; elsewhere
// fontconfig would quietly turn an unknown name into its default font, so the nearest
// installed families are named instead.
#pragma once

#include <QFont>
#include <QFontDatabase>

#include "gui/font_warmup.h"

namespace fonts {

inline QFont make(const QStringList& families, int pixelSize, bool bold = false) {
    FontWarmUp::awaitConfiguration();
    QFont font;
#ifdef Q_OS_WIN
    font.setFamilies(families);
#else
    // Only the families installed here. For a name it does not have, Qt has fontconfig sort
    // every installed font to find a stand-in, even when a later family of the list would
    // do; and a list of one leaves that sort until a character is missing.
    static const QStringList installed = QFontDatabase::families();
    QStringList present;
    for (const QString& family : families)
        if (installed.contains(family, Qt::CaseInsensitive)) present << family;
    font.setFamilies(present.isEmpty() ? families : present);
#endif
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Character by character, as the Windows program's controls and rich-edit log draw their
    // text: no kerning or ligatures. OpenType shaping stays for the scripts that need it;
    // the window's own text then needs no shaping tables read before it first shows.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Windows and controls: "MS Sans Serif", 11 pixels.
inline QFont ui() {
#ifdef Q_OS_WIN
    // Wine has neither sans serif by those names: the Linux face where the host lends it
    // (the captions were laid out in it; in Tahoma a colon slips under the box beside it),
    // else Tahoma. The Chinese colons come from a Simplified Chinese face, as on Linux.
    return make({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                 QStringLiteral("Liberation Sans"), QStringLiteral("Tahoma"),
                 QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")},
                11);
#else
    return make({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                 QStringLiteral("Noto Sans CJK SC")},
                11);
#endif
}

// The event log: "微软雅黑", 12 pixels.
inline QFont log() {
#ifdef Q_OS_WIN
    // Without YaHei (Wine), the Linux face where the host lends it: Tahoma there cuts the
    // brackets of every input status line short.
    return make({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                 QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Tahoma")},
                12);
#else
    return make({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")}, 12);
#endif
}

// The About dialog's texts: "宋体".
inline QFont chinese(int pixelSize, bool bold = false) {
#ifdef Q_OS_WIN
    return make({QStringLiteral("宋体"), QStringLiteral("SimSun")}, pixelSize, bold);
#else
    return make({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")},
                pixelSize, bold);
#endif
}

}  // namespace fonts
