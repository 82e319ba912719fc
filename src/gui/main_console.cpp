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
    if (!ModbusContext) return;
    const QByteArray request = core::parseHexBytes(ComboBoxSend->currentText());
    // A reply that came after an earlier request timed out would otherwise be shown as
    // the answer to this one.
    modbus_flush(ModbusContext.get());
    // Passed on as typed, whatever its length: the library's refusal is what gets logged.
    if (modbus_send_raw_request(ModbusContext.get(),
                                reinterpret_cast<const std::uint8_t*>(request.constData()),
                                int(request.size())) == -1)
        AddLog(QStringLiteral("modbus_send_raw_request"));
    AddLog(QStringLiteral("Query Message => ") + ComboBoxSend->currentText());

    std::vector<std::uint8_t> reply(MODBUS_RTU_MAX_ADU_LENGTH, 0);
    QString replyText;
    if (modbus_receive_confirmation(ModbusContext.get(), reply.data()) != -1)
        replyText = core::formatHexBytes(
            QByteArray(reinterpret_cast<const char*>(reply.data()), kShownReplyBytes));
    EditRecv->setText(replyText);
    AddLog(QStringLiteral("Response Message <= ") + replyText);
}
