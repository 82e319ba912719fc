// Start-up: the options (the command line over a station file or what was kept), then the
// station's window; closing it ends the program once every run has stopped.
#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "station/settings.h"
#include "station/station_window.h"

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QSettings kept(station::keptSettingsFile(), QSettings::IniFormat);
    const station::CommandLine line = station::parseCommandLine(arguments, kept);
    // Answered without a display.
    switch (line.action) {
        case station::CommandLine::Action::Help:
            std::fputs(qPrintable(station::helpText()), stdout);
            return 0;
        case station::CommandLine::Action::Version:
            std::printf("relay-board-station %s\n", qPrintable(station::programVersion()));
            return 0;
        case station::CommandLine::Action::Error:
            std::fprintf(stderr, "relay-board-station: %s\n%s\n", qPrintable(line.error),
                         qPrintable(QCoreApplication::translate(
                             "station", "Try 'relay-board-station --help'.")));
            return 2;
        case station::CommandLine::Action::Run:
            break;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("relay-board-station"));
    QApplication::setApplicationVersion(station::programVersion());
    station::StationWindow window(line.settings);
    window.show();
    return app.exec();
}
