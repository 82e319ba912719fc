// A check box whose click handler can be detached. A click by the user inverts the tick
// and then runs the handler, if one is attached; code that changes the tick through
// setTick runs it too. Relay switching relies on both: it detaches the handler before
// it sets a tick itself.
#pragma once

#include <QCheckBox>
#include <functional>

namespace kit {

class CheckBox : public QCheckBox {
    Q_OBJECT
  public:
    using Handler = std::function<void(QObject* sender)>;

    explicit CheckBox(const QString& caption, QWidget* parent = nullptr);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    void setOnClick(Handler handler) { onClick_ = std::move(handler); }
    void detachOnClick() { onClick_ = nullptr; }
    bool hasOnClick() const { return bool(onClick_); }

    bool tick() const { return isChecked(); }
    void setTick(bool on);

  private:
    void runHandler();

    int tag_ = 0;
    Handler onClick_;
};

}  // namespace kit
