#include "Display.h"

#include <dlfcn.h>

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
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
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
