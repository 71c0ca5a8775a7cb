// instrument-sim: a simulated test set on a pseudo-terminal. Prints the device path
// (point the program at it with KESTROVAN_SERIAL_PORTS) and takes commands on its
// standard input, one per line; "help" lists them. Started in the background of a
// terminal it leaves the terminal alone until it is brought to the foreground.
#include "InstrumentSim.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Set by SIGINT, SIGTERM and SIGHUP, and by the quit command; the main loop checks it at least
// every 100 ms, so serving ends within about that long.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

// The test current played when none is named: the program's own demo test, four trips
// of a 60 Hz current that the recloser opens, the last one to lockout.
const char* const kDemoSegments = "850,0.05,30,0.8,1.5;810,0.06,90,0.8,1.5;820,0.23,0,0.8,1.5;800,0.25,0,0.8,1.5";
// Used only when neither --kwf nor --segments is given and --play-delay is absent.
constexpr double kDemoPlayDelay = 3;
// The program tells the instrument nothing when it is reset for the next test: the test
// comes again by itself, late enough to read the results and reset, soon enough to wait for.
constexpr double kDefaultReplayDelay = 10;

// A terminal is ours to read and write only while we are its foreground job: a job
// started with "&" would be stopped by its first read, and would write over the
// program the user runs there. Anything that is not a terminal is always ours.
bool OwnsTerminal(int fd)
{
    // Pipes and files pass here, so a script can feed commands to a background copy.
    if (!::isatty(fd))
        return true;
    // tcgetpgrp returns -1 on failure, which never equals our group, so a terminal it cannot query
    // counts as not ours.
    return ::tcgetpgrp(fd) == ::getpgrp();
}

// Printed after every option error and by --help.
const char* const kUsage =
    "usage: instrument-sim [options]\n"
    "  --link PATH         make PATH a symbolic link to the device\n"
    "  --cal FILE          serve the calibration block from FILE and store writes there\n"
    "  --kwf FILE          the waveform to play, from a .kwf file\n"
    "  --segments PIECES   the waveform to play, as amp,on[,phase[,ratio[,off]]];...\n"
    "  --play-delay SEC    play the waveform SEC seconds after each stream start\n"
    "                      (without --kwf and --segments: the demo test, 3 seconds after)\n"
    "  --replay SEC        when the waveform plays after each stream start, play it again\n"
    "                      SEC seconds after it ended (default 10; below 0: only once)\n"
    "  --loop              play the waveform over and over\n"
    "  --noise COUNTS      idle noise, peak counts (default 4)\n"
    "  --seed N            noise seed (default 1)\n"
    "  --fault NAME        start with a fault: silent, noprobe, wrongecho, calnocr, caltext,\n"
    "                      calshort, calsilent\n"
    "  --quiet             no log of received commands on standard error\n";

const char* const kCommands =
    "commands:\n"
    "  play [SEC]          play the waveform (after SEC seconds)\n"
    "  stopplay            back to idle noise\n"
    "  kwf FILE            load a waveform file\n"
    "  segments PIECES     load a synthesised waveform\n"
    "  drop [first|second] the next pair loses a byte\n"
    "  flip                the next pair carries a wrong tag\n"
    "  burst N             N pairs at once\n"
    "  silent on|off       no answers and no stream\n"
    "  probe on|off        answer the probe\n"
    "  echo CHAR           first character of the test echo (A is right)\n"
    "  cal none|nocr|text|short|silent   how a calibration read is answered\n"
    "  hangup              close the device under the program\n"
    "  status              streaming, range, pairs, resets, calibration writes\n"
    "  quit\n";

// On a bad file the reason goes to standard error and SetWaveform is not called; only startup acts
// on the false result, by exiting with status 1, while the kwf command ignores it.
bool LoadKwf(kvsim::Instrument& sim, const std::string& path)
{
    kvsim::KwfData d;
    std::string error;
    if (!kvsim::ReadKwf(path, d, error)) {
        std::fprintf(stderr, "instrument-sim: %s\n", error.c_str());
        return false;
    }
    sim.SetWaveform(d.Samples);
    return true;
}

bool LoadSegments(kvsim::Instrument& sim, const std::string& text)
{
    std::vector<kvsim::Segment> segs;
    std::string error;
    if (!kvsim::ParseSegments(text, segs, error)) {
        std::fprintf(stderr, "instrument-sim: %s\n", error.c_str());
        return false;
    }
    // Counts are made at the default rate, PairsPerSecond, the same rate the stream uses.
    sim.SetWaveform(kvsim::SegmentsToCounts(segs));
    return true;
}

// Maps each --fault name to one setter; an unknown name returns false, and main then exits with
// status 2 before the device is opened.
bool ApplyFault(kvsim::Instrument& sim, const std::string& f)
{
    if (f == "silent") sim.SetSilent(true);
    else if (f == "noprobe") sim.SetProbeReply(false);
    else if (f == "wrongecho") sim.SetEcho('?');
    else if (f == "calnocr") sim.SetCalFault(kvsim::CalFault::NoCarriageReturn);
    else if (f == "caltext") sim.SetCalFault(kvsim::CalFault::NotANumber);
    else if (f == "calshort") sim.SetCalFault(kvsim::CalFault::Short);
    else if (f == "calsilent") sim.SetCalFault(kvsim::CalFault::Silent);
    else return false;
    return true;
}

// Any other text leaves `v` unchanged and returns false, so Command falls through to its
// unknown-command message.
bool OnOff(const std::string& s, bool& v)
{
    if (s == "on") v = true;
    else if (s == "off") v = false;
    else return false;
    return true;
}

// One stdin command; false to end.
bool Command(kvsim::Instrument& sim, const std::string& line)
{
    // The first word is the command and the rest of the line, leading blanks skipped and inner
    // spaces kept, is its argument: "burst 20" gives cmd "burst" and arg "20".
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd;
    std::getline(in >> std::ws, arg);
    bool flag = false;
    // A blank line does nothing but flush standard output.
    if (cmd.empty()) {
    } else if (cmd == "quit" || cmd == "exit") {
        return false;
    } else if (cmd == "help") {
        std::fputs(kCommands, stdout);
    } else if (cmd == "play") {
        // atof gives 0 for missing or non-numeric text, so "play x" plays at once.
        sim.Play(arg.empty() ? 0.0 : std::atof(arg.c_str()));
    } else if (cmd == "stopplay") {
        sim.StopPlay();
    } else if (cmd == "kwf") {
        LoadKwf(sim, arg);
    } else if (cmd == "segments") {
        LoadSegments(sim, arg);
    } else if (cmd == "drop") {
        // Every argument other than "second", including none and "first", drops the first byte.
        sim.DropByte(arg == "second");
    } else if (cmd == "flip") {
        sim.FlipTag();
    } else if (cmd == "burst") {
        // atoi gives 0 for a missing or bad count.
        sim.Burst(std::atoi(arg.c_str()));
    } else if (cmd == "silent" && OnOff(arg, flag)) {
        sim.SetSilent(flag);
    } else if (cmd == "probe" && OnOff(arg, flag)) {
        sim.SetProbeReply(flag);
    } else if (cmd == "echo" && !arg.empty()) {
        sim.SetEcho(arg[0]);
    } else if (cmd == "cal") {
        if (arg == "none") sim.SetCalFault(kvsim::CalFault::None);
        else if (arg == "nocr") sim.SetCalFault(kvsim::CalFault::NoCarriageReturn);
        else if (arg == "text") sim.SetCalFault(kvsim::CalFault::NotANumber);
        else if (arg == "short") sim.SetCalFault(kvsim::CalFault::Short);
        else if (arg == "silent") sim.SetCalFault(kvsim::CalFault::Silent);
        else std::fprintf(stderr, "instrument-sim: cal none|nocr|text|short|silent\n");
    } else if (cmd == "hangup") {
        sim.HangUp();
    } else if (cmd == "status") {
        // Streaming and playing print as 0 or 1, so a script can parse the one line.
        std::printf("streaming %d range %d pairs %ld resets %d calwrites %d rejected %d dropped %ld playing %d\n",
                    sim.Streaming() ? 1 : 0, sim.Range(), sim.PairsSent(), sim.Resets(), sim.CalWrites(),
                    sim.RejectedCalWrites(), sim.DroppedBytes(), sim.Playing() ? 1 : 0);
    } else {
        std::fprintf(stderr, "instrument-sim: unknown command '%s' (help lists them)\n", line.c_str());
    }
    // Flushing after each command lets a reader on a pipe see each answer as it is made.
    std::fflush(stdout);
    return true;
}

// Command bytes get their names, printable bytes 0x20..0x7E are quoted ('A' becomes "'A'"), and
// all others are shown in hex (0x80 becomes "0x80").
std::string Describe(uint8_t b)
{
    switch (b) {
    case kvsim::CmdStartStream: return "start";
    case kvsim::CmdReadCal: return "read calibration";
    case kvsim::CmdStopStream: return "stop";
    case kvsim::CmdWriteCal: return "write calibration";
    case kvsim::CmdCarriageReturn: return "CR";
    case kvsim::CmdProbe: return "probe";
    case kvsim::CmdReset: return "reset";
    default: break;
    }
    char t[32];
    if (b >= 0x20 && b < 0x7F)
        std::snprintf(t, sizeof t, "'%c'", b);
    else
        std::snprintf(t, sizeof t, "0x%02X", b);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    kvsim::Instrument::Options opt;
    // A long-running simulator would otherwise keep every count it sends, 2400 per second.
    opt.RecordSent = false;
    std::string kwf, segments;
    bool playDelayGiven = false;
    double replay = kDefaultReplayDelay;
    std::vector<std::string> faults;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and advances `i` past it; when the option is last it prints the
        // usage and exits with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "instrument-sim: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--link") opt.LinkPath = value();
        else if (a == "--cal") opt.CalFile = value();
        else if (a == "--kwf") kwf = value();
        else if (a == "--segments") segments = value();
        else if (a == "--play-delay") {
            // Non-numeric text gives 0, meaning play right at each stream start; a negative value
            // means play only on request.
            opt.PlayDelay = std::atof(value().c_str());
            playDelayGiven = true;
        }
        else if (a == "--replay") replay = std::atof(value().c_str());
        else if (a == "--loop") opt.Loop = true;
        else if (a == "--noise") opt.Noise = std::atoi(value().c_str());
        else if (a == "--seed") opt.Seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--fault") faults.push_back(value());
        else if (a == "--quiet") quiet = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kCommands, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "instrument-sim: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    // With no waveform named, the demo test plays 3 seconds after each stream start, unless
    // --play-delay was given, which then decides alone.
    if (kwf.empty() && segments.empty()) {
        segments = kDemoSegments;
        if (!playDelayGiven)
            opt.PlayDelay = kDemoPlayDelay;
    }
    // Replay is set only when the waveform plays after stream starts, so with on-request play
    // --replay has no effect; the default is 10 seconds, and below 0 it plays once.
    if (opt.PlayDelay >= 0)
        opt.ReplayDelay = replay;
    kvsim::Instrument sim(opt);
    // The waveform is loaded before the device opens; when both --kwf and --segments are given,
    // both are loaded, the segments second.
    if (!kwf.empty() && !LoadKwf(sim, kwf))
        return 1;
    if (!segments.empty() && !LoadSegments(sim, segments))
        return 1;
    // Faults are applied in the order given.
    for (const std::string& f : faults)
        if (!ApplyFault(sim, f)) {
            std::fprintf(stderr, "instrument-sim: unknown fault %s\n%s", f.c_str(), kUsage);
            return 2;
        }
    std::string error;
    // An open failure ends the program with status 1 and its reason.
    if (!sim.Open(&error)) {
        std::fprintf(stderr, "instrument-sim: %s\n", error.c_str());
        return 1;
    }
    // Closing the terminal hangs up its jobs: the link goes then too.
    std::signal(SIGINT, OnSignal);
    // These handlers only set g_stop, so the loop ends normally and Close runs.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    // Writes to a closed pipe then fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A read or write that races a move to the background fails instead of stopping us.
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    // Checked once: a copy started in the background never prints the device path, even after it
    // reaches the foreground.
    if (OwnsTerminal(STDOUT_FILENO)) {
        std::printf("%s\n", sim.DevicePath().c_str());
        std::fflush(stdout);
    }

    std::string line;
    bool stdinOpen = true;
    size_t logged = 0;
    while (!g_stop) {
        // Waiting at most 100 ms keeps the loop checking g_stop and logging received bytes.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const bool reading = stdinOpen && OwnsTerminal(STDIN_FILENO);
        // When standard input is not ours or has ended, the loop just sleeps, and `r` is 0 so
        // nothing is read.
        const int r = reading ? ::poll(&p, 1, 100) : (::usleep(100000), 0);
        // POLLHUP is included so an ended input is read and seen as n == 0.
        if (r > 0 && (p.revents & (POLLIN | POLLHUP))) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            // EIO is what a background read gets with SIGTTIN ignored, and EINTR is a read cut
            // short by a signal; neither ends input.
            if (n < 0 && (errno == EIO || errno == EINTR || errno == EAGAIN)) {
                // moved to the background meanwhile: try again in the foreground
                ::usleep(100000);
            } else if (n <= 0) {
                // No command can arrive now, so only a signal stops the simulator.
                stdinOpen = false;  // keep serving until a signal
            } else {
                // Bytes build up in `line` across reads and run at each newline; a last line
                // without a newline is never run.
                for (ssize_t i = 0; i < n; ++i) {
                    if (buf[i] != '\n') {
                        line += buf[i];
                        continue;
                    }
                    // The rest of this read is still processed after quit, so later commands in
                    // the same read still run.
                    if (!Command(sim, line))
                        g_stop = true;
                    line.clear();
                }
            }
        }
        if (!quiet) {
            // Received returns the whole history each pass and `logged` marks how much is handled;
            // it advances even when not shown, so bytes that arrive while in the background are
            // never logged afterwards.
            const std::vector<uint8_t> got = sim.Received();
            const bool show = OwnsTerminal(STDERR_FILENO);
            for (; logged < got.size(); ++logged)
                if (show)
                    std::fprintf(stderr, "instrument-sim: received %s\n", Describe(got[logged]).c_str());
        }
    }
    // Stops serving, closes the device and removes the link.
    sim.Close();
    return 0;
}
