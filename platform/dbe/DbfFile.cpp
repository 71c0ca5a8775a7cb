/*
 * Reads and writes a dBASE table through its own file descriptor. shapelib parses the header only
 * at construction; after that, records are read with pread or a shared mmap and written with
 * pwrite followed by fdatasync. Each writing method checks the file is writable and uses
 * KV_LOCK(true). It then confirms through isCurrent that the path still names the same file with
 * the same layout before changing any bytes. Locks are fcntl open-file-description locks counted
 * in lockDepth_, so nested lock and unlock calls, including those of a Mapping, release the file
 * only at the outermost unlock. Text is decoded and encoded through DbfCodePage, using the page
 * named by header byte 29, or, for an unmarked table, Windows-1252 or UTF-8 as found by scanning
 * its character fields.
 */
#include "DbfFile.h"

#include "DbError.h"
#include "DbLocks.h"
#include "DbfCodePage.h"
#include "SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <strings.h>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <shapefil.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Windows-1252 characters 0x80..0x9F; the rest of the code page equals Latin-1.
// Unassigned positions read as the C1 control of the same number.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Reads errno when called, so it must run before any call that can change errno; mapRecords takes
// its reason before unlocking for this reason.
QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The characters of a text that code page `page` cannot hold, each once and quoted, in
// the order they come.
QStringList UnheldCharacters(int page, const QString& text)
{
    QStringList unheld;
    QByteArray ignored;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one character, so it is tested and quoted whole rather than
        // as two halves that no page could encode alone.
        const QString ch = text.mid(i, text.at(i).isHighSurrogate() ? 2 : 1);
        i += ch.size() - 1;
        const QString quoted = QLatin1Char('\'') + ch + QLatin1Char('\'');
        // Each character is encoded on its own; a character that fails twice is listed once,
        // because the quoted forms are compared.
        if (!DbfCodePage::Encode(page, ch, ignored) && !unheld.contains(quoted))
            unheld << quoted;
    }
    return unheld;
}

// A dBASE number: blanks, a sign, digits and at most one point, with at least one
// digit. Anything else (an exponent, "nan", "inf", a '*' of another writer's overflow)
// is no number, so no infinity or NaN can come out of a table.
bool ParseNumber(const char* p, int n, double& out)
{
    // Leading and trailing blanks are dropped first, so a right-justified field such as "   -12.5"
    // leaves "-12.5".
    while (n > 0 && *p == ' ') {
        ++p;
        --n;
    }
    while (n > 0 && p[n - 1] == ' ')
        --n;
    if (n == 0)
        return false;
    const char* end = p + n;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading '+'; a
    // second sign then fails the digit loop, so "--1" is no number.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int digits = 0, points = 0;
    // The first point is let through; a second one makes ++points equal 2 and falls to the
    // rejecting branch, so "1.2.3" is no number.
    for (const char* q = p; q < end; ++q) {
        if (*q >= '0' && *q <= '9')
            ++digits;
        else if (*q == '.' && ++points == 1)
            continue;
        else
            return false;
    }
    // A lone sign or a lone point has no digit and is refused here: "-" and "." give false.
    if (digits == 0)
        return false;
    double v = 0;
    const auto r = std::from_chars(p, end, v, std::chars_format::fixed);
    // A digit string too long for a double makes from_chars report an error, and the isfinite test
    // keeps any infinity out of the result.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return false;
    out = negative ? -v : v;
    return true;
}

// shapelib derives the file name from the table name (it would open "x.dbf" for
// "x.dbk"); its file hook opens the file the engine was asked for instead.
thread_local QByteArray OpenPath;
// Holds shapelib's last error text for this thread, so the constructor can name it when DBFOpenLL
// fails.
thread_local QByteArray OpenError;

// Only a request for a ".dbf" name is served, from the path the constructor put in OpenPath; any
// other name, such as the code page file shapelib looks for, gets null and counts as missing.
SAFile OpenExactFile(const char* filename, const char* access)
{
    const size_t n = std::strlen(filename);
    if (n >= 4 && strcasecmp(filename + n - 4, ".dbf") == 0)
        return reinterpret_cast<SAFile>(std::fopen(OpenPath.constData(), access));
    return nullptr;  // no code page file: the header's byte says it
}

void KeepError(const char* message) { OpenError = message; }

} // namespace

// Windows-1252 decoding of exactly n bytes, one character per byte: 0x80..0x9F go through
// kCp1252High, and every other byte is the Latin-1 character of its number.
QString DbfFile::decode(const char* bytes, int n)
{
    QString s(n, Qt::Uninitialized);
    QChar* out = s.data();
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out[i] = (c >= 0x80 && c < 0xA0) ? QChar(kCp1252High[c - 0x80]) : QChar(c);
    }
    return s;
}

QByteArray DbfFile::encode(const QString& text)
{
    QByteArray b(text.size(), Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        char c = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            c = static_cast<char>(u);
        } else {
            // A linear search of the 32 high positions; the C1 controls kept there (for example
            // U+0081) map back to their own byte.
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == u) {
                    c = static_cast<char>(0x80 + k);
                    break;
                }
        }
        b[i] = c;
    }
    return b;
}

// Opens the file, has shapelib read its field layout, checks that layout, and reads the version
// and driver bytes. Any failure closes the descriptor and throws, so no half-open object is left.
DbfFile::DbfFile(const QString& path) : path_(path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps open from waiting on a fifo; the fstat below then refuses anything that is
    // not a regular file.
    fd_ = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // never waits on a fifo
    writable_ = fd_ >= 0;
    // Only permission and read-only-filesystem errors fall back to a read-only open, which leaves
    // writable_ false; other errors fail at once.
    if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd_ = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        fail(QStringLiteral("Cannot open table %1: %2").arg(path, Errno()));
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        fail(QStringLiteral("Cannot open table %1: not a file").arg(path));
    }

    // The structure through shapelib: field names, kinds, widths and offsets.
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = OpenExactFile;
    hooks.Error = KeepError;
    // OpenExactFile reads this thread-local value, so it must be set on the same thread just
    // before DBFOpenLL.
    OpenPath = native;
    OpenError.clear();
    DBFHandle h = DBFOpenLL(native.constData(), "rb", &hooks);
    if (!h) {
        ::close(fd_);
        fd_ = -1;
        fail(QStringLiteral("Cannot open table %1: not a dBASE table%2")
                 .arg(path, OpenError.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(OpenError))));
    }
    headerLength_ = h->nHeaderLength;
    recordLength_ = h->nRecordLength;
    // Byte 0 of a record is the deletion flag, so the first field must start at offset 1. Each
    // next field must start where the one before it ended: widths 10 and 5 need offsets 1 and 11
    // and a record length of 16.
    int sum = 1;
    bool sane = h->nFields > 0;
    for (int i = 0; i < h->nFields; ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        DBFGetFieldInfo(h, i, name, &width, &decimals);
        DbfFieldDef f;
        f.name = QString::fromLatin1(name).trimmed();
        f.type = h->pachFieldType[i];
        f.width = h->panFieldSize[i];
        f.decimals = h->panFieldDecimals[i];
        f.offset = h->panFieldOffset[i];
        if (f.width <= 0 || f.offset != sum || f.name.isEmpty())
            sane = false;
        sum += f.width;
        fields_.push_back(f);
    }
    DBFClose(h);
    // These checks guarantee recordLength_ is at least 2, which keeps the divisions by it in
    // recordCount and heldRecordCount from dividing by zero. The header must also hold 32 bytes
    // for itself and 32 for each field.
    if (!sane || sum != recordLength_ || headerLength_ < 32 * static_cast<int>(fields_.size() + 1)) {
        ::close(fd_);
        fd_ = -1;
        fail(QStringLiteral("Cannot open table %1: the table's header is damaged").arg(path));
    }
    // On a short read, version_ and codePage_ keep the values they had before.
    unsigned char head[32] = {};
    if (::pread(fd_, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
        version_ = head[0];
        codePage_ = DbfCodePage::ForDriver(head[29]);
    }
    // The memo file is opened only when some field has type 'M'; a table without one never touches
    // a ".dbt" file.
    for (const DbfFieldDef& f : fields_)
        if (f.type == 'M') {
            openMemo();
            break;
        }
}

// The memo file is the table's name with ".dbt" (as the office suite and dBASE name
// it, in either case). It is read only; a table whose memo file is missing still opens,
// and its memo texts cannot be read.
void DbfFile::openMemo()
{
    const QFileInfo fi(path_);
    const QString base = fi.dir().filePath(fi.completeBaseName());
    // The lower-case name is tried first; a name that exists but is no regular file is skipped
    // like a missing one.
    for (const char* ext : {".dbt", ".DBT"}) {
        const QByteArray native = QFile::encodeName(base + QLatin1String(ext));
        const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        // dBASE IV keeps its block size in the memo header; dBASE III blocks are 512 bytes.
        if ((version_ & 0x0F) == 0x0B) {
            unsigned char h[22] = {};
            if (::pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h)) {
                // The block size is a little-endian 16-bit value at bytes 20..21. A value below 32
                // is ignored, so memoBlock_ keeps the size it already had.
                const int size = h[20] | (h[21] << 8);
                if (size >= 32)
                    memoBlock_ = size;
            }
        }
        memoFd_ = fd;
        return;
    }
    // Only reached when neither name opened as a regular file; memoBytes reports this text for
    // each memo it cannot read.
    memoError_ = QStringLiteral("its memo file %1.dbt cannot be read").arg(fi.completeBaseName());
}

// Gives the raw bytes of a memo field's text. A blank reference or block 0 gives an empty text and
// true; a reference that is not a number, a missing memo file or a read error gives false and a
// problem text.
bool DbfFile::memoBytes(const char* record, int field, QByteArray& out, QString& problem) const
{
    // Longer than any text field: more is never needed to say a memo does not fit.
    constexpr qint64 kMemoReadLimit = 65536;
    out.clear();
    const DbfFieldDef& f = fields_[field];
    const QByteArray ref = QByteArray(record + f.offset, f.width).trimmed();
    if (ref.isEmpty())
        return true;
    bool ok = false;
    const qint64 block = ref.toLongLong(&ok);
    // The upper bound keeps block * memoBlock_ from overflowing qint64 on the line that computes
    // the offset.
    if (!ok || block < 0 || block > std::numeric_limits<qint64>::max() / memoBlock_) {
        problem = QStringLiteral("the memo reference '%1' is no block number").arg(QString::fromLatin1(ref));
        return false;
    }
    if (block == 0)
        return true;
    if (memoFd_ < 0) {
        problem = memoError_;
        return false;
    }
    const qint64 offset = block * memoBlock_;
    // The 8 extra bytes are the dBASE IV block header, so a text of the full limit still fits
    // behind it.
    QByteArray chunk(static_cast<int>(kMemoReadLimit + 8), Qt::Uninitialized);
    ssize_t n;
    do {
        n = ::pread(memoFd_, chunk.data(), chunk.size(), offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        problem = QStringLiteral("its memo file cannot be read: %1").arg(Errno());
        return false;
    }
    // A read near the end of the memo file may give fewer bytes, or none; the checks below work on
    // what was actually read.
    chunk.resize(static_cast<int>(n));
    if (chunk.size() >= 8 && static_cast<unsigned char>(chunk[0]) == 0xFF &&
        static_cast<unsigned char>(chunk[1]) == 0xFF && chunk[2] == 0x08 && chunk[3] == 0x00) {
        // dBASE IV: a block header with the memo's length, the header included.
        const auto* h = reinterpret_cast<const unsigned char*>(chunk.constData());
        // Little-endian length at bytes 4..7, and it counts the 8 header bytes: a length of 20
        // gives 12 bytes of text starting at byte 8.
        const quint32 length = h[4] | (h[5] << 8) | (h[6] << 16) | (quint32(h[7]) << 24);
        const qint64 text = std::max<qint64>(0, static_cast<qint64>(length) - 8);
        out = chunk.mid(8, static_cast<int>(std::min<qint64>(text, chunk.size() - 8)));
    } else {
        // dBASE III: the text runs to its end mark.
        const int end = chunk.indexOf('\x1A');
        out = end >= 0 ? chunk.left(end) : chunk;
    }
    // A memo longer than the limit is cut, which is still longer than any text field, so a memo
    // that is too long is still seen as not fitting.
    if (out.size() > kMemoReadLimit)
        out.truncate(static_cast<int>(kMemoReadLimit));
    // Trailing blanks and NULs are dropped, as for a fixed-width field.
    while (!out.isEmpty() && (out.back() == ' ' || out.back() == '\0'))
        out.chop(1);
    return true;
}

// Unlike text, a byte the page does not define is an error here; the problem text names that byte
// and the page, with an unmarked table named as 1252.
bool DbfFile::strictText(const char* record, int field, QString& out, QString& problem) const
{
    const DbfFieldDef& f = fields_[field];
    QByteArray memo;
    const char* p = record + f.offset;
    int n = f.width;
    if (f.type == 'M') {
        if (!memoBytes(record, field, memo, problem))
            return false;
        p = memo.constData();
        n = static_cast<int>(memo.size());
    } else {
        // Only a fixed field is trimmed here; memoBytes has already trimmed a memo's text.
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0'))
            --n;
    }
    int bad = 0;
    if (DbfCodePage::Decode(codePage_, p, n, out, &bad))
        return true;
    problem = QStringLiteral("byte 0x%1 is no character of code page %2")
                  .arg(QString::asprintf("%02X", static_cast<unsigned char>(p[bad])))
                  .arg(codePage_ != 0 ? codePage_ : 1252);
    return false;
}

DbfFile::~DbfFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (memoFd_ >= 0)
        ::close(memoFd_);
}

// Always throws, so the code after a failing check never runs.
void DbfFile::fail(const QString& what) const { throw EDatabaseError(what); }

namespace {

// The lock wait is cut into slices by a thread timer whose signal interrupts the
// blocking call (the handler does nothing; the signal is installed without SA_RESTART).
// Waiting in the kernel keeps the place in the lock's queue that polling would lose to
// a busy writer.
void WakeLockWaiter(int) {}

// Installs the handler once, the first time it is called, and keeps the answer: the signal number,
// or -1 if sigaction failed, in which case lock waits fall back to polling.
int LockWaitSignal()
{
    static const int signo = [] {
        const int s = SIGRTMIN + 4;
        struct sigaction sa {};
        sa.sa_handler = WakeLockWaiter;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        return ::sigaction(s, &sa, nullptr) == 0 ? s : -1;
    }();
    return signo;
}

// A per-thread timer that sends the lock signal to the calling thread every 50 ms while it exists.
// If any step fails, armed stays false and no timer is left behind.
struct SliceTimer {
    timer_t id {};
    bool armed = false;
    SliceTimer()
    {
        const int signo = LockWaitSignal();
        if (signo < 0)
            return;
        struct sigevent ev {};
        // SIGEV_THREAD_ID sends the signal to this thread, the one blocked in fcntl, and not to
        // any thread of the process.
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = signo;
        ev._sigev_un._tid = ::gettid();
        if (::timer_create(CLOCK_MONOTONIC, &ev, &id) != 0)
            return;
        struct itimerspec slice {};
        slice.it_value.tv_nsec = 50 * 1000 * 1000;
        slice.it_interval.tv_nsec = 50 * 1000 * 1000;
        armed = ::timer_settime(id, 0, &slice, nullptr) == 0;
        if (!armed)
            ::timer_delete(id);
    }
    ~SliceTimer()
    {
        if (armed)
            ::timer_delete(id);
    }
    SliceTimer(const SliceTimer&) = delete;
    SliceTimer& operator=(const SliceTimer&) = delete;
};

} // namespace

// Nested locks are counted. A shared request inside any lock, or any request inside an exclusive
// one, only raises the depth. A shared lock asked to become exclusive calls acquire again, and
// fcntl converts the lock held by this descriptor.
void DbfFile::lock(bool exclusive) const
{
    if (lockDepth_ > 0 && (lockExclusive_ || !exclusive)) {
        ++lockDepth_;
        return;
    }
    acquire(exclusive);
    ++lockDepth_;
    // Once exclusive, the lock stays exclusive until the depth returns to zero.
    lockExclusive_ = lockExclusive_ || exclusive;
}

// Takes a whole-file fcntl lock on fd_, waiting at most kLockWaitMs; the time spent in
// WaitForOfficeLock comes on top of that.
void DbfFile::acquire(bool exclusive) const
{
    // The office suite holds a table it has open in memory and writes it back whole:
    // a row written meanwhile would be lost at its save.
    if (exclusive)
        WaitForOfficeLock(path_, kLockWaitMs);
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    // A first try that does not wait; most locks are free and taken here without a timer.
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0)
        return;
    // EAGAIN and EACCES mean another holder, and EINTR an interruption; any other error is a real
    // failure.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR)
        fail(QStringLiteral("Cannot lock table %1: %2").arg(path_, Errno()));
    // Another program may hold the file for as long as it likes: the wait is bounded,
    // so the program (waiting on its GUI thread) answers again after a few seconds.
    // Nothing is pumped meanwhile: a timer or a click run from inside a half-done
    // post could reach this same table again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    SliceTimer slices;
    for (;;) {
        // With the timer armed, the blocking call returns EINTR at each 50 ms slice so the
        // deadline can be checked; without it the loop polls every 10 ms.
        if (::fcntl(fd_, slices.armed ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return;
        if (errno != EINTR && errno != EAGAIN && errno != EACCES)
            fail(QStringLiteral("Cannot lock table %1: %2").arg(path_, Errno()));
        if (std::chrono::steady_clock::now() >= deadline)
            fail(QStringLiteral("Table %1 is in use: another program holds it locked").arg(path_));
        if (!slices.armed)
            ::usleep(10000);
    }
}

// An unlock with no lock held is ignored. Only the outermost unlock releases the file, so a
// release never cuts short the lock of an enclosing caller.
void DbfFile::unlock() const
{
    if (lockDepth_ == 0 || --lockDepth_ > 0)
        return;
    lockExclusive_ = false;
    // l_start and l_len are left at zero, so the whole file is released, matching the range
    // acquire locked.
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

// Declares a Locker over this object for the rest of the enclosing scope.
#define KV_LOCK(exclusive) Locker locker_(this, exclusive)

// The table is current when three things hold: the open file still has a name, the path still
// leads to that same device and inode, and header bytes 8..11 still hold the header and record
// lengths read at open.
bool DbfFile::isCurrent() const
{
    struct stat open {}, named {};
    // A link count of 0 means the file was deleted while open; anything written to it would be
    // lost.
    if (::fstat(fd_, &open) != 0 || open.st_nlink == 0)
        return false;
    // Another inode under the path means the table was replaced, for example by a save that
    // renames a new file over it.
    if (::stat(QFile::encodeName(path_).constData(), &named) != 0 || named.st_dev != open.st_dev ||
        named.st_ino != open.st_ino)
        return false;
    // The same file rewritten in place with another layout is no longer this table either.
    unsigned char h[4];
    ssize_t n;
    do {
        n = ::pread(fd_, h, 4, 8);
    } while (n < 0 && errno == EINTR);
    return n == 4 && (h[0] | (h[1] << 8)) == headerLength_ && (h[2] | (h[3] << 8)) == recordLength_;
}

void DbfFile::ensureCurrent() const
{
    if (!isCurrent())
        throw ETableChanged(QStringLiteral("Table %1 was changed by another program: nothing was written").arg(path_));
}

// Names are compared without regard to case; the first matching field wins, and -1 means there is
// none.
int DbfFile::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// With a header that counts 100 records but a file long enough for 50.5 of them, the result is 50,
// since the division rounds down.
int DbfFile::recordCount() const
{
    const qint64 count = declaredRecordCount();
    // Records the header counts but the file does not hold (never written by this
    // engine) are left out rather than read as garbage.
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        const qint64 fits = (st.st_size - headerLength_) / recordLength_;
        if (fits < count)
            return static_cast<int>(std::max<qint64>(fits, 0));
    }
    return static_cast<int>(count);
}

qint64 DbfFile::declaredRecordCount() const
{
    unsigned char h[8];
    ssize_t n;
    do {
        n = ::pread(fd_, h, 8, 0);
    } while (n < 0 && errno == EINTR);
    if (n != 8)
        fail(QStringLiteral("Cannot read table %1: %2").arg(path_, n < 0 ? Errno() : QStringLiteral("file too short")));
    // The count is the little-endian 32-bit value at bytes 4..7.
    return h[4] | (h[5] << 8) | (h[6] << 16) | (qint64(h[7]) << 24);
}

// How many whole records the file length holds, whatever the header says; never negative.
qint64 DbfFile::heldRecordCount() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(QStringLiteral("Cannot read table %1: %2").arg(path_, Errno()));
    return std::max<qint64>(0, (st.st_size - headerLength_) / recordLength_);
}

// Reads one record of recordLength_ bytes with pread; an interrupted read is retried, and a read
// that ends early fails.
QByteArray DbfFile::readRecord(int recno) const
{
    QByteArray b(recordLength_, Qt::Uninitialized);
    const off_t off = static_cast<off_t>(headerLength_) + static_cast<off_t>(recno) * recordLength_;
    qint64 got = 0;
    while (got < recordLength_) {
        const ssize_t n = ::pread(fd_, b.data() + got, recordLength_ - got, off + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(QStringLiteral("Cannot read record %1 of table %2: %3")
                     .arg(recno + 1)
                     .arg(path_, n < 0 ? Errno() : QStringLiteral("file too short")));
        got += n;
    }
    return b;
}

DbfFile::Mapping::Mapping(const DbfFile* locked, void* base, size_t length, int headerLength)
    : locked_(locked), base_(base), length_(length), records_(static_cast<const char*>(base) + headerLength)
{
}

// The moved-from Mapping is left empty, so its destructor neither unmaps nor unlocks.
DbfFile::Mapping::Mapping(Mapping&& o) noexcept
    : locked_(o.locked_), base_(o.base_), length_(o.length_), records_(o.records_)
{
    o.locked_ = nullptr;
    o.base_ = nullptr;
    o.records_ = nullptr;
    o.length_ = 0;
}

DbfFile::Mapping& DbfFile::Mapping::operator=(Mapping&& o) noexcept
{
    if (this != &o) {
        // The mapping held before is released first, including its lock, before this one takes
        // over the other's.
        release();
        locked_ = o.locked_;
        base_ = o.base_;
        length_ = o.length_;
        records_ = o.records_;
        o.locked_ = nullptr;
        o.base_ = nullptr;
        o.records_ = nullptr;
        o.length_ = 0;
    }
    return *this;
}

DbfFile::Mapping::~Mapping() { release(); }

// The mapping goes before its lock.
void DbfFile::Mapping::release()
{
    if (base_)
        ::munmap(base_, length_);
    if (locked_)
        locked_->unlock();
    locked_ = nullptr;
    base_ = nullptr;
    records_ = nullptr;
    length_ = 0;
}

// Maps the header and count records read-only and shared. A Mapping with a count of 1 or more
// holds a shared lock until it is released; a count of 0 or less gives a default Mapping and takes
// no lock.
DbfFile::Mapping DbfFile::mapRecords(int count) const
{
    if (count <= 0)
        return Mapping();
    const size_t len = static_cast<size_t>(headerLength_) + static_cast<size_t>(count) * recordLength_;
    // The lock is taken before mapping, so no writer can change the mapped records while the
    // Mapping lives.
    lock(false);
    void* p = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        const QString reason = Errno();
        unlock();
        fail(QStringLiteral("Cannot read table %1: %2").arg(path_, reason));
    }
    return Mapping(this, p, len, headerLength_);
}

// Byte 0 is a blank, so a blank record is a live, undeleted record.
QByteArray DbfFile::blankRecord() const { return QByteArray(recordLength_, ' '); }

// Writes all n bytes at offset, retrying after EINTR and after partial writes; a write that
// returns 0 fails as "no space".
void DbfFile::writeAll(qint64 offset, const char* data, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd_, data + done, n - done, offset + done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            fail(QStringLiteral("Cannot write table %1: %2").arg(path_, w < 0 ? Errno() : QStringLiteral("no space")));
        done += w;
    }
}

// fdatasync is repeated after EINTR; any other error fails, and the writes before it may not be on
// disk.
void DbfFile::sync()
{
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR)
            fail(QStringLiteral("Cannot write table %1: %2").arg(path_, Errno()));
    }
}

// Rewrites header bytes 1..7: the date of last change as year since 1900, month and day, then the
// record count as little-endian 32 bits. tm_year counts from 1900, so a year past 2155 is stored
// as 255.
void DbfFile::writeHeaderCount(int count)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    unsigned char h[7];
    h[0] = static_cast<unsigned char>(tm.tm_year > 255 ? 255 : tm.tm_year);
    h[1] = static_cast<unsigned char>(tm.tm_mon + 1);
    h[2] = static_cast<unsigned char>(tm.tm_mday);
    const quint32 c = static_cast<quint32>(count);
    h[3] = c & 0xFF;
    h[4] = (c >> 8) & 0xFF;
    h[5] = (c >> 16) & 0xFF;
    h[6] = (c >> 24) & 0xFF;
    writeAll(1, reinterpret_cast<const char*>(h), 7);
}

// A table the program writes says the set its texts are in, so other readers take
// them right; a table another program left unmarked becomes Windows-1252, which is
// what it was read as and is written in. One whose texts are UTF-8 (the office suite
// saved it so) stays unmarked and is written in UTF-8: marked, its texts would read
// garbled.
void DbfFile::markCodePage()
{
    // Nothing is written when byte 29 cannot be read, when it names a page ForDriver knows, or
    // when the table's texts were found to be UTF-8. A mark unknown to ForDriver counts as
    // unmarked and is overwritten.
    unsigned char mark = 0;
    if (::pread(fd_, &mark, 1, 29) != 1 || DbfCodePage::ForDriver(mark) != 0 || unmarkedSet(true) != 1252)
        return;
    const char m = static_cast<char>(DbfCodePage::kWindows1252Mark);
    writeAll(29, &m, 1);
    // From here on the table is known as 1252 and unmarkedSet is no longer asked.
    codePage_ = 1252;
}

// The page text is encoded in when written: the marked page, or, for an unmarked table, the set
// found by scanning.
int DbfFile::writeCodePage() const { return codePage_ != 0 ? codePage_ : unmarkedSet(false); }

// The byte length of a text in the write page. A character the page cannot hold counts as the one
// byte of its '?'.
qsizetype DbfFile::textBytes(const QString& text) const
{
    QByteArray bytes;
    DbfCodePage::Encode(writeCodePage(), text, bytes);
    return bytes.size();
}

// Scans the character fields of every undeleted record and answers 65001 at the first multi-byte
// UTF-8 text found, 1252 otherwise. The answer is kept in unmarkedSet_, with 0 meaning not yet
// scanned, so later calls do not scan again. Pass locked as true when the caller already holds a
// lock.
int DbfFile::unmarkedSet(bool locked) const
{
    if (unmarkedSet_ != 0)
        return unmarkedSet_;
    if (!locked)
        lock(false);
    int set = 1252;
    try {
        const int n = recordCount();
        const Mapping map = mapRecords(n);
        // The scan stops at the first record that settles UTF-8.
        for (int r = 0; r < n && set == 1252; ++r) {
            const char* rec = map.records() + static_cast<size_t>(r) * recordLength_;
            // A deleted record's texts are not read, so leftover bytes in a deleted row do not
            // decide the set.
            if (*rec == '*')
                continue;
            for (const DbfFieldDef& f : fields_)
                if (f.type == 'C' && DbfCodePage::IsMultiByteUtf8(rec + f.offset, f.width)) {
                    set = DbfCodePage::kUtf8;
                    break;
                }
        }
    } catch (...) {
        // The lock this call took is released before the exception goes on; the mapping, local to
        // the try block, is already gone by then.
        if (!locked)
            unlock();
        throw;
    }
    if (!locked)
        unlock();
    unmarkedSet_ = set;
    return set;
}

// record must hold at least recordLength_ bytes; exactly that many are written over record recno,
// which must already exist.
void DbfFile::writeRecord(int recno, const QByteArray& record)
{
    if (!writable_)
        fail(QStringLiteral("Cannot write table %1: the file is read-only").arg(path_));
    KV_LOCK(true);
    ensureCurrent();
    markCodePage();
    if (recno < 0 || recno >= recordCount())
        fail(QStringLiteral("Cannot write record %1 of table %2: no such record").arg(recno + 1).arg(path_));
    // The offset is computed in 64 bits, so a large record number times the record length cannot
    // overflow int.
    writeAll(static_cast<qint64>(headerLength_) + static_cast<qint64>(recno) * recordLength_, record.constData(),
             recordLength_);
    sync();
}

// Reads the record, sets its flag byte to '*', and writes it back through writeRecord with all of
// its checks.
void DbfFile::markDeleted(int recno)
{
    QByteArray r = readRecord(recno);
    r[0] = '*';
    writeRecord(recno, r);
}

void DbfFile::markDeleted(int first, int count)
{
    if (count <= 0)
        return;
    if (!writable_)
        fail(QStringLiteral("Cannot write table %1: the file is read-only").arg(path_));
    KV_LOCK(true);
    ensureCurrent();
    // Written as first > recordCount() - count so that first + count cannot overflow. With 10
    // records, first 8 and count 3 fail, because 8 > 7.
    if (first < 0 || first > recordCount() - count)
        fail(QStringLiteral("Cannot write record %1 of table %2: no such record").arg(first + count).arg(path_));
    const qint64 offset = static_cast<qint64>(headerLength_) + static_cast<qint64>(first) * recordLength_;
    QByteArray records(static_cast<qsizetype>(count) * recordLength_, '\0');
    qint64 done = 0;
    while (done < records.size()) {
        const ssize_t n = ::pread(fd_, records.data() + done, records.size() - done, offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(QStringLiteral("Cannot read table %1: %2").arg(path_, n < 0 ? Errno() : QStringLiteral("cut short")));
        done += n;
    }
    // Only the flag byte of each record changes; the block goes back in one write and one sync.
    for (int i = 0; i < count; ++i)
        records[static_cast<qsizetype>(i) * recordLength_] = '*';
    writeAll(offset, records.constData(), records.size());
    sync();
}

// Undoes the caller's own latest append of records first..end-1. It returns false, changing
// nothing, when the file is read-only, no longer current, or not exactly the file that append
// left.
bool DbfFile::cutOwnAppend(int first, int end, const Stamp& lastOwnWrite, const AppendPoint* start)
{
    if (!writable_ || first < 0 || end < first)
        return false;
    KV_LOCK(true);
    if (!isCurrent())
        return false;
    // Only a file whose length is the one the caller's own last append gave it ends with
    // the caller's records: anything another writer appended makes it longer.
    const Stamp now = stamp();
    if (now.dev != lastOwnWrite.dev || now.ino != lastOwnWrite.ino || now.size != lastOwnWrite.size ||
        recordCount() != end)
        return false;
    const qint64 offset = static_cast<qint64>(headerLength_) + static_cast<qint64>(first) * recordLength_;
    // With an AppendPoint taken at the same count, the file goes back to its exact length from
    // before, and the tail saved then is written back.
    const bool back = start && start->count == first && start->size >= offset;
    // The count first: killed after it, the records behind it are no rows for any reader
    // that goes by the count, and the next append writes over them.
    writeHeaderCount(first);
    sync();
    // Without that point, the file is cut to the records before first plus one end-of-file byte.
    // With a header of 97 bytes, records of 20 and first 10, it is cut to 298 bytes and 0x1A is
    // written at 297.
    if (::ftruncate(fd_, back ? start->size : offset + 1) != 0)
        fail(QStringLiteral("Cannot write table %1: %2").arg(path_, Errno()));
    if (back && !start->tail.isEmpty())
        writeAll(offset, start->tail.constData(), start->tail.size());
    else if (!back)
        writeAll(offset, "\x1A", 1);
    sync();
    return true;
}

// The file's device, inode, length and modification time in nanoseconds; if fstat fails, the Stamp
// is returned as default-constructed.
DbfFile::Stamp DbfFile::stamp() const
{
    struct stat st {};
    Stamp s;
    if (::fstat(fd_, &st) == 0) {
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return s;
}

int DbfFile::appendRecord(const QByteArray& record) { return appendRecords({record}); }

// Appends the records after the last counted one and returns the old count, which is the number of
// the first new record counting from 0. before and after, when given, receive the file's Stamp
// around the append.
int DbfFile::appendRecords(const std::vector<QByteArray>& records, Stamp* before, Stamp* after)
{
    if (!writable_)
        fail(QStringLiteral("Cannot write table %1: the file is read-only").arg(path_));
    KV_LOCK(true);
    ensureCurrent();
    if (before)
        *before = stamp();
    const int count = recordCount();
    // An empty list writes nothing but still returns the count, and fills before when it is given.
    if (records.empty())
        return count;
    const qint64 offset = static_cast<qint64>(headerLength_) + static_cast<qint64>(count) * recordLength_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(QStringLiteral("Cannot write table %1: %2").arg(path_, Errno()));
    // What lies behind the last record (the end-of-file mark) is put back on failure.
    QByteArray tail;
    // At most 64 KiB behind the last record is kept; usually this is the one end-of-file byte.
    if (st.st_size > offset) {
        tail.resize(static_cast<int>(std::min<qint64>(st.st_size - offset, 65536)));
        const ssize_t n = ::pread(fd_, tail.data(), tail.size(), offset);
        tail.resize(n > 0 ? static_cast<int>(n) : 0);
    }
    QByteArray all;
    all.reserve(static_cast<qsizetype>(records.size()) * recordLength_ + 1);
    for (const QByteArray& r : records) {
        // Every record is checked before anything is written, so a record of the wrong length
        // leaves the file untouched.
        if (r.size() != recordLength_)
            fail(QStringLiteral("Cannot write table %1: bad record length").arg(path_));
        all += r;
    }
    // Readers go either by the header count or by the end-of-file mark. The records go
    // in marked deleted, which every reader skips; then the count takes them in; then
    // one write clears their marks. At every step, and after a kill between two of
    // them, both kinds of reader see the same rows.
    QByteArray hidden = all;
    for (size_t i = 0; i < records.size(); ++i)
        hidden[static_cast<qsizetype>(i) * recordLength_] = '*';
    // The end-of-file byte after the new records keeps readers that stop at the mark from reading
    // past them.
    hidden += '\x1A';
    try {
        markCodePage();
        writeAll(offset, hidden.constData(), hidden.size());
        sync();
        writeHeaderCount(count + static_cast<int>(records.size()));
        sync();
        writeAll(offset, all.constData(), all.size());
        sync();
    } catch (...) {
        // errno is saved and restored around the clean-up calls, so it still holds the code of the
        // failure when the exception is rethrown.
        const int saved = errno;
        if (::ftruncate(fd_, st.st_size) == 0 && !tail.isEmpty()) {
            const ssize_t n = ::pwrite(fd_, tail.constData(), tail.size(), offset);
            (void)n;
        }
        // Only the count bytes 4..7 are restored; the date written in bytes 1..3 is left as it is.
        unsigned char h[4] = {static_cast<unsigned char>(count & 0xFF), static_cast<unsigned char>((count >> 8) & 0xFF),
                              static_cast<unsigned char>((count >> 16) & 0xFF),
                              static_cast<unsigned char>((count >> 24) & 0xFF)};
        const ssize_t n = ::pwrite(fd_, h, 4, 4);
        (void)n;
        errno = saved;
        throw;
    }
    if (after)
        *after = stamp();
    return count;
}

// Records the count, the file length and up to 64 KiB behind the last record, under a shared lock.
// cutOwnAppend uses this to put the file back exactly as it was.
DbfFile::AppendPoint DbfFile::appendPoint() const
{
    KV_LOCK(false);
    AppendPoint p;
    p.count = recordCount();
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(QStringLiteral("Cannot read table %1: %2").arg(path_, Errno()));
    p.size = st.st_size;
    const qint64 offset = static_cast<qint64>(headerLength_) + static_cast<qint64>(p.count) * recordLength_;
    if (p.size > offset) {
        p.tail.resize(static_cast<int>(std::min<qint64>(p.size - offset, 65536)));
        const ssize_t n = ::pread(fd_, p.tail.data(), p.tail.size(), offset);
        p.tail.resize(n > 0 ? static_cast<int>(n) : 0);
    }
    return p;
}

// The count goes to 0 and is synced first. A kill before the cut then leaves a table that every
// reader going by the count sees as empty.
void DbfFile::empty()
{
    if (!writable_)
        fail(QStringLiteral("Cannot empty table %1: the file is read-only").arg(path_));
    KV_LOCK(true);
    ensureCurrent();
    markCodePage();
    writeHeaderCount(0);
    sync();
    const char eof = '\x1A';
    // The end-of-file byte goes right after the header, and the file is cut one byte past it.
    writeAll(headerLength_, &eof, 1);
    if (::ftruncate(fd_, headerLength_ + 1) != 0)
        fail(QStringLiteral("Cannot empty table %1: %2").arg(path_, Errno()));
}

// Never fails: bytes the page leaves undefined are decoded leniently. A memo that cannot be read
// shows its reference as it stands.
QString DbfFile::text(const char* record, int field) const
{
    const DbfFieldDef& f = fields_[field];
    const char* p = record + f.offset;
    int n = f.width;
    // Trailing blanks and NULs are padding, so "AB  " reads as "AB".
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0'))
        --n;
    if (f.type == 'M') {
        QByteArray memo;
        QString problem;
        // A memo that cannot be read shows its reference as it stands, as any field of
        // a kind the engine does not read.
        if (memoBytes(record, field, memo, problem))
            return DbfCodePage::DecodeLenient(codePage_, memo.constData(), static_cast<int>(memo.size()));
    }
    return DbfCodePage::DecodeLenient(codePage_, p, n);
}

// A number that does not parse, a date that is not valid, and a logical without a known letter
// count as null; any other field is null when all of its bytes are blanks or NULs.
bool DbfFile::isNull(const char* record, int field) const
{
    const DbfFieldDef& f = fields_[field];
    const char* p = record + f.offset;
    switch (f.type) {
    case 'N':
    case 'F': {
        double v;
        return !ParseNumber(p, f.width, v);
    }
    case 'D':
        return !value(record, field).isValid();
    case 'L':
        // std::strchr also finds the terminating NUL, so a NUL byte would pass the letter test;
        // the second condition makes it null.
        return !std::strchr("TtYyFfNn", p[0]) || p[0] == '\0';
    default:
        for (int i = 0; i < f.width; ++i)
            if (p[i] != ' ' && p[i] != '\0')
                return false;
        return true;
    }
}

// Numbers come back as qlonglong or double, dates as QDate, logicals as bool, and other fields as
// text; an empty or unparsable value gives an invalid QVariant.
QVariant DbfFile::value(const char* record, int field) const
{
    const DbfFieldDef& f = fields_[field];
    const char* p = record + f.offset;
    switch (f.type) {
    case 'N':
    case 'F': {
        double v;
        if (!ParseNumber(p, f.width, v))
            return QVariant();
        // A double holds every integer up to 2^53, about 9.007e15, exactly, so below 9e15 the
        // conversion is exact. "  42" in an N field with no decimals gives 42 as qlonglong, and
        // "4.20" with 2 decimals gives the double 4.2.
        if (f.decimals == 0 && f.type == 'N' && std::fabs(v) < 9.0e15)
            return QVariant(static_cast<qlonglong>(v));
        return QVariant(v);
    }
    case 'D': {
        // The first 8 bytes must read as yyyyMMdd; blanks or a date that does not exist give null.
        if (f.width < 8)
            return QVariant();
        const QDate d = QDate::fromString(QString::fromLatin1(p, 8), QStringLiteral("yyyyMMdd"));
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case 'L':
        if (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y')
            return QVariant(true);
        if (p[0] == 'F' || p[0] == 'f' || p[0] == 'N' || p[0] == 'n')
            return QVariant(false);
        return QVariant();
    default: {
        const QString s = text(record, field);
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    }
}

// Writes one field's bytes into record, which must be a full record. A null value blanks the
// field; any other value is converted, checked against the field's width, and padded to it.
void DbfFile::setValue(QByteArray& record, int field, const QVariant& v) const
{
    const DbfFieldDef& f = fields_[field];
    char* p = record.data() + f.offset;
    QByteArray bytes;
    // A blank string counts as null for every kind except 'C', where it is kept as text, which is
    // all blanks once padded.
    const bool null = !v.isValid() || v.isNull() ||
                      (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty() && f.type != 'C');
    if (null) {
        std::memset(p, ' ', f.width);
        return;
    }
    switch (f.type) {
    case 'N':
    case 'F': {
        double d;
        if (v.typeId() == QMetaType::QString)
            d = StrToFloat(v.toString());
        else {
            bool ok = false;
            d = v.toDouble(&ok);
            if (!ok)
                throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        }
        if (!std::isfinite(d))
            fail(QStringLiteral("Value out of range for field %1 of table %2").arg(f.name, path_));
        // A fraction in a string meant for a field with no decimals is refused, so it is never
        // silently changed.
        if (f.decimals == 0 && v.typeId() == QMetaType::QString && d != std::trunc(d))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        bytes = QByteArray::fromStdString(FixedC(d, f.decimals));
        // A value formatted as "-0.00" has only zeros and a point after its sign; dropping the
        // sign gives "0.00".
        if (bytes.startsWith('-') && bytes.count('0') + bytes.count('.') == bytes.size() - 1)
            bytes.remove(0, 1);  // no negative zero
        if (bytes.size() > f.width)
            fail(QStringLiteral("Value %1 does not fit field %2 (width %3) of table %4")
                     .arg(QString::fromLatin1(bytes), f.name)
                     .arg(f.width)
                     .arg(path_));
        // Numbers are right-justified with blanks: "12.50" in a field of width 8 becomes "
        // 12.50".
        bytes = QByteArray(f.width - bytes.size(), ' ') + bytes;
        break;
    }
    case 'D': {
        QDate d;
        if (v.typeId() == QMetaType::QDate)
            d = v.toDate();
        else if (v.typeId() == QMetaType::QDateTime)
            d = v.toDateTime().date();
        else {
            const QString s = v.toString().trimmed();
            d = QDate::fromString(s, ShortDateFormat());
            if (!d.isValid())
                throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(s));
        }
        if (!d.isValid() || d.year() < 1 || d.year() > 9999)
            throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(v.toString()));
        // The year was checked to be from 1 to 9999, so the text has the 8 digits of yyyyMMdd,
        // left-justified and padded with blanks.
        bytes = d.toString(QStringLiteral("yyyyMMdd")).toLatin1();
        if (bytes.size() > f.width)
            fail(QStringLiteral("Date does not fit field %1 of table %2").arg(f.name, path_));
        bytes += QByteArray(f.width - bytes.size(), ' ');
        break;
    }
    case 'L': {
        bool b;
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toUpper();
            if (s == QLatin1String("T") || s == QLatin1String("TRUE") || s == QLatin1String("Y") ||
                s == QLatin1String("YES"))
                b = true;
            else if (s == QLatin1String("F") || s == QLatin1String("FALSE") || s == QLatin1String("N") ||
                     s == QLatin1String("NO"))
                b = false;
            else
                throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(v.toString()));
        } else {
            b = v.toBool();
        }
        // A logical field holds 'T' or 'F' in its first byte, followed by blanks.
        bytes = QByteArray(1, b ? 'T' : 'F') + QByteArray(f.width - 1, ' ');
        break;
    }
    default: {
        QString s;
        if (v.typeId() == QMetaType::Double)
            s = FloatToStr(v.toDouble());
        else if (v.typeId() == QMetaType::QDate)
            s = DateToStr(v.toDate());
        else
            s = v.toString();
        if (f.type == 'M')
            fail(QStringLiteral("Field %1 of table %2 is a memo, which this program does not write").arg(f.name, path_));
        // A character the table's set cannot hold is refused, never stored as '?'.
        const int page = writeCodePage();
        // Encoding writes to the page text is written in. If it fails, every character the page
        // cannot hold is named, not only the first.
        if (!DbfCodePage::Encode(page, s, bytes)) {
            const QStringList unheld = UnheldCharacters(page, s);
            fail(
                QStringLiteral("The character%1 %2 of field %3 cannot be held in the code page %4 of table %5")
                    .arg(unheld.size() > 1 ? QStringLiteral("s") : QString(), unheld.join(QStringLiteral(", ")), f.name)
                    .arg(page)
                    .arg(path_));
        }
        // The width is measured in encoded bytes, so in a UTF-8 table "ä" takes two of the field's
        // bytes.
        if (bytes.size() > f.width)
            fail(QStringLiteral("Text of %1 characters does not fit field %2 (width %3) of table %4")
                     .arg(bytes.size())
                     .arg(f.name)
                     .arg(f.width)
                     .arg(path_));
        bytes += QByteArray(f.width - bytes.size(), ' ');
        break;
    }
    }
    // bytes now holds exactly f.width bytes in every branch, so the copy fills the field and no
    // more.
    std::memcpy(p, bytes.constData(), f.width);
}
