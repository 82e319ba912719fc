#include "gui/window_link.h"

#include "gui/kit/command_gate.h"

using boardlink::BoardLink;

std::unique_ptr<WindowLink> WindowLink::create(kit::CommandGate& gate, const QString& device,
                                               int baud) {
    // Only memory is taken here; the port is opened by connect(), on the link's thread.
    std::unique_ptr<BoardLink> link = BoardLink::create(device, baud);
    if (!link) return nullptr;
    return std::unique_ptr<WindowLink>(new WindowLink(gate, std::move(link)));
}

WindowLink::WindowLink(kit::CommandGate& gate, std::unique_ptr<BoardLink> link)
    : gate_(gate), context_(link->context()), thread_(std::move(link)) {}

template <typename Call>
auto WindowLink::call(Call call) -> decltype(call(std::declval<BoardLink&>())) {
    decltype(call(std::declval<BoardLink&>())) result{};
    gate_.waitFor([&](std::function<void()> finish) {
        thread_.post([&](BoardLink& link) { result = call(link); }, std::move(finish));
    });
    return result;
}

void WindowLink::setEchoExpected(bool on) {
    // Posted: the setting reaches the link before its next request, and the window never waits.
    thread_.post([on](BoardLink& link) { link.setEchoExpected(on); }, [] {});
}

int WindowLink::connect() {
    const int error = call([](BoardLink& link) { return link.connect(); });
    if (!error) serial_ = call([](BoardLink& link) { return link.serial(); });
    return error;
}

bool WindowLink::setSlave(int address) {
    return call([address](BoardLink& link) { return link.setSlave(address); });
}

WindowLink::AddressZero::AddressZero(WindowLink& link) : link_(link) {
    link_.call([this](BoardLink& board) {
        scope_ = std::make_unique<BoardLink::AddressZero>(board);
        return true;
    });
}

WindowLink::AddressZero::~AddressZero() {
    link_.call([this](BoardLink&) {
        scope_.reset();
        return true;
    });
}

WindowLink::Result WindowLink::writeRelay(int relay, bool on) {
    return call([=](BoardLink& link) { return link.writeRelay(relay, on); });
}

WindowLink::Result WindowLink::writeAllRelays(bool on) {
    return call([=](BoardLink& link) { return link.writeAllRelays(on); });
}

WindowLink::Result WindowLink::startTimedSwitch(int relay, int modeCode, int tenths) {
    return call([=](BoardLink& link) { return link.startTimedSwitch(relay, modeCode, tenths); });
}

WindowLink::Result WindowLink::readInputs(Channels& inputs) {
    return call([&](BoardLink& link) { return link.readInputs(inputs); });
}

WindowLink::Result WindowLink::readAddressRegister(int& address) {
    return call([&](BoardLink& link) { return link.readAddressRegister(address); });
}

WindowLink::Result WindowLink::writeAddressRegister(int address) {
    return call([=](BoardLink& link) { return link.writeAddressRegister(address); });
}

WindowLink::Result WindowLink::sendRaw(const std::vector<std::uint8_t>& request) {
    return call([&](BoardLink& link) { return link.sendRaw(request); });
}

WindowLink::Result WindowLink::receiveRaw(std::vector<std::uint8_t>& buffer) {
    return call([&](BoardLink& link) { return link.receiveRaw(buffer); });
}
