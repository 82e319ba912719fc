// The raw frame console: any typed request goes out as it is, the reply's first bytes
// come back.
#include <QComboBox>
#include <QLineEdit>
#include <vector>

#include "core/hex_bytes.h"
#include "gui/main_form.h"

namespace {
constexpr int kShownReplyBytes = 11;
}

void TForm1::ButtonSendClick() {
    if (!boardLink_) return;
    const QByteArray request = core::parseHexBytes(ComboBoxSend->currentText());
    // Passed on as typed, whatever its length: the library's refusal is what gets logged.
    if (!boardLink_->run(&boardlink::BoardLink::sendRaw,
                         std::vector<std::uint8_t>(request.begin(), request.end())))
        AddLog(QStringLiteral("modbus_send_raw_request"));
    AddLog(QStringLiteral("Query Message => ") + ComboBoxSend->currentText());

    std::vector<std::uint8_t> reply;
    QString replyText;
    if (boardLink_->run(&boardlink::BoardLink::receiveRaw, reply))
        replyText = core::formatHexBytes(
            QByteArray(reinterpret_cast<const char*>(reply.data()), kShownReplyBytes));
    EditRecv->setText(replyText);
    AddLog(QStringLiteral("Response Message <= ") + replyText);
}
