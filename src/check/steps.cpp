#include "check/steps.h"

#include <thread>

#include "core/register_map.h"

namespace check {

namespace {

using Channels = Session::Channels;
using Clock = Session::Clock;
using std::chrono::milliseconds;

// How often a step asks again while it waits for the board: quick enough to time a
// timed switch well inside its tolerance, slow enough to leave the line mostly idle.
constexpr milliseconds kPollInterval{10};
// How long an input may take to follow its relay in the loopback fixture (contact
// bounce, the input's filter).
constexpr milliseconds kInputSettle{200};

Verdict pass(const QString& detail) { return {true, detail}; }
Verdict fail(const QString& detail) { return {false, detail}; }

QString why(const boardlink::Result& result) { return QString::fromStdString(result.reason()); }

Channels none() { return {}; }
Channels all() {
    Channels c;
    c.fill(true);
    return c;
}
Channels only(int channel) {
    Channels c{};
    c[std::size_t(channel - 1)] = true;
    return c;
}

double inSeconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// How long a timed switch kept its relay on, against the time it was started with.
Measurement returnTime(Clock::duration measured, Clock::duration due) {
    return {QStringLiteral("return time"),
            inSeconds(measured),
            QStringLiteral("s"),
            inSeconds(due),
            inSeconds(due - kTimedSwitchTolerance),
            inSeconds(due + kTimedSwitchTolerance)};
}

// A timed switch whose relay was still on when its time was out: there is no return time.
Measurement noReturn(Clock::duration due) {
    Measurement m = returnTime(due, due);
    m.value.reset();
    m.missing = QStringLiteral("did not return");
    return m;
}

QString seconds(Clock::duration d) {
    return QString::number(std::chrono::duration<double>(d).count(), 'f', 2) + QStringLiteral(" s");
}

// Whatever way a relay step ends, it leaves every relay off for the next one.
class AllOffAfter {
  public:
    explicit AllOffAfter(Session& session) : session_(session) {}
    ~AllOffAfter() {
        if (armed_) session_.link().writeAllRelays(false);
    }
    void disarm() { armed_ = false; }
    AllOffAfter(const AllOffAfter&) = delete;
    AllOffAfter& operator=(const AllOffAfter&) = delete;

  private:
    Session& session_;
    bool armed_ = true;
};

// Writes one relay or all of them, reads the coils back and compares all eight.
Verdict switchAndRead(Session& s, int relay, bool on, const Channels& expected) {
    const QString what = relay == 0
                             ? QStringLiteral("all %1").arg(on ? "on" : "off")
                             : QStringLiteral("relay %1 %2").arg(relay).arg(on ? "on" : "off");
    const auto written = relay == 0 ? s.link().writeAllRelays(on) : s.link().writeRelay(relay, on);
    if (!written) return fail(QStringLiteral("%1: %2").arg(what, why(written)));
    Channels relays{};
    const auto read = s.link().readRelays(relays);
    if (!read) return fail(QStringLiteral("%1, reading back: %2").arg(what, why(read)));
    if (relays != expected)
        return fail(QStringLiteral("%1: read back %2, expected %3")
                        .arg(what, channelText(relays), channelText(expected)));
    return pass({});
}

Verdict boardAnswers(Session& s, const CheckSettings& settings) {
    int address = -1;
    const auto result = s.link().readAddressRegister(address);
    if (!result)
        return fail(QStringLiteral("no answer at address %1, %2 baud: %3")
                        .arg(settings.address)
                        .arg(settings.baud)
                        .arg(why(result)));
    if (address != settings.address)
        return fail(QStringLiteral("answers at address %1, but its address register reads %2")
                        .arg(settings.address)
                        .arg(address));
    return pass(
        QStringLiteral("address %1 answers at %2 baud").arg(settings.address).arg(settings.baud));
}

Verdict addressRegister(Session& s) {
    int address = -1;
    const boardlink::BoardLink::AddressZero zero(s.link());
    const auto result = s.link().readAddressRegister(address);
    if (!result) return fail(QStringLiteral("read at address 0: %1").arg(why(result)));
    if (address != s.address())
        return fail(
            QStringLiteral("reads %1 at address 0, expected %2").arg(address).arg(s.address()));
    return pass(QStringLiteral("reads %1 at address 0").arg(address));
}

Verdict relayAlone(Session& s, int relay) {
    AllOffAfter cleanup(s);
    // Alone means every other relay off, whatever the step before left.
    const auto off = s.link().writeAllRelays(false);
    if (!off) return fail(QStringLiteral("all off first: %1").arg(why(off)));
    if (auto v = switchAndRead(s, relay, true, only(relay)); !v.passed) return v;
    if (auto v = switchAndRead(s, relay, false, none()); !v.passed) return v;
    cleanup.disarm();
    return pass(QStringLiteral("on and off, the others stayed off"));
}

Verdict allRelays(Session& s) {
    AllOffAfter cleanup(s);
    if (auto v = switchAndRead(s, 0, true, all()); !v.passed) return v;
    if (auto v = switchAndRead(s, 0, false, none()); !v.passed) return v;
    cleanup.disarm();
    return pass(QStringLiteral("all on, all off"));
}

Verdict timedSwitch(Session& s, int relay) {
    AllOffAfter cleanup(s);
    const Clock::duration due = milliseconds(100) * kTimedSwitchTenths;
    const auto started =
        s.link().startTimedSwitch(relay, core::kModeTimedClose, kTimedSwitchTenths);
    if (!started) return fail(QStringLiteral("start: %1").arg(why(started)));
    // The board started its timer, and later sampled each coil it reported, at moments
    // known only to lie within their requests: the step fails only on what is certain,
    // so that a slow reply on a busy computer does not fail a good board.
    const auto writeBegun = s.lastStarted(), writeDone = s.lastFinished();
    const QString expected = QStringLiteral("expected back after %1 +- %2")
                                 .arg(seconds(due), seconds(kTimedSwitchTolerance));
    auto lastOnRead = writeBegun;
    for (bool first = true;; first = false) {
        Channels relays{};
        const auto read = s.link().readRelays(relays);
        if (!read) return fail(QStringLiteral("reading the relays: %1").arg(why(read)));
        Channels others = relays;
        others[std::size_t(relay - 1)] = false;
        if (others != none())
            return fail(
                QStringLiteral("other relays switched too: read %1").arg(channelText(relays)));
        if (first && !relays[std::size_t(relay - 1)])
            return fail(QStringLiteral("relay %1 did not switch on").arg(relay));
        const auto earliest = lastOnRead - writeDone;  // the relay was on at least this long
        if (!relays[std::size_t(relay - 1)]) {
            const auto latest = s.lastFinished() - writeBegun;  // and off by this time
            const auto estimate = (earliest + latest) / 2;
            if (latest < due - kTimedSwitchTolerance || earliest > due + kTimedSwitchTolerance)
                return {false,
                        QStringLiteral("returned after %1, %2").arg(seconds(estimate), expected),
                        {returnTime(estimate, due)}};
            cleanup.disarm();
            return {true,
                    QStringLiteral("returned after %1").arg(seconds(estimate)),
                    {returnTime(estimate, due)}};
        }
        lastOnRead = s.lastStarted();
        if (lastOnRead - writeDone > due + kTimedSwitchTolerance)
            return {false,
                    QStringLiteral("still on after %1, %2")
                        .arg(seconds(lastOnRead - writeDone), expected),
                    {noReturn(due)}};
        std::this_thread::sleep_for(kPollInterval);
    }
}

Verdict inputsRead(Session& s) {
    Channels inputs{};
    const auto result = s.link().readInputs(inputs);
    if (!result) return fail(QStringLiteral("read: %1").arg(why(result)));
    return pass(QStringLiteral("read %1").arg(channelText(inputs)));
}

// Reads the inputs until they show `expected` or the settling time is over.
Verdict inputsBecome(Session& s, const QString& what, const Channels& expected) {
    const auto deadline = Clock::now() + kInputSettle;
    for (;;) {
        Channels inputs{};
        const auto result = s.link().readInputs(inputs);
        if (!result)
            return fail(QStringLiteral("%1, reading the inputs: %2").arg(what, why(result)));
        if (inputs == expected) return pass({});
        if (Clock::now() > deadline)
            return fail(QStringLiteral("%1: inputs read %2, expected %3")
                            .arg(what, channelText(inputs), channelText(expected)));
        std::this_thread::sleep_for(kPollInterval);
    }
}

Verdict inputsFollowRelays(Session& s) {
    AllOffAfter cleanup(s);
    const auto off = s.link().writeAllRelays(false);
    if (!off) return fail(QStringLiteral("all off first: %1").arg(why(off)));
    if (auto v = inputsBecome(s, QStringLiteral("all relays off"), none()); !v.passed) return v;
    for (int relay = 1; relay <= core::kChannelCount; ++relay) {
        for (const bool on : {true, false}) {
            const QString what = QStringLiteral("relay %1 %2").arg(relay).arg(on ? "on" : "off");
            const auto written = s.link().writeRelay(relay, on);
            if (!written) return fail(QStringLiteral("%1: %2").arg(what, why(written)));
            if (auto v = inputsBecome(s, what, on ? only(relay) : none()); !v.passed) return v;
        }
    }
    cleanup.disarm();
    return pass(QStringLiteral("each input followed its relay"));
}

}  // namespace

QString channelText(const Channels& channels) {
    QString text;
    for (bool on : channels) text += on ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

std::vector<Step> checkSteps(const CheckSettings& settings) {
    std::vector<Step> steps;
    steps.push_back({QStringLiteral("board answers"),
                     [settings](Session& s) { return boardAnswers(s, settings); }, true});
    steps.push_back({QStringLiteral("address register"), addressRegister});
    for (int relay = 1; relay <= core::kChannelCount; ++relay)
        steps.push_back({QStringLiteral("relay %1 alone").arg(relay),
                         [relay](Session& s) { return relayAlone(s, relay); }});
    steps.push_back({QStringLiteral("all relays"), allRelays});
    for (int relay = 1; relay <= core::kChannelCount; ++relay)
        steps.push_back({QStringLiteral("timed switch %1").arg(relay),
                         [relay](Session& s) { return timedSwitch(s, relay); }});
    steps.push_back({QStringLiteral("inputs"), inputsRead});
    if (settings.loopback)
        steps.push_back({QStringLiteral("inputs follow relays"), inputsFollowRelays});
    return steps;
}

}  // namespace check
