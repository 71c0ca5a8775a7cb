// Whether the display can be reached, looked at before the application object is made:
// the X platform, named or Qt's own choice, needs a display that answers; other platforms
// and a Wayland session whose platform can start are left to Qt.
#include "Display.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets the variables for a scope (nullopt: unset) and puts back what was there.
class ScopedEnv {
public:
    // Records each variable's prior state before changing it, so the destructor can bring back
    // set-versus-unset exactly; a nullopt value unsets the variable rather than setting it empty.
    // The names are kept as raw pointers, so they must outlive the object, as the string literals
    // used here do.
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<QByteArray>>> vars)
    {
        for (const auto& [name, value] : vars) {
            saved_.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    // Restores in the order saved, turning a variable that was unset back to unset rather than to
    // an empty value.
    ~ScopedEnv()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// An X display number that no server holds here.
QString NoServerDisplay()
{
    // Takes the first display number in the scanned range that has neither an X socket nor an X
    // lock file under /tmp, so no local server should answer on it.
    for (int n = 187; n < 300; ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
    // Empty only when every number in the range is taken; the callers assert on this, so the test
    // stops rather than use a display that might answer.
    return {};
}

} // namespace

TEST(DisplayCheck, TheXPlatformNeedsADisplayThatAnswers)
{
    const QString none = NoServerDisplay();
    ASSERT_FALSE(none.isEmpty());
    const QByteArray noneBytes = none.toLocal8Bit();
    const QString needs = QStringLiteral("Kestrovan 10 needs a graphical desktop: log in to a desktop session, or "
                                         "connect with 'ssh -X', and run it again.");
    const QString cannot = QStringLiteral("Kestrovan 10 cannot reach the display \"%1\": log in to a desktop "
                                          "session, or connect with 'ssh -X', and run it again.")
                               .arg(none);
    // Each case sets the three variables (nullopt unsets one) and adds arguments after the program
    // name; the expected line is empty when the check lets the start go on.
    struct Case {
        const char* what;
        std::optional<QByteArray> platform, display, wayland;
        QStringList args;
        QString line;
    };
    // With DISPLAY unset the "needs" line comes, and with the free number the "cannot" line naming
    // it; an empty DISPLAY counts as unset. A -platform argument overrides the variable, so
    // "offscreen" clears the check, while --platform xcb brings the X check back although the
    // variable names another platform.
    const Case cases[] = {
        {"nothing named", std::nullopt, std::nullopt, std::nullopt, {}, needs},
        {"X named, no display", "xcb", std::nullopt, std::nullopt, {}, needs},
        {"X with options, no display", "xcb:nograb", QByteArray(), std::nullopt, {}, needs},
        {"X named, no server", "xcb", noneBytes, std::nullopt, {}, cannot},
        {"Qt's choice, no server", std::nullopt, noneBytes, std::nullopt, {}, cannot},
        {"the display on the command line", "xcb", std::nullopt, std::nullopt, {"-display", none}, cannot},
        {"the platform on the command line", "xcb", std::nullopt, std::nullopt, {"-platform", "offscreen"}, {}},
        {"X on the command line", "offscreen", std::nullopt, std::nullopt, {"--platform", "xcb"}, needs},
        {"another platform", "offscreen", std::nullopt, std::nullopt, {}, {}},
        {"a list of platforms", "wayland;xcb", std::nullopt, std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        // The guard is made inside the loop, so each case starts from the process's own variables,
        // not from the previous case's.
        ScopedEnv env{{"QT_QPA_PLATFORM", c.platform}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}};
        // The list is the program name followed by the case's arguments, as argv would be; the
        // case's name is printed on a mismatch.
        EXPECT_EQ(UnreachableDisplayText(QStringList{QStringLiteral("Kestrovan10")} + c.args), c.line) << c.what;
    }
}

// A display that answers is let through (a virtual X server, where there is one).
TEST(DisplayCheck, ADisplayThatAnswersIsLetThrough)
{
    // Xvfb's -displayfd makes the server write its display number and a newline to this pipe once
    // it is ready.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    // In the child, a failed exec ends with _exit(127), which runs no atexit handlers or test
    // cleanup of the copied process.
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads one byte at a time until a newline, end of file, a failed read, or ten seconds (poll
    // takes milliseconds) with no data; "99\n" trims to "99" and becomes the display ":99".
    while (!number.endsWith('\n') && ::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1)
            break;
        number += c;
    }
    ::close(fds[0]);
    // Nothing read means Xvfb is missing or did not start; the child is signalled and reaped
    // before the skip so no process is left behind.
    if (number.trimmed().isEmpty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "no virtual X server here (Xvfb)";
    }
    {
        // WAYLAND_DISPLAY is unset so the outcome rests on the X server alone.
        ScopedEnv env{
            {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":" + number.trimmed()}, {"WAYLAND_DISPLAY", std::nullopt}};
        EXPECT_EQ(UnreachableDisplayText({QStringLiteral("Kestrovan10")}), QString());
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// In a Wayland session Qt tries its Wayland platform before the X one: it is left to Qt
// only when Qt's Wayland plugin is installed and a compositor answers; otherwise the
// X display decides, and with none the one line is said instead of Qt's abort.
TEST(DisplayCheck, AWaylandSessionIsLeftToQtOnlyWhenItsPlatformCanStart)
{
    // A temporary tree holds a runtime directory for the socket and a plugin directory with an
    // empty file named like Qt's Wayland plugin; the case expecting the start to go on shows the
    // empty file is enough.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString runtime = tmp.filePath(QStringLiteral("run"));
    const QString plugins = tmp.filePath(QStringLiteral("plugins"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QDir().mkpath(plugins + QStringLiteral("/platforms")));
    QFile plugin(plugins + QStringLiteral("/platforms/libqwayland-generic.so"));
    ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
    plugin.close();
    // A compositor's socket that takes connections.
    const QString socketPath = runtime + QStringLiteral("/wayland-7");
    // A listening Unix socket lets a connect succeed with no Wayland protocol behind it; nothing
    // is accepted, connections wait in the backlog of 8.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketBytes = QFile::encodeName(socketPath);
    // sun_path must hold the path and a terminating zero, which the zeroed address supplies, so
    // the path must be strictly shorter than the field.
    ASSERT_LT(static_cast<size_t>(socketBytes.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketBytes.constData(), static_cast<size_t>(socketBytes.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    // True when Qt's installed plugin directory already has a Wayland plugin; then the "no plugin"
    // cases cannot be staged and are skipped.
    const bool systemPlugin = !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
                                   .entryList({QStringLiteral("libqwayland*.so")}, QDir::Files)
                                   .isEmpty();

    const QString none = NoServerDisplay();
    ASSERT_FALSE(none.isEmpty());
    const QString needs = QStringLiteral("Kestrovan 10 needs a graphical desktop: log in to a desktop session, or "
                                         "connect with 'ssh -X', and run it again.");
    const QString cannot = QStringLiteral("Kestrovan 10 cannot reach the display \"%1\": log in to a desktop "
                                          "session, or connect with 'ssh -X', and run it again.")
                               .arg(none);
    struct Case {
        const char* what;
        QByteArray wayland;
        bool plugin;
        std::optional<QByteArray> display;
        QString line;
    };
    // A bare name is looked up under XDG_RUNTIME_DIR and a full path is taken as it is;
    // "wayland-8" has no socket, so the X display decides, giving "needs" when unset and "cannot"
    // with the free number. Without the plugin, a live compositor is not enough.
    const Case cases[] = {
        {"a compositor and the plugin", "wayland-7", true, std::nullopt, {}},
        {"the compositor by its path", socketBytes, true, std::nullopt, {}},
        {"no compositor of that name", "wayland-8", true, std::nullopt, needs},
        {"no compositor, an X display that does not answer", "wayland-8", true, none.toLocal8Bit(), cannot},
        {"no plugin", "wayland-7", false, std::nullopt, needs},
        {"no plugin, an X display that does not answer", "wayland-7", false, none.toLocal8Bit(), cannot},
    };
    for (const Case& c : cases) {
        if (!c.plugin && systemPlugin)
            continue;  // Qt's own Wayland plugin is installed here
        // QT_QPA_PLATFORM is unset so Qt's own choice applies; the plugin path variable points at
        // the temporary tree only in the plugin cases.
        ScopedEnv env{{"QT_QPA_PLATFORM", std::nullopt},
                      {"QT_QPA_PLATFORM_PLUGIN_PATH", std::nullopt},
                      {"QT_PLUGIN_PATH", c.plugin ? std::optional(QFile::encodeName(plugins)) : std::nullopt},
                      {"XDG_RUNTIME_DIR", QFile::encodeName(runtime)},
                      {"WAYLAND_DISPLAY", c.wayland},
                      {"DISPLAY", c.display}};
        EXPECT_EQ(UnreachableDisplayText({QStringLiteral("Kestrovan10")}), c.line) << c.what;
    }
    ::close(listener);
}
