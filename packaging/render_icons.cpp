// Writes the program's icon as the desktop installs it: one PNG per hicolor size and the
// scalable SVG, all painted by the same code as the window icon.
//   render-icons OUTDIR ICON-NAME
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <cstdio>

#include "gui/pictures.h"

// Works in two stages: it paints one PNG per size, then produces the SVG, which is written by the
// generator, read back, and written again with its size attributes changed. Directories are
// created as they are needed. The first failure ends the run with 1 and leaves the files already
// written in place; wrong arguments end it with 2.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 || args[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr,
                     "usage: render-icons OUTDIR ICON-NAME\n"
                     "Writes OUTDIR/hicolor/<size>/apps/ICON-NAME.png for every installed "
                     "size and OUTDIR/hicolor/scalable/apps/ICON-NAME.svg.\n");
        return args.size() == 2 && (args[1] == "--help" || args[1] == "-h") ? 0 : 2;
    }
    const QDir out(args[1]);
    const QString name = args[2];

    for (int size : pictures::kIconSizes) {
        // Both %1 markers take the same number, so a size of 48 gives hicolor/48x48/apps.
        const QString dir = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        const QString file = out.filePath(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!out.mkpath(dir) || !pictures::applicationIconImage(size).save(file)) {
            std::fprintf(stderr, "render-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }

    const QString dir = QStringLiteral("hicolor/scalable/apps");
    const QString file = out.filePath(dir + QLatin1Char('/') + name + QStringLiteral(".svg"));
    if (!out.mkpath(dir)) {
        std::fprintf(stderr, "render-icons: cannot write %s\n", qPrintable(file));
        return 1;
    }
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(128, 128));
    svg.setViewBox(QRect(0, 0, 128, 128));
    svg.setTitle(name);
    {
        QPainter painter(&svg);
        // The braces matter: the painter's destructor ends the painting and completes the file,
        // which must happen before the file is opened again below.
        pictures::paintApplicationIcon(painter, 128);
    }
    // The generator gives the size in millimetres; icon themes measure in pixels.
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "render-icons: cannot write %s\n", qPrintable(file));
        return 1;
    }
    QString text = QString::fromUtf8(written.readAll());
    written.close();
    // Turns a tag such as width="45.16mm" height="45.16mm" into plain 128 by 128, matching the
    // view box. A tag in another form would pass through unchanged.
    text.replace(
        QRegularExpression(QStringLiteral("<svg width=\"[0-9.]+mm\" height=\"[0-9.]+mm\"")),
        QStringLiteral("<svg width=\"128\" height=\"128\""));
    if (!written.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        written.write(text.toUtf8()) != text.toUtf8().size()) {
        std::fprintf(stderr, "render-icons: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
