#include "check/steps.h"

#include <algorithm>
#include <array>
#include <optional>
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
// How often the coils are read while no timed switch is due back yet.
constexpr milliseconds kSparsePollInterval{100};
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

// `allOff`: the step before left every relay off, as a passed step does; otherwise the
// others are switched off first, for alone means every other relay off.
Verdict relayAlone(Session& s, int relay, bool allOff) {
    AllOffAfter cleanup(s);
    if (!allOff) {
        const auto off = s.link().writeAllRelays(false);
        if (!off) return fail(QStringLiteral("all off first: %1").arg(why(off)));
    }
    if (auto v = switchAndRead(s, relay, true, only(relay)); !v.passed) return v;
    if (auto v = switchAndRead(s, relay, false, none()); !v.passed) return v;
    cleanup.disarm();
    return pass(QStringLiteral("on and off, the others stayed off"));
}

void relaysAlone(Session& s, Verdicts& verdicts) {
    bool allOff = false;
    for (int relay = 1; relay <= core::kChannelCount; ++relay) {
        if (relay > 1 && verdicts.stopRequested()) return;
        Verdict verdict = relayAlone(s, relay, allOff);
        allOff = verdict.passed;
        verdicts.tell(std::size_t(relay - 1), std::move(verdict));
    }
}

Verdict allRelays(Session& s) {
    AllOffAfter cleanup(s);
    if (auto v = switchAndRead(s, 0, true, all()); !v.passed) return v;
    if (auto v = switchAndRead(s, 0, false, none()); !v.passed) return v;
    cleanup.disarm();
    return pass(QStringLiteral("all on, all off"));
}

// One channel's timed switch while the check polls the coils: when it was started, and
// when it was last seen on.
struct TimedChannel {
    bool open = false;  // started, and no verdict yet
    Clock::time_point writeBegun, writeDone, lastOnRead;
};

// The verdict on a channel just read, or nothing while it may still come back in time. The
// board started its timer, and later sampled each coil it reported, at moments known only to
// lie within their requests: a channel fails only on what is certain, so that a slow reply on
// a busy computer does not fail a good board.
std::optional<Verdict> timedVerdict(const Session& s, TimedChannel& c, int relay, bool on,
                                    bool firstRead) {
    const Clock::duration due = milliseconds(100) * kTimedSwitchTenths;
    const QString expected = QStringLiteral("expected back after %1 +- %2")
                                 .arg(seconds(due), seconds(kTimedSwitchTolerance));
    const auto took = s.lastFinished() - c.writeBegun;
    if (firstRead && !on)
        return Verdict{false, QStringLiteral("relay %1 did not switch on").arg(relay), {}, took};
    const auto earliest = c.lastOnRead - c.writeDone;  // the relay was on at least this long
    if (!on) {
        const auto latest = s.lastFinished() - c.writeBegun;  // and off by this time
        const auto estimate = (earliest + latest) / 2;
        if (latest < due - kTimedSwitchTolerance || earliest > due + kTimedSwitchTolerance)
            return Verdict{false,
                           QStringLiteral("returned after %1, %2").arg(seconds(estimate), expected),
                           {returnTime(estimate, due)},
                           took};
        return Verdict{true,
                       QStringLiteral("returned after %1").arg(seconds(estimate)),
                       {returnTime(estimate, due)},
                       took};
    }
    c.lastOnRead = s.lastStarted();
    const auto onFor = c.lastOnRead - c.writeDone;
    if (onFor > due + kTimedSwitchTolerance)
        return Verdict{false,
                       QStringLiteral("still on after %1, %2").arg(seconds(onFor), expected),
                       {returnTime(onFor, due)},
                       took};
    return std::nullopt;
}

// When to read the coils next: again and again from a little before the first open
// channel's earliest due return (a few reads end before it, however late a sleep ends on a
// busy machine, and show an early return) until every channel is back, so that each read
// times a return within the poll interval. Before that a read now and then times a return
// far too early well enough to say how early.
Clock::time_point nextRead(const std::array<TimedChannel, core::kChannelCount>& channels,
                           Clock::duration lastRead) {
    const Clock::duration due = milliseconds(100) * kTimedSwitchTenths;
    std::optional<Clock::time_point> first;
    for (const TimedChannel& c : channels)
        if (c.open && (!first || c.writeBegun < *first)) first = c.writeBegun;
    const auto now = Clock::now();
    if (!first) return now;
    const auto often = *first + due - kTimedSwitchTolerance - 3 * (lastRead + kPollInterval);
    return std::max(now + kPollInterval, std::min(often, now + kSparsePollInterval));
}

// Every relay's timed switch at once: each is started (one request each, as fast as the
// line takes them), all are read together until each is back, each timed from its own
// start.
void timedSwitches(Session& s, Verdicts& verdicts) {
    std::array<TimedChannel, core::kChannelCount> channels{};
    bool anyFailed = false;
    auto tell = [&](int relay, Verdict verdict) {
        channels[std::size_t(relay - 1)].open = false;
        anyFailed = anyFailed || !verdict.passed;
        verdicts.tell(std::size_t(relay - 1), std::move(verdict));
    };
    for (int relay = 1; relay <= core::kChannelCount; ++relay) {
        const auto started =
            s.link().startTimedSwitch(relay, core::kModeTimedClose, kTimedSwitchTenths);
        if (!started) {
            tell(relay, fail(QStringLiteral("start: %1").arg(why(started))));
            continue;
        }
        channels[std::size_t(relay - 1)] = {true, s.lastStarted(), s.lastFinished(),
                                            s.lastStarted()};
    }
    bool firstRead = true;
    Clock::duration lastRead{};
    auto stillOpen = [&] {
        return std::any_of(channels.begin(), channels.end(),
                           [](const TimedChannel& c) { return c.open; });
    };
    while (stillOpen()) {
        if (!firstRead) std::this_thread::sleep_until(nextRead(channels, lastRead));
        Channels relays{};
        const auto read = s.link().readRelays(relays);
        lastRead = s.lastFinished() - s.lastStarted();
        for (int relay = 1; relay <= core::kChannelCount; ++relay) {
            TimedChannel& c = channels[std::size_t(relay - 1)];
            if (!c.open) continue;
            if (!read) {
                tell(relay, fail(QStringLiteral("reading the relays: %1").arg(why(read))));
                continue;
            }
            if (auto v = timedVerdict(s, c, relay, relays[std::size_t(relay - 1)], firstRead))
                tell(relay, std::move(*v));
        }
        firstRead = false;
    }
    // A relay that never came back, or one whose start failed, must not stay on.
    if (anyFailed) s.link().writeAllRelays(false);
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

std::vector<Stage> checkStages(const CheckSettings& settings) {
    // A stage of one step.
    auto one = [](QString name, std::function<Verdict(Session&)> run, bool gate = false) {
        return Stage{{std::move(name)},
                     [run = std::move(run)](Session& s, Verdicts& v) { v.tell(0, run(s)); },
                     gate};
    };
    QStringList alone, timed;
    for (int relay = 1; relay <= core::kChannelCount; ++relay) {
        alone << QStringLiteral("relay %1 alone").arg(relay);
        timed << QStringLiteral("timed switch %1").arg(relay);
    }
    std::vector<Stage> stages;
    stages.push_back(one(
        QStringLiteral("board answers"),
        [settings](Session& s) { return boardAnswers(s, settings); }, true));
    stages.push_back(one(QStringLiteral("address register"), addressRegister));
    stages.push_back({alone, relaysAlone});
    stages.push_back(one(QStringLiteral("all relays"), allRelays));
    stages.push_back({timed, timedSwitches});
    stages.push_back(one(QStringLiteral("inputs"), inputsRead));
    if (settings.loopback)
        stages.push_back(one(QStringLiteral("inputs follow relays"), inputsFollowRelays));
    return stages;
}

QStringList stepNames(const std::vector<Stage>& stages) {
    QStringList names;
    for (const Stage& stage : stages) names << stage.steps;
    return names;
}

}  // namespace check
