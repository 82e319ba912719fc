// One start-up for start_bench: builds the window, shows it and ends as soon as it has
// painted once, printing its peak resident memory. Built twice: as the program's main
// window (START_MAIN_WINDOW, as the program's own main() does) and as a bare QMainWindow.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <string>

#include "bench_rows.h"

#ifdef START_MAIN_WINDOW
#include "gui/app_setup.h"
#include "gui/font_warmup.h"
#include "gui/main_form.h"
#endif

namespace {

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The children paint in the same pass, before the loop runs again.
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::puts(
            "Usage: start_main_window | start_bare_window\n"
            "Shows the window, ends after its first paint and prints PEAK_KIB <n>.\n"
            "Run by start_bench.");
        return 0;
    }
#ifdef START_MAIN_WINDOW
    FontWarmUp fontWarmUp;
#endif
    QApplication app(argc, argv);
    FirstPaint firstPaint;
#ifdef START_MAIN_WINDOW
    setUpApplication();
    TForm1 window;
#else
    QMainWindow window;
    window.resize(1008, 710);
#endif
    window.installEventFilter(&firstPaint);
    window.show();
    app.exec();
    std::printf("PEAK_KIB %lld\n", bench::peakResidentBytes() / 1024);
    return 0;
}
