// How the event log holds up over a long run: the time AddLog takes per line, batch by
// batch, as the log grows. A line-based view keeps this flat; a rich-text document
// would slow down as it grows.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstdlib>

#include "gui/main_form.h"

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long total = argc > 1 ? std::atol(argv[1]) : 300000;
    const long batch = total / 10;
    TForm1 form;
    form.show();
    std::printf("%12s %16s\n", "lines", "us per line");
    QElapsedTimer clock;
    for (long done = 0; done < total; done += batch) {
        clock.start();
        for (long i = 0; i < batch; ++i)
            form.AddLog(QStringLiteral("Optocoupler[1]Open,Optocoupler[2]Close,Optocoupler[3]Open,"
                                       "Optocoupler[4]Close,Optocoupler[5]Close,Optocoupler[6]"
                                       "Close,Optocoupler[7]Close,Optocoupler[8]Close,"));
        QCoreApplication::processEvents();  // let the view lay out and paint what it shows
        std::printf("%12ld %16.2f\n", done + batch, double(clock.nsecsElapsed()) / 1000.0 / batch);
    }
    return 0;
}
