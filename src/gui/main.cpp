// Start-up: the main window, centred; closing it ends the program.
#include <QApplication>

#include "core/conversion_error.h"
#include "gui/kit/message_boxes.h"
#include "gui/main_form.h"
#include "gui/program_info.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(program::kVersion));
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
