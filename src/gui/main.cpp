// Start-up: the command line, then the main window, centred; closing it ends the program.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "core/conversion_error.h"
#include "gui/kit/message_boxes.h"
#include "gui/main_form.h"
#include "gui/program_info.h"

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Tests an eight-channel relay board that is a Modbus RTU slave on a serial line:\n"
        "switch its relays, read its inputs, change its address and send typed frames."));
    parser.addHelpOption();
    parser.addVersionOption();
}

// --help and --version are answered without a display: a console application is enough.
bool onlyAsksForText(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "--help-all" ||
            arg == "-v" || arg == "--version")
            return true;
    }
    return false;
}

// The options are wrong: one line that says why, then the usage; the exit status is 2.
int refuse(const QCommandLineParser& parser) {
    const QString problem = parser.errorText().isEmpty()
                                ? QStringLiteral("Unexpected argument '%1'.")
                                      .arg(parser.positionalArguments().constFirst())
                                : parser.errorText();
    std::fprintf(stderr, "%s: %s\n%s", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(problem), qPrintable(parser.helpText()));
    return 2;
}

bool parse(QCommandLineParser& parser) {
    describe(parser);
    return parser.parse(QCoreApplication::arguments()) && parser.positionalArguments().isEmpty();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (onlyAsksForText(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationVersion(QString::fromLatin1(program::kVersion));
        QCommandLineParser parser;
        if (!parse(parser)) return refuse(parser);
        if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
        parser.showHelp(0);
    }

    // QApplication takes away the options it knows itself (-platform, -style, ...) first.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(program::kVersion));
    // The desktop ties the window to its menu entry and icon through this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(program::kDesktopFileName));
    QCommandLineParser parser;
    if (!parse(parser)) return refuse(parser);

    try {
        TForm1 form;
        QObject::connect(&form, &TForm1::closed, &app, &QCoreApplication::quit);
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        kit::showError(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
