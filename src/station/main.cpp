// Start-up: the options (the command line over a station file or what was kept), then the
// station's window; closing it ends the program once every run has stopped.
#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "gui/kit/desktop_shade.h"
#include "l10n/languages.h"
#include "station/settings.h"
#include "station/station_window.h"

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QSettings kept(station::keptSettingsFile(), QSettings::IniFormat);
    const station::CommandLine line = station::parseCommandLine(arguments, kept);
    if (line.action != station::CommandLine::Action::Run) {
        // Answered without a display, in the user's language: read again once that is
        // installed, so that the help and the refusal speak it.
        QCoreApplication app(argc, argv);
        const l10n::Translations language;
        const station::CommandLine told = station::parseCommandLine(arguments, kept);
        switch (told.action) {
            case station::CommandLine::Action::Help:
                std::fputs(qPrintable(station::helpText()), stdout);
                return 0;
            case station::CommandLine::Action::Version:
                std::printf("relay-board-station %s\n", qPrintable(station::programVersion()));
                return 0;
            default:
                std::fprintf(stderr, "relay-board-station: %s\n%s\n", qPrintable(told.error),
                             qPrintable(QCoreApplication::translate(
                                 "station", "Try 'relay-board-station --help'.")));
                return 2;
        }
    }
    kit::ApplicationArguments appArguments(argc, argv);
    QApplication app(appArguments.argc(), appArguments.argv());
    // A dark desktop gets the windows' dark palette, as the window beside it does.
    kit::applyShade(kit::desktopShade());
    const l10n::Translations language;
    QApplication::setApplicationName(QStringLiteral("relay-board-station"));
    QApplication::setApplicationVersion(station::programVersion());
    station::StationWindow window(line.settings);
    // The station's screen is the operator's: the window fills it.
    window.showMaximized();
    return app.exec();
}
