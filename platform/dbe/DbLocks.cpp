#include "DbLocks.h"

#include "DbError.h"
#include "SysUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// ---- the folder's check lock ----

TFolderLock::~TFolderLock() { Release(); }

bool TFolderLock::Acquire(const QString& folder, int waitMs)
{
    Release();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void TFolderLock::Release()
{
    if (fd_ >= 0)
        ::close(fd_);  // gives the lock back
    fd_ = -1;
}

// ---- the office suite's lock files ----

namespace {

// The profile field of the program's own lock files: the process that made it (its
// number, its start in clock ticks since boot and the boot's ID), so a lock file left by
// a process that is gone is told from one whose process still runs, even after a
// restart gave the number to another process.
constexpr char kOwnProfile[] = "kestrovan-process:";

QByteArray ReadSmall(const QString& path)
{
    QByteArray bytes;
    QString error;
    if (!ReadRegularFile(path, 4096, bytes, error, false))
        return QByteArray();
    return bytes;
}

QString HostName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(host);
}

QString SystemUser()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

QString BootId() { return QString::fromLatin1(ReadSmall(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed()); }

// The process's start time in clock ticks after boot (the 22nd field of its stat line);
// empty when there is no such process.
QString ProcessStart(qint64 pid)
{
    const QByteArray stat = ReadSmall(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return QString();
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    return rest.size() > 19 ? QString::fromLatin1(rest[19]) : QString();  // fields 3.. after the name
}

QString Escaped(const QString& field)
{
    QString out;
    for (const QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The fields of a lock file's line, up to its ';'.
QStringList LockFields(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QStringList fields{QString()};
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            fields.last() += text.at(++i);
        } else if (c == QLatin1Char(',')) {
            fields << QString();
        } else if (c == QLatin1Char(';') || c == QLatin1Char('\n')) {
            break;
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

bool IsOwn(const QStringList& fields) { return fields.size() >= 5 && fields[4].startsWith(QLatin1String(kOwnProfile)); }

// One of the program's own lock files, made on this host by a process that is gone.
bool IsOwnStale(const QStringList& fields)
{
    if (!IsOwn(fields) || fields[2] != HostName())
        return false;
    const QStringList parts = fields[4].mid(int(sizeof kOwnProfile) - 1).split(QLatin1Char(':'));
    bool ok = false;
    const qint64 pid = parts.value(0).toLongLong(&ok);
    if (!ok || parts.size() < 3)
        return true;
    if (parts[2] != BootId())
        return true;
    const QString start = ProcessStart(pid);
    return start.isEmpty() || start != parts[1];
}

QByteArray OwnLine()
{
    static const QString profile = QLatin1String(kOwnProfile) + QString::number(::getpid()) + QLatin1Char(':') +
                                   ProcessStart(::getpid()) + QLatin1Char(':') + BootId();
    const QStringList fields{QStringLiteral("Kestrovan"), SystemUser(), HostName(),
                             QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")), profile};
    QStringList escaped;
    for (const QString& f : fields)
        escaped << Escaped(f);
    return escaped.join(QLatin1Char(',')).toUtf8() + ';';
}

bool IsRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes the lock file with this content unless a file is at its name; an own lock file
// of a process that is gone is replaced. Returns the content written, empty when none.
QByteArray MakeOwnLock(const QString& lockFile)
{
    const QByteArray native = QFile::encodeName(lockFile);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const QByteArray line = OwnLine();
            const bool ok = WriteAll(fd, line);
            ::close(fd);
            if (ok)
                return line;
            ::unlink(native.constData());
            return QByteArray();
        }
        if (errno != EEXIST || !IsRegularFile(lockFile) || !IsOwnStale(LockFields(ReadSmall(lockFile))))
            return QByteArray();
        ::unlink(native.constData());
    }
    return QByteArray();
}

struct HeldLock {
    int users = 0;
    QByteArray line;  // what the program wrote there, empty when it made none
};
std::mutex g_heldMutex;
std::map<QString, HeldLock>& HeldLocks()
{
    static std::map<QString, HeldLock> held;
    return held;
}

} // namespace

QString OfficeLockFile(const QString& file)
{
    const QFileInfo fi(file);
    return fi.absoluteDir().filePath(QStringLiteral(".~lock.") + fi.fileName() + QLatin1Char('#'));
}

QString OfficeLockHolder(const QString& file)
{
    const QString lockFile = OfficeLockFile(file);
    struct stat st {};
    if (::lstat(QFile::encodeName(lockFile).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return QString();
    const QStringList fields = LockFields(ReadSmall(lockFile));
    if (IsOwn(fields))
        return QString();
    QString who = fields.value(0).isEmpty() ? fields.value(1) : fields.value(0);
    QString text;
    if (!who.isEmpty())
        text += who;
    if (!fields.value(2).isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("on ") + fields.value(2);
    if (!fields.value(3).isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("since ") + fields.value(3);
    return (text.isEmpty() ? QString() : text + QStringLiteral(", ")) + QStringLiteral("lock file ") + lockFile;
}

namespace {

OfficeLockQuestion g_question;  // guarded by g_answersMutex, as the rest
// Lock files (with their line) the user said are still held, while a TOfficeLockAnswers
// lives; and those being asked about now, so that a wait reached again from inside the
// question's box does not ask twice.
std::mutex g_answersMutex;
int g_answerScopes = 0;
std::set<std::pair<QString, QByteArray>> g_stillHeld;
std::set<QString> g_asking;

// A lock file this user's office program on this host may have left when it was killed
// (the office suite on the same machine under the same user, the program's own aside).
// An empty lock file of this user's is one whose maker was killed between making it and
// writing its line: nobody can be holding the table through it.
bool MayBeLeftOver(const QString& lockFile, const QByteArray& line)
{
    if (line.isEmpty()) {
        struct stat st {};
        return ::lstat(QFile::encodeName(lockFile).constData(), &st) == 0 && st.st_size == 0 &&
               st.st_uid == ::geteuid();
    }
    const QStringList fields = LockFields(line);
    return !IsOwn(fields) && fields.size() >= 3 && !fields[1].isEmpty() && fields[1] == SystemUser() &&
           fields[2] == HostName();
}

// Asks whether the program that made the lock file is still open; on No removes the
// file (when it still holds the line shown) and returns true.
bool RemovedAsLeftOver(const QString& file, const QString& holder)
{
    const QString lockFile = OfficeLockFile(file);
    if (!IsRegularFile(lockFile))
        return false;
    const QByteArray line = ReadSmall(lockFile);
    if (!MayBeLeftOver(lockFile, line))
        return false;
    OfficeLockQuestion question;
    {
        std::lock_guard<std::mutex> g(g_answersMutex);
        if (!g_question || g_asking.count(lockFile) != 0 || g_stillHeld.count({lockFile, line}) != 0)
            return false;
        question = g_question;
        g_asking.insert(lockFile);
    }
    const QString text =
        QStringLiteral("Table %1 is in use: another program has it open (%2).\n\nIs that office program still open?\n\n"
                       "The lock file may be left over from an office program that ended without closing the table "
                       "(it was killed, or the computer stopped). It is a hidden file: %3\n\nAnswer No only when no "
                       "office program has the table open: the lock file is then removed and the program goes on.")
            .arg(file, holder, lockFile);
    bool stillOpen = true;
    try {
        stillOpen = question(text, file);
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> g(g_answersMutex);
        g_asking.erase(lockFile);
        if (stillOpen && g_answerScopes > 0)
            g_stillHeld.insert({lockFile, line});
    }
    if (stillOpen)
        return false;
    // Only the file the user was asked about goes: one the office program made again
    // meanwhile stays.
    return ReadSmall(lockFile) == line && ::unlink(QFile::encodeName(lockFile).constData()) == 0;
}

bool BeingAsked(const QString& file)
{
    std::lock_guard<std::mutex> g(g_answersMutex);
    return g_asking.count(OfficeLockFile(file)) != 0;
}

} // namespace

void SetOfficeLockQuestion(OfficeLockQuestion question)
{
    std::lock_guard<std::mutex> g(g_answersMutex);
    g_question = std::move(question);
}

TOfficeLockAnswers::TOfficeLockAnswers()
{
    std::lock_guard<std::mutex> g(g_answersMutex);
    ++g_answerScopes;
}

TOfficeLockAnswers::~TOfficeLockAnswers()
{
    std::lock_guard<std::mutex> g(g_answersMutex);
    if (--g_answerScopes == 0)
        g_stillHeld.clear();
}

void WaitForOfficeLock(const QString& file, int waitMs)
{
    QString holder = OfficeLockHolder(file);
    if (holder.isEmpty())
        return;
    if (RemovedAsLeftOver(file, holder)) {
        holder = OfficeLockHolder(file);
        if (holder.isEmpty())
            return;
    }
    // Reached again from inside the question's box (a write queued by a grid): in use
    // at once, so the box is not frozen by a wait.
    if (BeingAsked(file))
        waitMs = 0;
    // Bounded like a held file lock: the program answers again after a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder = OfficeLockHolder(file);
        if (holder.isEmpty())
            return;
    }
    throw EDatabaseError(QStringLiteral("Table %1 is in use: another program has it open (%2). Close the table in "
                                        "that program. If that program is no longer running, the lock file may be "
                                        "left over: delete the hidden file %3 and try again.")
                             .arg(file, holder, OfficeLockFile(file)));
}

QStringList RemoveStaleOfficeLocks(const QString& folder)
{
    QStringList removed;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral(".~lock.*#")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (IsRegularFile(path) && IsOwnStale(LockFields(ReadSmall(path))) &&
            ::unlink(QFile::encodeName(path).constData()) == 0)
            removed << path;
    }
    return removed;
}

TOfficeLockHold::TOfficeLockHold(const QString& file) : lockFile_(OfficeLockFile(file))
{
    std::lock_guard<std::mutex> g(g_heldMutex);
    HeldLock& h = HeldLocks()[lockFile_];
    if (h.users++ == 0 || h.line.isEmpty())
        h.line = MakeOwnLock(lockFile_);
}

void TOfficeLockHold::Renew()
{
    std::lock_guard<std::mutex> g(g_heldMutex);
    HeldLock& h = HeldLocks()[lockFile_];
    // Gone (removed by hand, or another program's was there at first): made again.
    if (h.line.isEmpty() || ReadSmall(lockFile_) != h.line)
        h.line = MakeOwnLock(lockFile_);
}

TOfficeLockHold::~TOfficeLockHold()
{
    std::lock_guard<std::mutex> g(g_heldMutex);
    auto it = HeldLocks().find(lockFile_);
    if (it == HeldLocks().end() || --it->second.users > 0)
        return;
    // Only the file the program wrote goes: one another program put there since stays.
    if (!it->second.line.isEmpty() && ReadSmall(lockFile_) == it->second.line)
        ::unlink(QFile::encodeName(lockFile_).constData());
    HeldLocks().erase(it);
}
