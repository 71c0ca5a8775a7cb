// Whether the display can be reached, looked at before the application object is made:
// the X platform, named or Qt's own choice, needs a display that answers; other platforms
// and a Wayland session are left to Qt.
#include "Display.h"

#include <QFile>
#include <gtest/gtest.h>
#include <csignal>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets the variables for a scope (nullopt: unset) and puts back what was there.
class ScopedEnv {
public:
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
    for (int n = 187; n < 300; ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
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
    struct Case {
        const char* what;
        std::optional<QByteArray> platform, display, wayland;
        QStringList args;
        QString line;
    };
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
        {"a Wayland session", std::nullopt, std::nullopt, "wayland-0", {}, {}},
        {"a list of platforms", "wayland;xcb", std::nullopt, std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        ScopedEnv env{{"QT_QPA_PLATFORM", c.platform}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}};
        EXPECT_EQ(UnreachableDisplayText(QStringList{QStringLiteral("Kestrovan10")} + c.args), c.line) << c.what;
    }
}

// A display that answers is let through (a virtual X server, where there is one).
TEST(DisplayCheck, ADisplayThatAnswersIsLetThrough)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    while (!number.endsWith('\n') && ::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1)
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.trimmed().isEmpty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "no virtual X server here (Xvfb)";
    }
    {
        ScopedEnv env{
            {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":" + number.trimmed()}, {"WAYLAND_DISPLAY", std::nullopt}};
        EXPECT_EQ(UnreachableDisplayText({QStringLiteral("Kestrovan10")}), QString());
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}
