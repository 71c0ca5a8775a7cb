// A table read by a scan is held by the table's shared lock to the scan's end, and only
// then: another program that cuts the table (the merge's undo in another copy, a restored
// backup, another dBASE tool) waits for a running scan, and a result the browser just
// shows holds no lock.
#include "DbError.h"
#include "DbTables.h"
#include "DbfFile.h"
#include "KyrTableDefs.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// The monotonic clock in nanoseconds, as another process reads it too.
qint64 Monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Whether another open file description (as another program has) can take the table's
// write lock at once; the lock is given back straight away.
bool WriteLockFree(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const bool free = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    ::close(fd);
    return free;
}

// Another program that cuts the table to `keep` records under the table's write lock
// (an OFD lock, as the engine takes). Told "go" on its input, it watches for a reader's
// lock for a while, then asks for the write lock, waiting as long as it takes, cuts the
// file and gives the lock back, saying when it asked and when it cut.
const char* kCutter = R"(import fcntl, os, struct, sys, time
path, keep = sys.argv[1], int(sys.argv[2])
fd = os.open(path, os.O_RDWR)
head = os.pread(fd, 32, 0)
header, record = struct.unpack('<HH', head[8:12])
def flock(kind):
    return struct.pack('hhqqi4x', kind, os.SEEK_SET, 0, 0, 0)
print('ready', flush=True)
sys.stdin.readline()
end = time.monotonic() + 0.3
while time.monotonic() < end:
    held = struct.unpack('hhqqi4x', fcntl.fcntl(fd, fcntl.F_OFD_GETLK, flock(fcntl.F_WRLCK)))[0]
    if held != fcntl.F_UNLCK:
        break
    time.sleep(0.001)
print('asked', time.monotonic_ns(), flush=True)
fcntl.fcntl(fd, fcntl.F_OFD_SETLKW, flock(fcntl.F_WRLCK))
os.ftruncate(fd, header + keep * record)
os.pwrite(fd, b'\x1a', header + keep * record)
os.pwrite(fd, struct.pack('<I', keep), 4)
print('cut', time.monotonic_ns(), flush=True)
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, flock(fcntl.F_UNLCK))
)";

class ScanLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(WriteEmptyTable(dir.path(), QStringLiteral("KyrCust"), false, &error)) << error.toStdString();
        path = dir.file("KyrCust.dbf");
    }
    // n customers C0..C(n-1), every seventh named with a 7 ("Customer 7 ...").
    void Fill(int n)
    {
        DbfFile f(path);
        std::vector<QByteArray> records;
        records.reserve(n);
        for (int i = 0; i < n; ++i) {
            QByteArray r = f.blankRecord();
            f.setValue(r, 0, QStringLiteral("C%1").arg(i));
            f.setValue(r, 1, QStringLiteral("Customer %1 of the scan").arg(i % 7 == 0 ? 7 : 1));
            records.push_back(r);
        }
        f.appendRecords(records);
    }
    TempCurrentDir dir;
    QString path;
};

// A mapping of the records holds the table's shared lock as long as it lives, and a lock
// taken and given back meanwhile (a count read inside the scan) leaves it held.
TEST_F(ScanLock, AMappingCarriesTheTablesLock)
{
    Fill(20);
    DbfFile f(path);
    {
        const DbfFile::Mapping map = f.mapRecords(f.recordCount());
        EXPECT_FALSE(WriteLockFree(path));
        {
            const DbfFile::Locker nested(&f, false);
            EXPECT_EQ(f.recordCount(), 20);
        }
        EXPECT_FALSE(WriteLockFree(path));
        EXPECT_EQ(map.records()[f.recordLength() * 19], ' ');
    }
    EXPECT_TRUE(WriteLockFree(path));
    // A write of the same table object inside a scan keeps its lock to the scan's end.
    {
        const DbfFile::Mapping map = f.mapRecords(f.recordCount());
        QByteArray r = f.blankRecord();
        f.setValue(r, 0, QStringLiteral("C20"));
        f.appendRecord(r);
        EXPECT_FALSE(WriteLockFree(path));
    }
    EXPECT_TRUE(WriteLockFree(path));
}

// Another program cuts the table while an SQL text scans it: it waits for the scan,
// which counts the table as it was; the next text counts what is left. Before, the scan
// read its mapping past the file's new end and the process was killed.
TEST_F(ScanLock, ATableCutDuringAnSqlScanWaitsForTheScan)
{
    constexpr int kRows = 300000;
    Fill(kRows);
    QProcess cutter;
    cutter.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kCutter), path, QStringLiteral("10")});
    ASSERT_TRUE(cutter.waitForReadyRead(30000));
    ASSERT_EQ(cutter.readLine().trimmed(), "ready");
    const QStringList count = {QStringLiteral(
        "SELECT count(*) AS N FROM KYRCUST WHERE hex(zeroblob(1500 + length(CUSTID))) <> '' AND CUSTNAME LIKE '%7%'")};
    cutter.write("go\n");
    ASSERT_TRUE(cutter.waitForBytesWritten(10000));
    QString before;
    try {
        TQuery q;
        q.SQL = count;
        q.Open();
        before = q.FieldByName("N")->AsString();
    } catch (const EDatabaseError& e) {
        before = e.Message;
    }
    const qint64 scanEnd = Monotonic();
    EXPECT_EQ(before, QString::number((kRows + 6) / 7));
    ASSERT_TRUE(cutter.waitForFinished(30000));
    // "asked <ns>", "cut <ns>" on the clock both processes share: the cutter asked for the
    // lock during the scan (else the test shows nothing), and cut the table after it.
    const QList<QByteArray> lines = cutter.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << cutter.readAllStandardError().toStdString();
    ASSERT_TRUE(lines[0].startsWith("asked ") && lines[1].startsWith("cut ")) << lines[0].toStdString();
    EXPECT_LT(lines[0].mid(6).toLongLong(), scanEnd) << "the scan was too short to be cut during it";
    EXPECT_GE(lines[1].mid(4).toLongLong(), scanEnd);
    TQuery after;
    after.SQL = count;
    after.Open();
    EXPECT_EQ(after.FieldByName("N")->AsString(), "2");
}

// A table cut short under results already shown: a row past the new end answers with a
// message naming the table, and the result read again holds what is left.
TEST_F(ScanLock, ATableCutUnderAShownResultAnswersWithAMessage)
{
    Fill(50);
    TQuery live;
    live.RequestLive = true;
    live.SQL = QStringList{QStringLiteral("SELECT * FROM KYRCUST")};
    live.Open();
    TTable table;
    table.TableName = QStringLiteral("KyrCust");
    table.Open();
    QProcess cutter;
    cutter.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kCutter), path, QStringLiteral("10")});
    ASSERT_TRUE(cutter.waitForReadyRead(30000));
    cutter.write("go\n");
    ASSERT_TRUE(cutter.waitForFinished(30000));
    const QByteArray said = cutter.readAllStandardOutput();
    ASSERT_TRUE(said.startsWith("ready\nasked ") && said.contains("\ncut ")) << said.toStdString();
    for (TDataSet* shown : {static_cast<TDataSet*>(&live), static_cast<TDataSet*>(&table)}) {
        shown->SetRecNo(41);
        try {
            const QString id = shown->FieldByName("CUSTID")->AsString();
            ADD_FAILURE() << "read " << id.toStdString();
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message.contains(path) && e.Message.contains(QStringLiteral("file too short")))
                << e.Message.toStdString();
        }
        shown->Refresh();
        EXPECT_EQ(shown->RecordCount(), 10);
        shown->Last();
        EXPECT_EQ(shown->FieldByName("CUSTID")->AsString(), "C9");
    }
}

// What the browser shows holds no lock: a live result, a result held in memory, a table,
// and a text that failed. Another copy's post goes through at once meanwhile.
TEST_F(ScanLock, AShownResultHoldsNoLock)
{
    Fill(2000);
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TDataSet>()> open;
    } cases[] = {
        {"live result",
         [] {
             auto q = std::make_unique<TQuery>();
             q->RequestLive = true;
             q->SQL = QStringList{QStringLiteral("SELECT * FROM KYRCUST WHERE CUSTNAME LIKE '%7%'")};
             q->Open();
             return std::unique_ptr<TDataSet>(std::move(q));
         }},
        {"result in memory",
         [] {
             auto q = std::make_unique<TQuery>();
             q->SQL = QStringList{QStringLiteral("SELECT CUSTID, count(*) AS N FROM KYRCUST GROUP BY CUSTID")};
             q->Open();
             return std::unique_ptr<TDataSet>(std::move(q));
         }},
        {"table",
         [] {
             auto t = std::make_unique<TTable>();
             t->TableName = QStringLiteral("KyrCust");
             t->Open();
             return std::unique_ptr<TDataSet>(std::move(t));
         }},
        {"failed text",
         [] {
             auto q = std::make_unique<TQuery>();
             // Stopped by the engine in the middle of the scan (C0 gives abs() the least integer).
             q->SQL = QStringList{
                 QStringLiteral("SELECT CUSTID FROM KYRCUST WHERE abs(length(CUSTID) - 9223372036854775807 - 3) > 0")};
             EXPECT_THROW(q->Open(), EDatabaseError);
             return std::unique_ptr<TDataSet>(std::move(q));
         }},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<TDataSet> shown = c.open();
        if (shown->Active()) {
            shown->First();
            shown->Next();
            shown->Last();
        }
        EXPECT_TRUE(WriteLockFree(path)) << c.what;
        TTable other;
        other.TableName = QStringLiteral("KyrCust");
        other.Open();
        QElapsedTimer clock;
        clock.start();
        EXPECT_NO_THROW(other.AppendRecord({QStringLiteral("N-%1").arg(QLatin1String(c.what))})) << c.what;
        EXPECT_LT(clock.elapsed(), DbfFile::kLockWaitMs / 2) << c.what;
    }
}

}  // namespace
