// The board link as the window uses it: the same requests as boardlink::BoardLink, each
// made on the link's own thread while the window goes on painting and answering the
// desktop. A call returns when its request is done, so a command still reads as parse,
// request, show, log; the command gate holds every other command meanwhile.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "boardlink/board_link.h"
#include "boardlink/link_thread.h"

namespace kit {
class CommandGate;
}

class WindowLink {
  public:
    using Result = boardlink::Result;
    using Channels = boardlink::BoardLink::Channels;

    // Null when the library cannot make a link for that name or rate.
    static std::unique_ptr<WindowLink> create(kit::CommandGate& gate, const QString& device,
                                              int baud);

    int connect();  // the errno on failure
    unsigned serial() const { return serial_; }
    bool setSlave(int address);
    void setEchoExpected(bool on);

    // Talks to address 0 for as long as it lives; then the link is back at its address.
    class AddressZero {
      public:
        explicit AddressZero(WindowLink& link);
        ~AddressZero();
        AddressZero(const AddressZero&) = delete;
        AddressZero& operator=(const AddressZero&) = delete;

      private:
        WindowLink& link_;
        std::unique_ptr<boardlink::BoardLink::AddressZero> scope_;
    };

    Result writeRelay(int relay, bool on);
    Result writeAllRelays(bool on);
    Result startTimedSwitch(int relay, int modeCode, int tenths);
    Result readInputs(Channels& inputs);
    Result readAddressRegister(int& address);
    Result writeAddressRegister(int address);
    Result sendRaw(const std::vector<std::uint8_t>& request);
    Result receiveRaw(std::vector<std::uint8_t>& buffer);

    // For tests: the context itself, to be looked at while no command runs.
    modbus_t* context() const { return context_; }

  private:
    WindowLink(kit::CommandGate& gate, std::unique_ptr<boardlink::BoardLink> link);
    // Runs `call` on the link's thread and waits for it.
    template <typename Call>
    auto call(Call call) -> decltype(call(std::declval<boardlink::BoardLink&>()));

    kit::CommandGate& gate_;
    modbus_t* context_;
    unsigned serial_ = 0;
    boardlink::LinkThread thread_;
};
