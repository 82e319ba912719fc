/*
 * Carries out the text commands typed while the board serves, and prints each answer as one locked
 * line. A line is split into words, the first word picks a handler from a table, and the handler
 * checks its arguments before it changes the board. The board holds most of the state; only the
 * fault text and the pacing flag are remembered here, for status to show. A bad command costs one
 * error line and leaves the program running; just quit and exit return false.
 */
#include "vboard/commands.h"

#include <cstdio>
#include <mutex>
#include <sstream>
#include <tuple>

#include "pty/program_start.h"

namespace vboard {

namespace {

// Held for a whole line in say(), because the text, the newline and the flush are separate calls
// that another thread's line could otherwise fall between.
std::mutex outputMutex;

const char* const kHelp =
    "commands:\n"
    "  in N on|off          set input N (1-8)\n"
    "  in all on|off        set every input\n"
    "  fault none|off|silent|badcrc|exception [CODE]|late MS|garbage [N]\n"
    "  stuck N              relay N ignores writes (the board still answers them)\n"
    "  stuck off            every relay works again (also: stuck none)\n"
    "  noreturn N           relay N never returns from a timed switch\n"
    "  noreturn off         every timed switch returns again (also: noreturn none)\n"
    "  wire on              pace the line at the baud rate, requests and replies\n"
    "  wire loopback        input N follows relay N\n"
    "  wire direct          inputs as set by hand again (ends loopback)\n"
    "  wire off             no pacing and no loopback\n"
    "  echo on|off          the line hands the master's bytes back, as many RS-485\n"
    "                       adapters do, before the board's reply (also over RTU over\n"
    "                       TCP; a Modbus TCP gateway passes no echo)\n"
    "  gateway split [MS]   replies over TCP in one-byte segments, MS ms apart (default 2)\n"
    "  gateway merge        each reply over TCP held back and sent in one write with the\n"
    "                       next reply on its connection\n"
    "  gateway idle MS      close a TCP connection that has said nothing for MS ms\n"
    "  gateway tid next|zero\n"
    "                       Modbus TCP replies carry the request's transaction id + 1, or 0\n"
    "  gateway split|merge|idle|tid off\n"
    "                       that gateway fault alone off\n"
    "  gateway off          every gateway fault off (also: gateway none)\n"
    "  connections          the gateways' addresses, their connections, and whether a master\n"
    "                       ever had two requests in flight at once\n"
    "  status               show relays, inputs, address, faults and wiring\n"
    "  help                 this text\n"
    "  quit                 stop the board and leave";

const char* const kFaultUsage = "fault none|off|silent|badcrc|exception [CODE]|late MS|garbage [N]";

// How each fault is named, what its parameter is and how status shows it.
struct FaultKind {
    const char* name;
    Fault fault;
    // None refuses a parameter, Optional falls back to defaultParam, and Needed refuses the
    // command without one.
    enum class Param { None, Optional, Needed } param;
    int defaultParam;  // for an optional parameter left out
    int min, max;      // of the parameter
    // Said when the parameter is missing or out of range; "#" stands for the word typed.
    const char* badParam;
    const char* unit;  // after the parameter in status
};

// Rows with Param::None pass their default of 0 to the board, and their limits are never
// consulted. The 256 for garbage equals kMaxFrame, so noise is no longer than the longest frame.
const FaultKind kFaults[] = {
    {"none", Fault::None, FaultKind::Param::None, 0, 0, 0, "", ""},
    {"off", Fault::None, FaultKind::Param::None, 0, 0, 0, "", ""},
    {"silent", Fault::Silent, FaultKind::Param::None, 0, 0, 0, "", ""},
    {"badcrc", Fault::BadCrc, FaultKind::Param::None, 0, 0, 0, "", ""},
    {"exception", Fault::Exception, FaultKind::Param::Optional, 6, 1, 255,
     "exception code # out of range: use 1 to 255", ""},
    {"late", Fault::Late, FaultKind::Param::Needed, 0, 0, 999'999'999,
     "fault late needs a delay of 0 ms or more: fault late MS", " ms"},
    {"garbage", Fault::Garbage, FaultKind::Param::Optional, 7, 1, 256,
     "garbage of # bytes out of range: use 1 to 256", " bytes"},
};

// The pointer leads into the static table, so it stays valid for the whole run; nullptr means that
// no row has this name.
const FaultKind* findFault(const std::string& name) {
    for (const FaultKind& kind : kFaults)
        if (name == kind.name) return &kind;
    return nullptr;
}

// Replaces the first "#" only. A text without one comes back unchanged, as the message for a
// missing delay does.
std::string replaced(std::string text, const std::string& word) {
    if (const auto at = text.find('#'); at != std::string::npos) text.replace(at, 1, word);
    return text;
}

// Leaves `on` untouched when the word is neither of the two, so the caller must look at the result
// first.
bool onOff(const std::string& word, bool& on) {
    if (word != "on" && word != "off") return false;
    on = word == "on";
    return true;
}

// Channel 1 is the leftmost digit: with relays 1 and 3 alone on, the result is "10100000".
std::string bits(const VirtualBoard& board, bool relays) {
    std::string s;
    for (int n = 1; n <= 8; ++n) s += (relays ? board.relay(n) : board.input(n)) ? '1' : '0';
    return s;
}

// The member pointer lets one loop serve both the stuck and the noreturn flags. Relays 2 and 5
// flagged give "2 5", and no flag at all gives "none".
std::string relayList(const VirtualBoard& board, bool (VirtualBoard::*flag)(int) const) {
    std::string s;
    for (int n = 1; n <= 8; ++n)
        if ((board.*flag)(n)) s += (s.empty() ? "" : " ") + std::to_string(n);
    return s.empty() ? "none" : s;
}

// The number of a relay or an input, 1 to 8; says what is wrong and returns 0 otherwise.
int channel(const std::string& word, const char* what) {
    int n = 0;
    // A word that is no number and a number outside the range get different messages: "x" is no
    // relay number, while for 9 there is no such relay. Since 0 is never a valid channel, callers
    // can use the result directly as a condition.
    if (!pty::parseInt(word, n)) {
        sayError(std::string("\"") + word + "\" is no " + what + " number: use 1 to 8");
        return 0;
    }
    if (n < 1 || n > 8) {
        sayError(std::string("no ") + what + " " + word + ": " + what + "s are 1 to 8");
        return 0;
    }
    return n;
}

// Lists only the faults that are on, so an idle time of 0 and the Echo transaction id add nothing.
// Split with a gap of 2 together with merge reads "split 2 ms, merge".
std::string gatewayText(const GatewayFaults& g) {
    std::string s;
    auto add = [&s](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
    if (g.split) add("split " + std::to_string(g.splitGapMs) + " ms");
    if (g.merge) add("merge");
    if (g.idleCloseMs > 0) add("idle " + std::to_string(g.idleCloseMs) + " ms");
    if (g.transactionId == GatewayFaults::TransactionId::Next) add("tid next");
    if (g.transactionId == GatewayFaults::TransactionId::Zero) add("tid zero");
    return s.empty() ? "none" : s;
}

}  // namespace

// The flush makes each line visible at once even when standard output is a pipe. The mutex is not
// recursive, so nothing that holds it may call say() or sayError().
void say(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void sayError(const std::string& message) { say("error: " + message); }

// quit and exit are missing here because handlers return nothing and could not tell run() to
// leave. A new verb needs a row here and a line in kHelp.
const Commands::Verb Commands::kVerbs[] = {
    {"help", &Commands::help},
    {"status", &Commands::status},
    {"in", &Commands::in},
    {"wire", &Commands::wire},
    {"fault", &Commands::fault},
    {"stuck", &Commands::stuck},
    {"noreturn", &Commands::noReturn},
    {"echo", &Commands::echo},
    {"gateway", &Commands::gateway},
    {"connections", &Commands::connections},
};

bool Commands::run(const std::string& line) {
    std::istringstream in(line);
    Words w;
    // Extraction skips runs of blanks and tabs, so no word is ever empty and a blank line yields
    // none.
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return true;
    // Further words are ignored: "quit now" leaves as well.
    if (w[0] == "quit" || w[0] == "exit") return false;
    for (const Verb& verb : kVerbs) {
        if (w[0] == verb.name) {
            (this->*verb.run)(w);
            return true;
        }
    }
    sayError("unknown command \"" + w[0] + "\"; type help");
    return true;
}

void Commands::help(const Words&) { say(kHelp); }

void Commands::echo(const Words& w) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return sayError("usage: echo on|off");
    board_.setEcho(w[1] == "on");
    say(w[1] == "on" ? "echo on: the master reads back every byte it sends"
                     : "echo off: the master reads only the board's replies");
}

// Relays, inputs, address, flags and gateway faults are asked of the board at this moment. The
// fault and the pacing come from this object's own copies, so a change made past these commands
// would not show in them.
void Commands::status(const Words&) {
    say("relays " + bits(board_, true) + ", inputs " + bits(board_, false) + ", address " +
        std::to_string(board_.address()) + ", fault " + fault_ + ", stuck " +
        relayList(board_, &VirtualBoard::stuck) + ", noreturn " +
        relayList(board_, &VirtualBoard::noReturn) + ", wire " +
        (board_.loopback() ? "loopback" : "direct") + (paced_ ? " paced" : "") + ", gateway " +
        gatewayText(board_.gatewayFaults()));
}

void Commands::gateway(const Words& w) {
    const char* const usage =
        "usage: gateway split [MS]|merge|idle MS|tid next|zero, gateway split|merge|idle|tid "
        "off, or gateway off";
    // Starts from the faults in force, so that each command alters its own setting and keeps the
    // others: "gateway merge" after "gateway split 5" leaves both on.
    GatewayFaults g = board_.gatewayFaults();
    const std::string what = w.size() >= 2 ? w[1] : "";
    const std::string value = w.size() == 3 ? w[2] : "";
    if (w.size() < 2 || w.size() > 3) return sayError(usage);
    if ((what == "off" || what == "none") && w.size() == 2) {
        g = GatewayFaults{};
    } else if (what == "split") {
        // The gap when none is typed. "gateway split" therefore always sets 2 ms, even after an
        // earlier "gateway split 50".
        int gap = 2;
        if (value == "off") {
            // Only the flag is cleared; the old gap may stay, since switching split on writes a
            // new one.
            g.split = false;
        } else if (!value.empty() && (!pty::parseInt(value, gap) || gap < 0 || gap > 10000)) {
            return sayError("gap \"" + value + "\" out of range: use 0 to 10000 ms");
        } else {
            g.split = true;
            g.splitGapMs = gap;
        }
    } else if (what == "merge" && (value.empty() || value == "on" || value == "off")) {
        g.merge = value != "off";
    } else if (what == "idle" && !value.empty()) {
        int ms = 0;
        // "off" leaves ms at 0, which is the value for no idle limit. A typed 0 is refused, so the
        // limit can only be ended by saying so.
        if (value != "off" && (!pty::parseInt(value, ms) || ms < 1 || ms > 999'999'999))
            return sayError("idle time \"" + value + "\" out of range: use 1 ms or more, or off");
        g.idleCloseMs = ms;
    } else if (what == "tid" &&
               (value == "next" || value == "zero" || value == "off" || value == "echo")) {
        using Id = GatewayFaults::TransactionId;
        // "off" and "echo" mean the same: the reply carries the request's own transaction id.
        g.transactionId = value == "next" ? Id::Next : value == "zero" ? Id::Zero : Id::Echo;
    } else {
        return sayError(usage);
    }
    // Reached only once the whole command has been accepted; each error above returns before the
    // board is touched.
    board_.setGatewayFaults(g);
    say("gateway " + gatewayText(g));
}

void Commands::connections(const Words&) {
    std::string where;
    for (const auto& [transport, scheme, name] :
         {std::tuple{Transport::ModbusTcp, "tcp://", "Modbus TCP"},
          std::tuple{Transport::RtuOverTcp, "rtu+tcp://", "RTU over TCP"}}) {
        const std::string a = board_.boundAddress(transport);
        // The address is empty for a gateway that is not being served, which leaves it out of the
        // line.
        if (!a.empty()) where += (where.empty() ? "" : ", ") + (scheme + a) + " (" + name + ")";
    }
    if (where.empty()) return say("no gateway: the board serves on its pseudo-terminal only");
    const InFlightRecord r = board_.inFlight();
    say(where + "; " + std::to_string(board_.openConnections()) + " open, " +
        std::to_string(board_.connectionsAccepted()) + " accepted; requests in flight at once: " +
        std::to_string(r.mostOnOneConnection) + " at most on one connection, " +
        std::to_string(r.mostOnBoard) + " on the board, " + std::to_string(r.overlaps) +
        (r.overlaps == 1 ? " request" : " requests") + " sent before the previous was answered");
}

void Commands::in(const Words& w) {
    bool on = false;
    if (w.size() != 3 || !onOff(w[2], on)) {
        sayError("usage: in N on|off, or in all on|off");
    } else if (board_.loopback()) {
        // In loopback BoardState::input() returns the relay's coil, so a value set by hand would
        // not show. Refusing it tells the user why.
        sayError("the inputs follow the relays in loopback; type wire direct first");
    } else if (w[1] == "all") {
        for (int i = 1; i <= 8; ++i) board_.setInput(i, on);
    } else if (const int n = channel(w[1], "input")) {
        board_.setInput(n, on);
    }
}

void Commands::wire(const Words& w) {
    const std::string mode = w.size() == 2 ? w[1] : "";
    if (mode == "on" || mode == "off") {
        paced_ = mode == "on";
        board_.setWireSpeed(paced_);
        // "wire off" resets both settings, while "wire on" touches pacing alone and keeps a
        // loopback. "wire loopback" and "wire direct" in turn leave the pacing as it is.
        if (mode == "off") board_.setLoopback(false);
        say(std::string("wire speed ") + mode + (mode == "off" ? ", inputs direct" : ""));
    } else if (mode == "loopback" || mode == "direct") {
        board_.setLoopback(mode == "loopback");
        say(mode == "loopback" ? "wire loopback: input N follows relay N"
                               : "wire direct: inputs as set by hand");
    } else {
        sayError("usage: wire on|off|loopback|direct");
    }
}

void Commands::fault(const Words& w) {
    if (w.size() < 2 || w.size() > 3) return sayError(std::string("usage: ") + kFaultUsage);
    const bool hasParam = w.size() == 3;
    int param = 0;
    // The number is parsed before the name is looked up, so "fault foo bar" complains about "bar"
    // and not about "foo".
    if (hasParam && !pty::parseInt(w[2], param)) return sayError("\"" + w[2] + "\" is no number");
    const FaultKind* kind = findFault(w[1]);
    if (!kind) return sayError("unknown fault \"" + w[1] + "\"; " + kFaultUsage);
    using Param = FaultKind::Param;
    if (hasParam && kind->param == Param::None)
        return sayError("fault " + w[1] + " takes no parameter");
    if (!hasParam && kind->param == Param::Needed) return sayError(replaced(kind->badParam, ""));
    // Both limits are allowed values: "fault exception 255" passes, 256 is refused with the typed
    // word put in place of "#".
    if (hasParam && (param < kind->min || param > kind->max))
        return sayError(replaced(kind->badParam, w[2]));
    if (!hasParam) param = kind->defaultParam;
    board_.setFault(kind->fault, param);
    // "off" is stored as "none", so status has one word for no fault. With parameter and unit,
    // "fault late 500" becomes "late 500 ms" and a bare "fault exception" becomes "exception 6".
    fault_ = kind->fault == Fault::None ? "none" : kind->name;
    if (kind->param != Param::None) fault_ += " " + std::to_string(param) + kind->unit;
    say("fault " + fault_);
}

void Commands::stuck(const Words& w) {
    relayFault(w, &VirtualBoard::setStuck, &VirtualBoard::stuck);
}

void Commands::noReturn(const Words& w) {
    relayFault(w, &VirtualBoard::setNoReturn, &VirtualBoard::noReturn);
}

// Shared by both verbs, with w[0] supplying the name in the usage and the answer. Each number adds
// to the relays already flagged: "stuck 2" and then "stuck 5" answers "stuck 2 5". There is no way
// to clear a single relay; "off" clears all eight.
void Commands::relayFault(const Words& w, void (VirtualBoard::*set)(int, bool),
                          bool (VirtualBoard::*get)(int) const) {
    if (w.size() != 2) return sayError("usage: " + w[0] + " N|off");
    if (w[1] == "off" || w[1] == "none") {
        for (int n = 1; n <= 8; ++n) (board_.*set)(n, false);
    } else if (const int n = channel(w[1], "relay")) {
        (board_.*set)(n, true);
    } else {
        // channel() has said what is wrong, so the list is not printed after a refused number.
        return;
    }
    say(w[0] + " " + relayList(board_, get));
}

}  // namespace vboard
