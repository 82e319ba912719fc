// The error a number or byte typed wrongly raises. It ends the running command and is
// shown to the user by the handler guard (gui/kit); it never crosses Qt's signal code.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <stdexcept>

namespace core {

class ConversionError : public std::runtime_error {
  public:
    // The message as the user will read it, without the closing full stop.
    explicit ConversionError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}

    // The error for a text that is not integer text.
    static ConversionError notAnInteger(const QString& text) {
        return ConversionError(
            QCoreApplication::translate("core", "'%1' is not a valid integer value").arg(text));
    }

    const QString& message() const { return message_; }

  private:
    QString message_;
};

}  // namespace core
