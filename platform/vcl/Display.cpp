#include "Display.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>

#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char* const kHowTo = "log in to a desktop session, or connect with 'ssh -X', and run it again.";

// Connects to the X display as Qt's X platform would and says whether it answered. The
// library is the one that platform itself loads; without it nothing is decided here.
bool XDisplayAnswers(const QString& display, bool& known)
{
    known = false;
    void* lib = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(::dlsym(lib, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(::dlsym(lib, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(::dlsym(lib, "xcb_disconnect"));
    bool answers = false;
    if (connect && hasError && disconnect) {
        known = true;
        const QByteArray name = display.toLocal8Bit();
        // A failed connection is an object too: it is freed the same way.
        void* c = connect(name.constData(), nullptr);
        answers = c && hasError(c) == 0;
        if (c)
            disconnect(c);
    }
    ::dlclose(lib);
    return answers;
}

// Whether Qt's Wayland platform plugin is installed where Qt looks for platforms.
bool WaylandPluginInstalled()
{
    QStringList folders;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM_PLUGIN_PATH"))
        folders << qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    for (const QString& folder : folders)
        if (!QDir(folder).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
            return true;
    return false;
}

// Whether a Wayland compositor answers on the socket `name` (WAYLAND_DISPLAY: a path, or
// a name in the user's runtime folder) as the Wayland client library would find it.
bool WaylandSocketAnswers(const QString& name)
{
    QString path = name;
    if (!QDir::isAbsolutePath(path)) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + QLatin1Char('/') + name;
    }
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bytes.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

} // namespace

QString UnreachableDisplayText(const QStringList& args)
{
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    QString display = qEnvironmentVariable("DISPLAY");
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("-platform") || a == QLatin1String("--platform"))
            platform = args[++i];
        else if (a == QLatin1String("-display") || a == QLatin1String("--display"))
            display = args[++i];
    }
    platform = platform.section(QLatin1Char(':'), 0, 0);
    if (platform.isEmpty()) {
        // In a Wayland session Qt tries its Wayland platform first and the X one after it:
        // only a Wayland platform that can start is left to Qt.
        const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (!wayland.isEmpty() && WaylandPluginInstalled() && WaylandSocketAnswers(wayland))
            return {};
        platform = QStringLiteral("xcb");
    }
    if (platform != QLatin1String("xcb"))
        return {};
    if (display.isEmpty())
        return QStringLiteral("Kestrovan 10 needs a graphical desktop: ") + QLatin1String(kHowTo);
    bool known = false;
    if (XDisplayAnswers(display, known) || !known)
        return {};
    return QStringLiteral("Kestrovan 10 cannot reach the display \"%1\": ").arg(display) + QLatin1String(kHowTo);
}
