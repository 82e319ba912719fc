// The raw frame console: any typed request goes out as it is, the reply's first bytes
// come back; through a gateway as over a serial port (see BoardLink::sendTyped).
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <vector>

#include "core/hex_bytes.h"
#include "gui/main_form.h"

namespace {
constexpr int kShownReplyBytes = 11;
}

void TForm1::ButtonSendClick() {
    if (!boardLink_) return;
    const QByteArray request = core::parseHexBytes(ComboBoxSend->currentText());
    // Passed on as typed, whatever its length: the refusal is what gets logged.
    std::vector<std::uint8_t> reply;
    const boardlink::Result result =
        boardLink_->run(&boardlink::BoardLink::sendTyped,
                        std::vector<std::uint8_t>(request.begin(), request.end()), reply);
    if (result.failedInSending()) AddLog(QStringLiteral("modbus_send_raw_request"));
    AddLog(tr("Query Message => %1").arg(ComboBoxSend->currentText()));

    QString replyText;
    if (result) {
        reply.resize(std::max<std::size_t>(reply.size(), kShownReplyBytes), 0);
        replyText = core::formatHexBytes(
            QByteArray(reinterpret_cast<const char*>(reply.data()), kShownReplyBytes));
    }
    EditRecv->setText(replyText);
    AddLog(tr("Response Message <= %1").arg(replyText));
}
