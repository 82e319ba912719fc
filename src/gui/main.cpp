// Start-up: the command line, then the main window, centred; closing it ends the program.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "core/conversion_error.h"
#include "eventlog/journal.h"
#include "gui/app_setup.h"
#include "gui/font_warmup.h"
#include "gui/kit/desktop_shade.h"
#include "gui/kit/message_boxes.h"
#include "gui/main_form.h"
#include "gui/program_info.h"
#include "l10n/languages.h"

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QCoreApplication::translate(
        "main",
        "Tests an eight-channel relay board that is a Modbus RTU slave on a serial line:\n"
        "switch its relays, read its inputs, change its address and send typed frames."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("no-journal"),
        QCoreApplication::translate("main",
                                    "Keep no journal file of the event log. By default every line "
                                    "the log shows is also written to %1, one file per run.")
            .arg(eventlog::Journal::defaultFolder())));
    // Qt's own options, which QApplication takes for itself: known here so that they pass,
    // and so that the command line is judged before a display is needed.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const char* const valued[] = {
        "platform",        "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
        "display",         "geometry",           "title",         "name",
        "style",           "stylesheet",         "qmljsdebugger"};
    const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    for (const char* name : valued) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The options are wrong: one line that says why, then the usage; the exit status is 2.
int refuse(const QCommandLineParser& parser) {
    const QString problem = parser.errorText().isEmpty()
                                ? QCoreApplication::translate("main", "Unexpected argument '%1'.")
                                      .arg(parser.positionalArguments().constFirst())
                                : parser.errorText();
    std::fprintf(stderr, "%s: %s\n%s", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(problem), qPrintable(parser.helpText()));
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    const bool understood = parser.parse(arguments) && parser.positionalArguments().isEmpty();
    if (!understood || parser.isSet(QStringLiteral("help")) ||
        parser.isSet(QStringLiteral("help-all")) || parser.isSet(QStringLiteral("version"))) {
        // Answered without a display: a console application is enough. Told again once the
        // user's language is installed, so that the help and the refusal speak it.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationVersion(QString::fromLatin1(program::kVersion));
        const l10n::Translations language;
        QCommandLineParser told;
        describe(told);
        told.parse(arguments);
        if (!understood) return refuse(told);
        if (told.isSet(QStringLiteral("version"))) told.showVersion();
        told.showHelp(0);
    }

    FontWarmUp fontWarmUp;
    kit::ApplicationArguments appArguments(argc, argv);
    QApplication app(appArguments.argc(), appArguments.argv());
    const l10n::Translations language;
    setUpApplication();
    try {
        TForm1 form;
        QObject::connect(&form, &TForm1::closed, &app, &QCoreApplication::quit);
        if (!parser.isSet(QStringLiteral("no-journal")))
            form.startJournal(eventlog::Journal::defaultFolder());
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        kit::showError(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
