// An edit box whose length limit holds for typing only: text put in by the program is
// shown whole (a read-back address can have five digits where the user may type three).
#pragma once

#include <QLineEdit>

namespace kit {

class LimitedEdit : public QLineEdit {
    Q_OBJECT
  public:
    LimitedEdit(int typingLimit, QWidget* parent = nullptr)
        : QLineEdit(parent), limit_(typingLimit) {
        connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
            previous_ = current_;
            current_ = text;
        });
        connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (text.size() > limit_ && text.size() > previous_.size()) {
                const int cursor = cursorPosition() - int(text.size() - previous_.size());
                setText(previous_);
                setCursorPosition(cursor);
            }
        });
    }
    int typingLimit() const { return limit_; }

  private:
    int limit_;
    QString previous_;
    QString current_;
};

}  // namespace kit
