// The start-up table check on a temporary data folder: update files with and without
// their table, the backup copy, the user name, the virtual-store copy, and the errors
// that leave a file waiting (named in one box at the end of the check).
#include "DataFolderFixture.h"
#include "DbfFile.h"
#include "DbfMerge.h"
#include "Debug.h"
#include "KyrGlobals.h"
#include "KyrTableDefs.h"
#include "KyrTables.h"
#include "Shell.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDateTime>
#include <QProcess>
#include <QPlainTextEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace {

QStringList Ids(const QString& path, const char* field)
{
    TTable t;
    t.TableName = path;
    t.Open();
    QStringList ids;
    for (t.First(); !t.Eof(); t.Next())
        ids << t.FieldByName(field)->AsString();
    return ids;
}

class CheckDatabaseTest : public DataFolderFixture {
public:
    void SetUp() override
    {
        DataFolderFixture::SetUp();
        virtualFolder = drive_.path() + "/Users/kvuser/AppData/Local/VirtualStore/ProgramData/Kestrovan";
        QDir().mkpath(virtualFolder);
    }
    // A table of the installation's layout with these IDs (first field) in it.
    void Table(const QString& path, const QString& kind, const QStringList& ids)
    {
        QString error;
        ASSERT_TRUE(WriteTable(path, KyrTableFields(kind), &error)) << error.toStdString();
        TTable t;
        t.TableName = path;
        t.Open();
        for (const QString& id : ids)
            t.InsertRecord({id});
    }
    // The trace's entries without their numbers and times.
    QStringList Traces() const
    {
        QString text = fmDebug->TraceText();
        text.remove('\r');
        QStringList out;
        static const QRegularExpression entry(QStringLiteral("^\\d+: (.*?) at: [0-9.]+$"),
                                              QRegularExpression::MultilineOption |
                                                  QRegularExpression::DotMatchesEverythingOption);
        auto it = entry.globalMatch(text);
        while (it.hasNext())
            out << it.next().captured(1);
        return out;
    }
    // "<title><path>", the file's date and size, as the trace shows them.
    static QString Report(const QString& title, const QString& path)
    {
        const QFileInfo fi(path);
        const QDateTime t = fi.lastModified();
        const QString when =
            t.time() == QTime(0, 0) ? DateToStr(t.date()) : DateToStr(t.date()) + ' ' + TimeToStr(t.time());
        return title + path + "\nDate: " + when + "\nSize: " + QString::number(fi.size()) + " Bytes";
    }
    // What the check says of a step that found no table to take the rows.
    QString NoTable(const QString& table) const
    {
        return "Cannot open table " + DataFile(table + ".dbf") +
               ": No such file or directory. The file stays for the next start.";
    }
    void SaveAsTheOfficeSuiteDoes(const QString& path, const QStringList& ids);
    QString VirtualWin(const QString& file) const
    {
        return "C:\\Users\\kvuser\\AppData\\Local\\VirtualStore\\ProgramData\\Kestrovan\\" + file;
    }

    QString virtualFolder;
    TReclTables tables;
};

// The cases of the check, each with the traces and boxes it must give exactly.
TEST_F(CheckDatabaseTest, CasesOfUpdateFilesBackupsAndVirtualCopies)
{
    struct Case {
        const char* name;
        std::function<void(CheckDatabaseTest&)> setup;
        QByteArray user;
        std::function<QStringList(CheckDatabaseTest&)> traces;  // expected, taken before the check
        std::function<QStringList(CheckDatabaseTest&)> boxes;   // "caption|text"
        std::function<void(CheckDatabaseTest&)> after;
    };
    const QString head1 = QStringLiteral("fmReclData.CheckDatabase");
    const Case cases[] = {
        {"nothing to do",
         [](CheckDatabaseTest& t) { t.Table(t.DataFile("KyrCust.dbf"), "KyrCust", {"C1"}); },
         "kvuser",
         [&](CheckDatabaseTest&) { return QStringList{head1, "Username: kvuser"}; },
         [](CheckDatabaseTest&) { return QStringList{}; },
         [](CheckDatabaseTest& t) { EXPECT_FALSE(QFile::exists(t.DataFile("KyrCust.dbk"))); }},
        {"update file joins its table after a backup copy",
         [](CheckDatabaseTest& t) {
             t.Table(t.DataFile("KyrCust.dbf"), "KyrCust", {"C1", "C2"});
             t.Table(t.DataFile("KyrCust1.dbf"), "KyrCust", {"N1", "N2", "N3"});
         },
         "kvuser",
         [&](CheckDatabaseTest& t) {
             return QStringList{head1, "Username: kvuser", Report("New File: ", t.DataFile("KyrCust1.dbf")),
                                Report("Original File: ", t.DataFile("KyrCust.dbf")),
                                "Importing data: " + t.DataFile("KyrCust1.dbf"), "Deleted " + t.DataFile("KyrCust1.dbf")};
         },
         [](CheckDatabaseTest&) { return QStringList{}; },
         [](CheckDatabaseTest& t) {
             EXPECT_EQ(Ids(t.DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "C2", "N1", "N2", "N3"}));
             EXPECT_EQ(Ids(t.DataFile("KyrCust.dbk"), "CUSTID"), QStringList({"C1", "C2"}));
             EXPECT_FALSE(QFile::exists(t.DataFile("KyrCust1.dbf")));
         }},
        {"update file without its table stays, the virtual step runs each time",
         [](CheckDatabaseTest& t) {
             t.Table(t.DataFile("KyrRecl1.dbf"), "KyrRecl", {"R9"});
             t.Table(t.virtualFolder + "/KyrRecl.dbf", "KyrRecl", {"V1"});
         },
         "kvuser",
         [&](CheckDatabaseTest& t) {
             return QStringList{head1, "Username: kvuser", Report("New File: ", t.DataFile("KyrRecl1.dbf")),
                                "Virtual File " + t.VirtualWin("KyrRecl.dbf"),
                                t.NoTable("KyrRecl") + " " + t.virtualFolder + "/KyrRecl.dbf"};
         },
         [](CheckDatabaseTest& t) {
             // No table to take the rows: the move fails after the box, and the copy waits.
             return QStringList{"Virtual File|Virtual file found: " + t.VirtualWin("KyrRecl.dbf") +
                                    "\r\nMake sure UAC for \r\n" + DataFolder +
                                    "\r\nis set for Modify/Write for user: kvuser",
                                t.virtualFolder + "/KyrRecl.dbf|" + t.NoTable("KyrRecl")};
         },
         [](CheckDatabaseTest& t) {
             EXPECT_TRUE(QFile::exists(t.DataFile("KyrRecl1.dbf")));
             EXPECT_TRUE(QFile::exists(t.virtualFolder + "/KyrRecl.dbf"));
         }},
        {"an older backup copy is replaced without a question",
         [](CheckDatabaseTest& t) {
             t.Table(t.DataFile("KyrTechs.dbf"), "KyrTechs", {"T1"});
             t.Table(t.DataFile("KyrTechs.dbk"), "KyrTechs", {"OLD"});
             t.Table(t.DataFile("KyrTechs1.dbf"), "KyrTechs", {"T2"});
         },
         "kvuser",
         [&](CheckDatabaseTest& t) {
             return QStringList{head1, "Username: kvuser", Report("New File: ", t.DataFile("KyrTechs1.dbf")),
                                Report("Original File: ", t.DataFile("KyrTechs.dbf")),
                                "Importing data: " + t.DataFile("KyrTechs1.dbf"),
                                "Deleted " + t.DataFile("KyrTechs1.dbf")};
         },
         [](CheckDatabaseTest&) { return QStringList{}; },
         [](CheckDatabaseTest& t) { EXPECT_EQ(Ids(t.DataFile("KyrTechs.dbk"), "TECHID"), QStringList({"T1"})); }},
        {"no user name: no virtual step",
         [](CheckDatabaseTest& t) {
             t.Table(t.DataFile("KyrTypes.dbf"), "KyrTypes", {"RXE"});
             t.Table(t.DataFile("KyrTypes1.dbf"), "KyrTypes", {"KF"});
             t.Table(t.virtualFolder + "/KyrTypes.dbf", "KyrTypes", {"VWE"});
         },
         "",
         [&](CheckDatabaseTest& t) {
             return QStringList{head1, "Username: ", Report("New File: ", t.DataFile("KyrTypes1.dbf")),
                                Report("Original File: ", t.DataFile("KyrTypes.dbf")),
                                "Importing data: " + t.DataFile("KyrTypes1.dbf"),
                                "Deleted " + t.DataFile("KyrTypes1.dbf")};
         },
         [](CheckDatabaseTest&) { return QStringList{}; },
         [](CheckDatabaseTest& t) {
             EXPECT_EQ(Ids(t.DataFile("KyrTypes"), "TYPE"), QStringList({"RXE", "KF"}));
             EXPECT_TRUE(QFile::exists(t.virtualFolder + "/KyrTypes.dbf"));
         }},
        {"virtual copy found, merged and renamed; tables in their order",
         [](CheckDatabaseTest& t) {
             t.Table(t.DataFile("KyrRes.dbf"), "KyrRes", {"R1"});
             t.Table(t.DataFile("KyrRes1.dbf"), "KyrRes", {"R2"});
             t.Table(t.DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
             t.Table(t.DataFile("KyrCust1.dbf"), "KyrCust", {});
             t.Table(t.virtualFolder + "/KyrRes.dbf", "KyrRes", {"V1", "V2"});
         },
         "kvuser",
         [&](CheckDatabaseTest& t) {
             return QStringList{head1, "Username: kvuser", Report("New File: ", t.DataFile("KyrCust1.dbf")),
                                Report("Original File: ", t.DataFile("KyrCust.dbf")),
                                "Importing data: " + t.DataFile("KyrCust1.dbf"), "Deleted " + t.DataFile("KyrCust1.dbf"),
                                Report("New File: ", t.DataFile("KyrRes1.dbf")),
                                Report("Original File: ", t.DataFile("KyrRes.dbf")),
                                "Importing data: " + t.DataFile("KyrRes1.dbf"), "Deleted " + t.DataFile("KyrRes1.dbf"),
                                "Virtual File " + t.VirtualWin("KyrRes.dbf"), "Renamed File KyrRes.dbk"};
         },
         [](CheckDatabaseTest& t) {
             return QStringList{"Virtual File|Virtual file found: " + t.VirtualWin("KyrRes.dbf") +
                                "\r\nMake sure UAC for \r\n" + DataFolder + "\r\nis set for Modify/Write for user: kvuser"};
         },
         [](CheckDatabaseTest& t) {
             EXPECT_EQ(Ids(t.DataFile("KyrRes"), "RECLID"), QStringList({"R1", "R2", "V1", "V2"}));
             EXPECT_FALSE(QFile::exists(t.virtualFolder + "/KyrRes.dbf"));
             EXPECT_EQ(Ids(t.virtualFolder + "/KyrRes.dbk", "RECLID"), QStringList({"V1", "V2"}));
         }},
        {"a virtual copy that cannot be renamed stays and says so",
         [](CheckDatabaseTest& t) {
             t.Table(t.DataFile("KyrTechs.dbf"), "KyrTechs", {});
             t.Table(t.DataFile("KyrTechs1.dbf"), "KyrTechs", {});
             t.Table(t.virtualFolder + "/KyrTechs.dbf", "KyrTechs", {"V1"});
             t.Table(t.virtualFolder + "/KyrTechs.dbk", "KyrTechs", {"OLD"});
         },
         "kvuser",
         [&](CheckDatabaseTest& t) {
             return QStringList{head1, "Username: kvuser", Report("New File: ", t.DataFile("KyrTechs1.dbf")),
                                Report("Original File: ", t.DataFile("KyrTechs.dbf")),
                                "Importing data: " + t.DataFile("KyrTechs1.dbf"),
                                "Deleted " + t.DataFile("KyrTechs1.dbf"), "Virtual File " + t.VirtualWin("KyrTechs.dbf")};
         },
         [](CheckDatabaseTest& t) {
             return QStringList{"Virtual File|Virtual file found: " + t.VirtualWin("KyrTechs.dbf") +
                                    "\r\nMake sure UAC for \r\n" + DataFolder +
                                    "\r\nis set for Modify/Write for user: kvuser",
                                "Error Renaming File|" + t.VirtualWin("KyrTechs.dbf")};
         },
         [](CheckDatabaseTest& t) {
             EXPECT_EQ(Ids(t.DataFile("KyrTechs"), "TECHID"), QStringList({"V1"}));
             EXPECT_TRUE(QFile::exists(t.virtualFolder + "/KyrTechs.dbf"));
             EXPECT_EQ(Ids(t.virtualFolder + "/KyrTechs.dbk", "TECHID"), QStringList({"OLD"}));
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh data folder and virtual folder for each case.
        for (const QString& f : QDir(DataFolder).entryList(QDir::Files))
            QFile::remove(DataFile(f));
        for (const QString& f : QDir(virtualFolder).entryList(QDir::Files))
            QFile::remove(virtualFolder + '/' + f);
        fmDebug->memoDebug->clear();
        c.setup(*this);
        const QByteArray user = c.user;
        UserNameSource = [user] { return user; };
        const QStringList expected = c.traces(*this);
        ScriptedMessages boxes;
        tables.CheckDatabase();
        EXPECT_EQ(Traces(), expected);
        QStringList seen;
        for (const MessageRequest& r : boxes.requests)
            seen << r.caption + '|' + r.text;
        EXPECT_EQ(seen, c.boxes(*this));
        c.after(*this);
    }
}

// A table whose check cannot go on keeps its files and is named; the later tables are
// checked all the same, and one box at the end names every file that waits and why.
TEST_F(CheckDatabaseTest, OneTableThatCannotBeCheckedDoesNotStopTheLaterTables)
{
    UserNameSource = [] { return QByteArray(); };
    // KyrCust: an update file cut inside its header, no table.
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"C2"});
    {
        QFile cut(DataFile("KyrCust1.dbf"));
        ASSERT_TRUE(cut.resize(20));
    }
    // KyrRecl: the office suite stays on the update file it saved (its lock file beside it).
    Table(DataFile("KyrRecl.dbf"), "KyrRecl", {"R1"});
    Table(DataFile("KyrRecl1.dbf"), "KyrRecl", {"R2"});
    {
        QFile lock(DataFile(".~lock.KyrRecl1.dbf#"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(",root,vm,12.12.2026 19:54,file:///tmp/lo/profile;");
    }
    // KyrRes: an interrupted merge whose note cannot be read.
    Table(DataFile("KyrRes.dbf"), "KyrRes", {"S1"});
    Table(DataFile("KyrRes1.dbm"), "KyrRes", {"S2"});
    ASSERT_TRUE(SaveBinaryFile(DataFile("KyrRes1.dbs"), "garbled"));
    // KyrTechs and KyrTypes: update files that merge.
    Table(DataFile("KyrTechs.dbf"), "KyrTechs", {"T1"});
    Table(DataFile("KyrTechs1.dbf"), "KyrTechs", {"T2"});
    Table(DataFile("KyrTypes.dbf"), "KyrTypes", {"Y1"});
    Table(DataFile("KyrTypes1.dbf"), "KyrTypes", {"Y2"});
    const QByteArray cust = ReadAll(DataFile("KyrCust.dbf"));
    const QByteArray recl = ReadAll(DataFile("KyrRecl.dbf"));
    const QByteArray res = ReadAll(DataFile("KyrRes.dbf"));

    ScriptedMessages boxes;
    tables.CheckDatabase();
    EXPECT_EQ(Ids(DataFile("KyrTechs"), "TECHID"), QStringList({"T1", "T2"}));
    EXPECT_EQ(Ids(DataFile("KyrTypes"), "TYPE"), QStringList({"Y1", "Y2"}));
    EXPECT_EQ(ReadAll(DataFile("KyrCust.dbf")), cust);
    EXPECT_EQ(ReadAll(DataFile("KyrRecl.dbf")), recl);
    EXPECT_EQ(ReadAll(DataFile("KyrRes.dbf")), res);
    for (const char* kept : {"KyrCust1.dbf", "KyrRecl1.dbf", "KyrRes1.dbm", "KyrRes1.dbs"})
        EXPECT_TRUE(QFile::exists(DataFile(kept))) << kept;

    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].caption, "Files not merged");
    const QStringList parts = boxes.requests[0].text.split("\r\n\r\n");
    ASSERT_EQ(parts.size(), 3) << boxes.requests[0].text.toStdString();
    const struct {
        const char* file;
        QString says;
    } waits[] = {
        {"KyrCust1.dbf", "not a dBASE table"},
        {"KyrRecl1.dbf", "is in use: another program has it open (root on vm since 12.12.2026 19:54"},
        {"KyrRes1.dbm", "the note " + DataFile("KyrRes1.dbs") + " of its interrupted merge into " +
                            DataFile("KyrRes.dbf") + " cannot be read. Both files are kept as they are."},
    };
    for (size_t i = 0; i < std::size(waits); ++i) {
        EXPECT_TRUE(parts[static_cast<int>(i)].startsWith(DataFile(waits[i].file) + "\r\n"))
            << parts[static_cast<int>(i)].toStdString();
        EXPECT_TRUE(parts[static_cast<int>(i)].contains(waits[i].says)) << parts[static_cast<int>(i)].toStdString();
    }
    // Named as the file is: no other spelling of it.
    EXPECT_EQ(parts[0].count("KyrCust1", Qt::CaseInsensitive), parts[0].count("KyrCust1")) << parts[0].toStdString();
}

TEST_F(CheckDatabaseTest, AFailedAppendLeavesTheTableAsItWasAndKeepsTheUpdateFile)
{
    Table(DataFile("KyrTechs.dbf"), "KyrTechs", {"T1", "T2"});
    // An update file whose IDs are wider than the table's field.
    QString error;
    ASSERT_TRUE(WriteTable(DataFile("KyrTechs1.dbf"), {{"TECHID", 'C', 80, 0}}, &error));
    {
        TTable u;
        u.TableName = DataFile("KyrTechs1");
        u.Open();
        u.InsertRecord({"T3"});
        u.InsertRecord({QString(50, 'x')});
    }
    const QByteArray before = ReadAll(DataFile("KyrTechs.dbf"));
    {
        // Refused before the table is touched: the box names the file, the row and the field.
        ScriptedMessages boxes;
        tables.CheckDatabase();
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].caption, DataFile("KyrTechs1.dbf"));
        EXPECT_EQ(boxes.requests[0].text,
                  "Update file not merged: row 2, field TECHID: the text of 50 characters does not fit the table's "
                  "field (width 30). The file stays for correcting.");
    }
    EXPECT_EQ(ReadAll(DataFile("KyrTechs.dbf")), before);
    EXPECT_TRUE(QFile::exists(DataFile("KyrTechs1.dbf")));

    // Mended, the next start brings the rows in.
    {
        TTable u;
        u.TableName = DataFile("KyrTechs1");
        u.Open();
        u.Last();
        u.Edit();
        u.Fields(0)->SetAsString("T4");
        u.Post();
    }
    tables.CheckDatabase();
    EXPECT_EQ(Ids(DataFile("KyrTechs"), "TECHID"), QStringList({"T1", "T2", "T3", "T4"}));
    EXPECT_EQ(ReadAll(DataFile("KyrTechs.dbk")), before);  // the copy was taken first
}

// A write that fails halfway through a merge appended in pieces: the pieces already
// written go again, the table is as it was and the update file stays.
TEST_F(CheckDatabaseTest, AMergeThatFailsBetweenItsPiecesLeavesTheTableAsItWas)
{
    Table(DataFile("KyrTechs.dbf"), "KyrTechs", {"T1"});
    QStringList ids;
    for (int i = 0; i < 7; ++i)
        ids << QString("U%1").arg(i);
    Table(DataFile("KyrTechs1.dbf"), "KyrTechs", ids);
    const QByteArray before = ReadAll(DataFile("KyrTechs.dbf"));
    const int saved = DbfMerge::PieceRecords;
    DbfMerge::PieceRecords = 2;
    {
        // Room for two pieces, not for the third.
        const int recordLength = 1 + 30 + 60;
        FileSizeLimit limit(static_cast<unsigned long long>(before.size() + 5 * recordLength));
        ScriptedMessages boxes;
        tables.CheckDatabase();
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].caption, DataFile("KyrTechs1.dbf"));
        EXPECT_TRUE(boxes.requests[0].text.startsWith("Cannot write table " + DataFile("KyrTechs.dbf") + ": "))
            << boxes.requests[0].text.toStdString();
    }
    EXPECT_EQ(ReadAll(DataFile("KyrTechs.dbf")), before);
    EXPECT_TRUE(QFile::exists(DataFile("KyrTechs1.dbf")));
    tables.CheckDatabase();
    DbfMerge::PieceRecords = saved;
    EXPECT_EQ(Ids(DataFile("KyrTechs"), "TECHID"), QStringList{"T1"} + ids);
}

TEST_F(CheckDatabaseTest, AFailedBackupCopyIsShownAndTheMergeGoesOn)
{
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"C2"});
    QDir().mkpath(DataFile("KyrCust.dbk"));  // a folder where the copy should go
    ScriptedMessages boxes;
    tables.CheckDatabase();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "Error Copying File to: KyrCust.dbk");
    EXPECT_EQ(boxes.requests[0].caption, DataFile("KyrCust.dbf"));
    EXPECT_TRUE(Traces().contains("Error Copying File to: KyrCust.dbk"));
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "C2"}));
}

// Links planted at the copy's name and at the name an earlier version copied through
// are never written through: the file they point at stays as it was.
TEST_F(CheckDatabaseTest, TheBackupCopyNeverWritesThroughAPlantedLink)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("precious");
    {
        QFile o(outside);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write("precious");
    }
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"C2"});
    const QByteArray before = ReadAll(DataFile("KyrCust.dbf"));
    ASSERT_TRUE(QFile::link(outside, DataFile("KyrCust.dbk")));
    ASSERT_TRUE(QFile::link(outside, DataFile("KyrCust.dbk.kvcopy")));
    ScriptedMessages boxes;
    tables.CheckDatabase();
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_EQ(ReadAll(outside), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(DataFile("KyrCust.dbk")).isSymLink());
    EXPECT_EQ(ReadAll(DataFile("KyrCust.dbk")), before);
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "C2"}));
}

// Another process (this program's test binary) appends customers to the table, under
// its lock, and ends.
void AnotherProcessAppends(const QString& table, const QStringList& ids)
{
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_PRELOAD");
    env.remove("KV_CHECK_CHILD_DIR");
    env.insert("KV_APPEND_TABLE", table);
    env.insert("KV_APPEND_IDS", ids.join(','));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CheckDatabaseChild.AppendsRows"});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardOutput().toStdString();
    ASSERT_TRUE(writer.readAllStandardOutput().contains("[  PASSED  ] 1 test"));
}

// Run as a child (KV_CHECK_CHILD_DIR set): the start-up check on that folder, killed
// just before the merge step KV_CHECK_CHILD_KILL names, or held there (KV_CHECK_CHILD_HOLD:
// "held" on its output, then on until its input ends). Each step is written down in the
// file KV_SYSCALL_LOG names, when set.
TEST(CheckDatabaseChild, KilledDuringTheMerge)
{
    const QByteArray folder = qgetenv("KV_CHECK_CHILD_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the program killed by the merge tests";
    fmDebug = new TfmDebug();
    DataFolder = QString::fromLocal8Bit(folder);
    QDir::setCurrent(DataFolder);
    UserNameSource = [] { return QByteArray(); };
    const QByteArray killAt = qgetenv("KV_CHECK_CHILD_KILL");
    const QByteArray holdAt = qgetenv("KV_CHECK_CHILD_HOLD");
    const QString log = qEnvironmentVariable("KV_SYSCALL_LOG");
    CheckDatabaseStep = [killAt, holdAt, log](const char* step) {
        if (!log.isEmpty()) {
            QFile f(log);
            if (f.open(QIODevice::Append))
                f.write(QByteArray("step ") + step + '\n');
        }
        if (killAt == step)
            ::raise(SIGKILL);
        if (holdAt == step) {
            std::printf("held\n");
            std::fflush(stdout);
            char buffer[64];
            while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {}
        }
    };
    const int pieces = qEnvironmentVariableIntValue("KV_CHECK_CHILD_PIECES");
    if (pieces > 0)
        DbfMerge::PieceRecords = pieces;
    // KV_CHECK_CHILD_WRITER "N:ID,ID...": another process appends these customers after
    // the merge's N-th piece; KV_CHECK_CHILD_FULL "N": after it the table can grow no more.
    const QStringList writer = qEnvironmentVariable("KV_CHECK_CHILD_WRITER").split(':');
    const int writerAfter = writer.size() == 2 ? writer[0].toInt() : 0;
    const int fullAfter = qEnvironmentVariableIntValue("KV_CHECK_CHILD_FULL");
    std::unique_ptr<FileSizeLimit> full;
    int piecesDone = 0;
    DbfMerge::AfterPiece = [&](int, int) {
        ++piecesDone;
        if (piecesDone == writerAfter) {
            AnotherProcessAppends(DataFolder + "/KyrCust.dbf", writer[1].split(','));
            // Where the writer came among the merge's writes, for the test that sweeps them.
            QFile cutLog(qEnvironmentVariable("KV_CUT_LOG"));
            if (!cutLog.fileName().isEmpty() && cutLog.open(QIODevice::Append))
                cutLog.write("writer\n");
        }
        if (piecesDone == fullAfter) {
            CheckDatabaseStep("full");
            full = std::make_unique<FileSizeLimit>(QFileInfo(DataFolder + "/KyrCust.dbf").size());
        }
    };
    TReclTables tables;
    tables.CheckDatabase();
    DbfMerge::AfterPiece = nullptr;
}

// Run as a child (KV_APPEND_TABLE set): appends customers with the IDs KV_APPEND_IDS
// lists to the table, each under the table's lock, as a second copy of the program posts.
TEST(CheckDatabaseChild, AppendsRows)
{
    const QString table = qEnvironmentVariable("KV_APPEND_TABLE");
    if (table.isEmpty())
        GTEST_SKIP() << "runs only as the other writer of the merge tests";
    TTable t;
    t.TableName = table;
    t.Open();
    for (const QString& id : qEnvironmentVariable("KV_APPEND_IDS").split(',', Qt::SkipEmptyParts))
        t.InsertRecord({id});
}

// Whether the folder's entries can change (root passes every permission check; an
// immutable folder stops even root's renames and removals).
bool Immutable(const QString& folder, bool on)
{
    return QProcess::execute("chattr", {on ? "+i" : "-i", folder}) == 0;
}

// The system's Python, where the Debian package puts dbfread (a python3 found first on
// the PATH may be another one, without it).
const char* const kPython = "/usr/bin/python3";

// What the other readers make of a table: its rows' CUSTID as dbfread and as GDAL's
// ogrinfo read them, in the file's order, or nothing when the reader fails.
QStringList DbfreadIds(const QString& path)
{
    QProcess p;
    p.start(kPython, {"-c", "import sys, dbfread\nfor r in dbfread.DBF(sys.argv[1], load=True): print(r['CUSTID'])",
                         path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QStringList OgrIds(const QString& path)
{
    QProcess p;
    p.start("ogrinfo", {"-ro", "-al", "-q", path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QStringList ids;
    const QRegularExpression field("^\\s+CUSTID \\(String\\) = (.*)$", QRegularExpression::MultilineOption);
    for (auto it = field.globalMatch(QString::fromLatin1(p.readAllStandardOutput())); it.hasNext();)
        ids << it.next().captured(1);
    return ids;
}

// Whether dbfread and ogrinfo are there to check the tables with; a missing one is said
// once and its reads are left out.
struct OtherReaders {
    bool dbfread = QProcess::execute(kPython, {"-c", "import dbfread"}) == 0;
    bool ogr = QProcess::execute("ogrinfo", {"--version"}) == 0;
    ~OtherReaders()
    {
        if (!dbfread || !ogr)
            std::printf("note: tables read back without %s%s (not installed)\n", dbfread ? "" : "dbfread ",
                        ogr ? "" : "ogrinfo");
    }
    // The rows every reader finds in the table, each reader's own against them.
    void expectRows(const QString& path, const QStringList& rows, const std::string& what) const
    {
        if (dbfread) {
            EXPECT_EQ(DbfreadIds(path), rows) << what << " (dbfread)";
        }
        if (ogr) {
            EXPECT_EQ(OgrIds(path), rows) << what << " (ogrinfo)";
        }
    }
};

// A start killed at any step of a merge, then a normal start: every row of the update
// file is in the table once, for every reader.
TEST_F(CheckDatabaseTest, AStartKilledDuringTheMergeNeitherLosesNorDoublesARow)
{
    UserNameSource = [] { return QByteArray(); };
    const OtherReaders readers;
    for (const char* step : {"move", "append", "remove"}) {
        for (const char* f : {"KyrCust.dbf", "KyrCust1.dbf", "KyrCust1.dbm", "KyrCust.dbk"})
            QFile::remove(DataFile(f));
        Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1", "C2", "C3"});
        Table(DataFile("KyrCust1.dbf"), "KyrCust", {"U1", "U2"});
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_CHECK_CHILD_DIR", DataFolder);
        env.insert("KV_CHECK_CHILD_KILL", step);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CheckDatabaseChild.KilledDuringTheMerge"});
        ASSERT_TRUE(child.waitForFinished(60000)) << step;
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << step << child.readAllStandardOutput().toStdString();

        tables.CheckDatabase();
        const QStringList all{"C1", "C2", "C3", "U1", "U2"};
        EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), all) << step;
        EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbf"))) << step;
        EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbm"))) << step;
        tables.CheckDatabase();
        EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), all) << step;
        readers.expectRows(DataFile("KyrCust.dbf"), all, step);
    }
}

// A merge whose write is cut short anywhere inside it (the note, the rows written
// hidden, the count, the write that shows them, the note's end mark) and killed, then
// two normal starts: every row, old and new, is in the table once, for every reader.
TEST_F(CheckDatabaseTest, AMergeCutInsideAnyWriteNeitherLosesNorDoublesARow)
{
    UserNameSource = [] { return QByteArray(); };
    QStringList update;
    for (int i = 0; i < 500; ++i)
        update << QStringLiteral("U%1").arg(i);
    const QStringList all = QStringList{"C1", "C2", "C3"} + update;
    struct Cut {
        const char* file;
        int call;
        qint64 bytes;
        int pieces = 0;  // rows appended at a time, when not the merge's own
    };
    const Cut cuts[] = {
        {"KyrCust.dbf", 1, 0},     {"KyrCust.dbf", 1, 1},     {"KyrCust.dbf", 1, 8192}, {"KyrCust.dbf", 1, 40000},
        {"KyrCust.dbf", 2, 0},     {"KyrCust.dbf", 2, 3},     {"KyrCust.dbf", 3, 0},    {"KyrCust.dbf", 3, 1},
        {"KyrCust.dbf", 3, 4096},  {"KyrCust.dbf", 3, 8192},  {"KyrCust.dbf", 3, 45000},
        {"KyrCust1.dbs", 1, 0},    {"KyrCust1.dbs", 1, 4},    {"KyrCust1.dbs", 2, 0},
        // Appended in five pieces of 100 rows (three writes each): cut in the third and the fifth.
        {"KyrCust.dbf", 7, 4000, 100}, {"KyrCust.dbf", 9, 0, 100}, {"KyrCust.dbf", 14, 1, 100},
    };
    const OtherReaders readers;
    for (const Cut& cut : cuts) {
        const std::string what = std::string(cut.file) + " write " + std::to_string(cut.call) + " cut at " +
                                 std::to_string(cut.bytes) + " pieces " + std::to_string(cut.pieces);
        for (const char* f : {"KyrCust.dbf", "KyrCust1.dbf", "KyrCust1.dbm", "KyrCust1.dbs", "KyrCust.dbk"})
            QFile::remove(DataFile(f));
        Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1", "C2", "C3"});
        Table(DataFile("KyrCust1.dbf"), "KyrCust", update);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_CHECK_CHILD_DIR", DataFolder);
        env.insert("KV_CHECK_CHILD_KILL", "none");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LD_PRELOAD", KV_CUT_WRITE_LIB);
        env.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
        env.insert("KV_CUT_FILE", QString::fromLatin1(cut.file));
        env.insert("KV_CUT_CALL", QString::number(cut.call));
        env.insert("KV_CUT_BYTES", QString::number(cut.bytes));
        if (cut.pieces > 0)
            env.insert("KV_CHECK_CHILD_PIECES", QString::number(cut.pieces));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CheckDatabaseChild.KilledDuringTheMerge"});
        ASSERT_TRUE(child.waitForFinished(60000)) << what;
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << what << child.readAllStandardOutput().toStdString();

        for (int start = 0; start < 2; ++start) {
            RemoveStaleSaveTemporaries(DataFolder);
            tables.CheckDatabase();
            EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), all) << what << ", start " << start;
        }
        TQuery q;
        q.SQL = QStringList{"SELECT COUNT(*) AS N, COUNT(DISTINCT CUSTID) AS D FROM KYRCUST"};
        q.Open();
        EXPECT_EQ(q.FieldByName("N")->AsString(), QString::number(all.size())) << what;
        EXPECT_EQ(q.FieldByName("D")->AsString(), QString::number(all.size())) << what;
        readers.expectRows(DataFile("KyrCust.dbf"), all, what);
        EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbm"))) << what;
        EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbs"))) << what;
    }
}

// An update file that cannot be moved aside is not merged: said once a start, naming the
// file and why, and the table, edits included, stays as the user left it.
TEST_F(CheckDatabaseTest, AnUpdateFileThatCannotBeMovedIsNotMerged)
{
    UserNameSource = [] { return QByteArray(); };
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1", "C2", "C3"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"U1", "U2"});
    const QStringList all{"C1", "C2", "C3", "U1", "U2"};
    {
        // The folder locked from the start: the file can be neither moved nor removed.
        if (!Immutable(DataFolder, true))
            GTEST_SKIP() << "chattr cannot make the folder immutable here";
        ScriptedMessages boxes;
        for (int start = 0; start < 3; ++start) {
            tables.CheckDatabase();
            EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), start == 0 ? all.mid(0, 3) : all.mid(1, 2)) << start;
            int said = 0;
            for (const auto& box : boxes.requests)
                if (box.text.startsWith("Update file not merged: it cannot be moved aside")) {
                    ++said;
                    EXPECT_EQ(box.caption, DataFile("KyrCust1.dbf"));
                }
            EXPECT_EQ(said, start + 1);
            // The user's edit between two starts stays.
            if (start == 0) {
                TTable t;
                t.TableName = DataFile("KyrCust");
                t.Open();
                t.First();
                t.Delete();
            }
        }
        Immutable(DataFolder, false);
        EXPECT_FALSE(boxes.saw("Error Deleting File"));
    }
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), (QStringList{"C2", "C3"}));
    // A start where it can be moved merges it, once.
    tables.CheckDatabase();
    tables.CheckDatabase();
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), (QStringList{"C2", "C3", "U1", "U2"}));
    QFile::remove(DataFile("KyrCust.dbf"));
    Table(DataFile("KyrCust.dbf"), "KyrCust", all);
    QFile::remove(DataFile("KyrCust1.dbf"));

    // Locked after the move: the file under its merge name stays, is named in the box,
    // and the next start removes it without appending again.
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"U3"});
    CheckDatabaseStep = [this](const char* step) {
        if (QByteArray(step) == "remove")
            Immutable(DataFolder, true);
    };
    {
        ScriptedMessages boxes;
        tables.CheckDatabase();
        CheckDatabaseStep = [](const char*) {};
        Immutable(DataFolder, false);
        ASSERT_FALSE(boxes.requests.empty());
        EXPECT_EQ(boxes.requests.back().text, "Error Deleting File");
        EXPECT_EQ(boxes.requests.back().caption, DataFile("KyrCust1.dbm"));
    }
    tables.CheckDatabase();
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), all + QStringList{"U3"});
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbm")));
    EXPECT_TRUE(Traces().contains("Deleted " + DataFile("KyrCust1.dbm")));
}

// The child's start-up check on the data folder, with these settings in its environment.
void StartChild(QProcess& child, const QString& folder, const std::vector<std::pair<QString, QString>>& settings)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KV_CHECK_CHILD_DIR", folder);
    env.insert("KV_CHECK_CHILD_KILL", "none");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const auto& [name, value] : settings)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CheckDatabaseChild.KilledDuringTheMerge"});
}

// The table as the office suite saves it: a new file written under its name, with the
// rows given.
void CheckDatabaseTest::SaveAsTheOfficeSuiteDoes(const QString& path, const QStringList& ids)
{
    const QString fresh = path + ".saving.dbf";
    Table(fresh, "KyrCust", ids);
    ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// A piece that fails after another process appended rows between the merge's pieces:
// the merge's own records go, the other writer's rows all stay, the update file stays,
// and the next start brings its rows in once.
TEST_F(CheckDatabaseTest, AFailedLaterPieceKeepsTheRowsAnotherProcessWroteBetweenThePieces)
{
    UserNameSource = [] { return QByteArray(); };
    QStringList update;
    for (int i = 0; i < 10; ++i)
        update << QStringLiteral("U%1").arg(i);
    const QStringList own{"C1", "C2", "C3"};
    const QStringList other{"W1", "W2", "W3", "W4", "W5"};
    const int saved = DbfMerge::PieceRecords;
    DbfMerge::PieceRecords = 4;
    // The disk full after the first piece (the second fails) or after the second (the third).
    for (int fullAfter : {1, 2}) {
        SCOPED_TRACE(fullAfter);
        for (const char* f : {"KyrCust.dbf", "KyrCust1.dbf", "KyrCust1.dbm", "KyrCust1.dbs", "KyrCust.dbk"})
            QFile::remove(DataFile(f));
        Table(DataFile("KyrCust.dbf"), "KyrCust", own);
        Table(DataFile("KyrCust1.dbf"), "KyrCust", update);
        std::unique_ptr<FileSizeLimit> full;
        int pieces = 0;
        DbfMerge::AfterPiece = [&](int, int) {
            ++pieces;
            if (pieces == 1)
                AnotherProcessAppends(DataFile("KyrCust.dbf"), other);
            if (pieces == fullAfter)
                full = std::make_unique<FileSizeLimit>(QFileInfo(DataFile("KyrCust.dbf")).size());
        };
        {
            ScriptedMessages boxes;
            tables.CheckDatabase();
            full.reset();
            DbfMerge::AfterPiece = nullptr;
            ASSERT_EQ(boxes.requests.size(), 1u);
            EXPECT_EQ(boxes.requests[0].caption, DataFile("KyrCust1.dbf"));
            EXPECT_TRUE(boxes.requests[0].text.startsWith("Cannot write table " + DataFile("KyrCust.dbf")))
                << boxes.requests[0].text.toStdString();
        }
        EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), own + other);
        EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbf")));
        EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbm")));
        EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbs")));
        tables.CheckDatabase();
        EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), own + other + update);
        EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbf")));
    }
    DbfMerge::PieceRecords = saved;
}

// A merge whose later piece finds the table held past the lock wait, and whose undo
// then cannot have it either: the merge file and its note stay as an interrupted merge,
// and the next start ends it with every update row once (a row twice in the file twice).
TEST_F(CheckDatabaseTest, AMergeThatCannotBeTakenBackIsEndedAtTheNextStart)
{
    UserNameSource = [] { return QByteArray(); };
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    const QStringList update{"U0", "U0", "U1", "U2", "U3", "U4"};
    Table(DataFile("KyrCust1.dbf"), "KyrCust", update);
    const int saved = DbfMerge::PieceRecords;
    DbfMerge::PieceRecords = 4;
    std::unique_ptr<DbfFile> holder;
    DbfMerge::AfterPiece = [&](int, int) {
        if (!holder) {
            holder = std::make_unique<DbfFile>(DataFile("KyrCust.dbf"));
            holder->lock(true);
        }
    };
    {
        ScriptedMessages boxes;
        tables.CheckDatabase();
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].caption, DataFile("KyrCust1.dbm"));
        EXPECT_TRUE(boxes.requests[0].text.contains("could not be taken back")) << boxes.requests[0].text.toStdString();
    }
    DbfMerge::AfterPiece = nullptr;
    DbfMerge::PieceRecords = saved;
    holder->unlock();
    holder.reset();
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbf")));
    EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbm")));
    EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbs")));
    tables.CheckDatabase();
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList{"C1"} + update);
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbm")));
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbs")));
}

// The undo of a merge whose records another writer's rows follow marks them deleted a
// piece at a time, with one sync a piece, never one a record.
TEST_F(CheckDatabaseTest, TheUndoOfALargeMergeSyncsOncePerPieceNotOncePerRecord)
{
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    QStringList update;
    for (int i = 0; i < 210; ++i)
        update << QStringLiteral("U%1").arg(i);
    Table(DataFile("KyrCust1.dbf"), "KyrCust", update);
    QTemporaryDir logDir;
    const QString log = logDir.filePath("calls");
    QProcess child;
    // Ten pieces of twenty, another writer's row behind them, then the disk is full.
    StartChild(child, DataFolder,
               {{"LD_PRELOAD", KV_SYSCALL_LOG_LIB},
                {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
                {"KV_SYSCALL_LOG", log},
                {"KV_CHECK_CHILD_PIECES", "20"},
                {"KV_CHECK_CHILD_WRITER", "10:W1"},
                {"KV_CHECK_CHILD_FULL", "10"}});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "W1"}));
    EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbf")));
    const QStringList calls = QString::fromLocal8Bit(ReadAll(log)).split('\n', Qt::SkipEmptyParts);
    const int full = calls.indexOf("step full");
    ASSERT_GE(full, 0);
    int syncs = 0;
    for (const QString& call : calls.mid(full))
        syncs += call.startsWith("datasync ") && call.endsWith("/KyrCust.dbf");
    EXPECT_GE(syncs, 10);
    EXPECT_LE(syncs, 12);
}

// A merge file without its note (left by an earlier version) takes the update file's
// checks and bounds: rows the table holds are not appended again, and a file the
// checks refuse stays, named with its table in the box.
TEST_F(CheckDatabaseTest, AMergeFileWithoutItsNoteIsCheckedAsAnUpdateFile)
{
    UserNameSource = [] { return QByteArray(); };
    struct Case {
        const char* name;
        std::function<void(CheckDatabaseTest&)> mergeFile;
        QStringList rows;  // the table's after the check
        QString refusal;   // the box's text, empty when merged
    };
    const Case cases[] = {
        {"rows the table holds are left out",
         [](CheckDatabaseTest& t) { t.Table(t.DataFile("KyrCust1.dbm"), "KyrCust", {"C2", "U1", "U2"}); },
         {"C1", "C2", "U1", "U2"},
         {}},
        {"cut short",
         [](CheckDatabaseTest& t) {
             t.Table(t.DataFile("KyrCust1.dbm"), "KyrCust", {"U1", "U2"});
             QFile f(t.DataFile("KyrCust1.dbm"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(4);
             f.write("\x0A", 1);  // ten records said, two there
         },
         {"C1", "C2"},
         "its header counts 10 records but the file holds only 2"},
        {"no key field",
         [](CheckDatabaseTest& t) {
             QString error;
             ASSERT_TRUE(WriteTable(t.DataFile("KyrCust1.dbm"), {{"NAME", 'C', 60, 0}}, &error));
             TTable u;
             u.TableName = t.DataFile("KyrCust1.dbm");
             u.Open();
             u.InsertRecord({"Nobody"});
         },
         {"C1", "C2"},
         "it lacks the field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : QDir(DataFolder).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(DataFile(f));
        Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1", "C2"});
        c.mergeFile(*this);
        ScriptedMessages boxes;
        tables.CheckDatabase();
        EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), c.rows);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(boxes.requests.empty());
            EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbm")));
        } else {
            ASSERT_EQ(boxes.requests.size(), 1u);
            EXPECT_EQ(boxes.requests[0].caption, DataFile("KyrCust1.dbm"));
            EXPECT_TRUE(boxes.requests[0].text.startsWith("Cannot append " + DataFile("KyrCust1.dbm") + " to " +
                                                          DataFile("KyrCust.dbf") + ": " + c.refusal))
                << boxes.requests[0].text.toStdString();
            EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbm")));
        }
    }
}

// While the merge writes, the program's own lock file stands beside the table, so an
// office suite opening the table meanwhile finds it in use; it goes with the merge.
TEST_F(CheckDatabaseTest, TheMergeKeepsItsLockFileBesideTheTableWhileItRuns)
{
    UserNameSource = [] { return QByteArray(); };
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"U1", "U2", "U3"});
    const QString lock = DataFile(".~lock.KyrCust.dbf#");
    const int saved = DbfMerge::PieceRecords;
    DbfMerge::PieceRecords = 1;
    int pieces = 0;
    int locked = 0;
    DbfMerge::AfterPiece = [&](int, int) {
        ++pieces;
        locked += QFile::exists(lock) &&
                  ReadAll(lock).contains(':' + QByteArray::number(QCoreApplication::applicationPid()) + ':');
    };
    tables.CheckDatabase();
    DbfMerge::AfterPiece = nullptr;
    DbfMerge::PieceRecords = saved;
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(locked, 3);
    EXPECT_FALSE(QFile::exists(lock));
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "U1", "U2", "U3"}));
}

// Kills swept over every write of the merge to the table and to its note (each cut at
// its start and halfway), and the disk found full at each of them instead (that write
// and every later one to the file fail, the undo's included), each followed by two
// normal starts: alone, with another process appending between the pieces, with the
// table saved by the office suite (a row added, one deleted) between the crash and the
// next start, and with a later piece failing for want of space. Every update row ends up
// in the table once, every other row is kept, for the program and for dbfread.
TEST_F(CheckDatabaseTest, KillsAtEveryWriteOfTheMergeNeitherLoseNorDoubleARow)
{
    UserNameSource = [] { return QByteArray(); };
    QStringList update;
    for (int i = 0; i < 40; ++i)
        update << QStringLiteral("U%1").arg(i);
    const QStringList own{"C1", "C2", "C3"};
    const QStringList other{"W1", "W2"};
    struct Run {
        const char* name;
        QString writer;  // KV_CHECK_CHILD_WRITER
        QString full;    // KV_CHECK_CHILD_FULL
        bool officeSave;
    };
    const Run runs[] = {
        {"alone", {}, {}, false},
        {"another writer after the second piece", "2:W1,W2", {}, false},
        {"saved by the office suite before the next start", {}, {}, true},
        {"another writer after the first piece, the disk full after the third", "1:W1,W2", "3", false},
    };
    const bool dbfread = QProcess::execute(kPython, {"-c", "import dbfread"}) == 0;
    QTemporaryDir logDir;
    auto fresh = [&] {
        for (const QString& f : QDir(DataFolder).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(DataFile(f));
        Table(DataFile("KyrCust.dbf"), "KyrCust", own);
        Table(DataFile("KyrCust1.dbf"), "KyrCust", update);
    };
    for (const Run& run : runs) {
        std::vector<std::pair<QString, QString>> settings{{"LD_PRELOAD", KV_CUT_WRITE_LIB},
                                                          {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
                                                          {"KV_CHECK_CHILD_PIECES", "10"}};
        if (!run.writer.isEmpty())
            settings.emplace_back("KV_CHECK_CHILD_WRITER", run.writer);
        if (!run.full.isEmpty())
            settings.emplace_back("KV_CHECK_CHILD_FULL", run.full);
        for (const char* file : {"KyrCust.dbf", "KyrCust1.dbs"}) {
            // A clean run says how many writes there are, how long, and where the writer came.
            const QString log = logDir.filePath(QString("%1-%2").arg(run.name, file));
            fresh();
            {
                QProcess child;
                auto clean = settings;
                clean.insert(clean.end(), {{"KV_CUT_FILE", file}, {"KV_CUT_CALL", "0"}, {"KV_CUT_LOG", log}});
                StartChild(child, DataFolder, clean);
                ASSERT_TRUE(child.waitForFinished(60000));
                ASSERT_EQ(child.exitCode(), 0) << run.name << child.readAllStandardOutput().toStdString();
            }
            std::vector<qint64> writes;
            int writerAt = -1;
            for (const QByteArray& line : ReadAll(log).split('\n')) {
                if (line == "writer")
                    writerAt = static_cast<int>(writes.size());
                else if (line.startsWith("write "))
                    writes.push_back(line.mid(6).toLongLong());
            }
            ASSERT_FALSE(writes.empty()) << run.name << " " << file;
            for (size_t call = 1; call <= writes.size(); ++call) {
                for (const bool diskFull : {false, true}) {
                    for (qint64 bytes : {qint64(0), writes[call - 1] / 2}) {
                        const std::string what = std::string(run.name) + ", " + file + " write " +
                                                 std::to_string(call) + (diskFull ? " failed after " : " cut at ") +
                                                 std::to_string(bytes);
                        SCOPED_TRACE(what);
                        fresh();
                        QProcess child;
                        auto cut = settings;
                        cut.insert(cut.end(), {{"KV_CUT_FILE", file},
                                               {"KV_CUT_CALL", QString::number(call)},
                                               {"KV_CUT_BYTES", QString::number(bytes)}});
                        if (diskFull)
                            cut.emplace_back("KV_CUT_FAIL", "1");
                        StartChild(child, DataFolder, cut);
                        ASSERT_TRUE(child.waitForFinished(60000));
                        ASSERT_EQ(child.exitStatus(), diskFull ? QProcess::NormalExit : QProcess::CrashExit)
                            << child.readAllStandardOutput().toStdString();
                        QStringList expected = own;
                        if (writerAt >= 0 && writerAt < static_cast<int>(call))
                            expected += other;
                        if (run.officeSave) {
                            QStringList rows = Ids(DataFile("KyrCust"), "CUSTID");
                            rows.removeOne("C2");
                            rows << "N1";
                            SaveAsTheOfficeSuiteDoes(DataFile("KyrCust.dbf"), rows);
                            expected.removeOne("C2");
                            expected << "N1";
                        }
                        expected += update;
                        for (int start = 0; start < 2; ++start) {
                            RemoveStaleSaveTemporaries(DataFolder);
                            ScriptedMessages boxes;
                            tables.CheckDatabase();
                            EXPECT_TRUE(boxes.requests.empty())
                                << "start " << start << ": " << boxes.requests.front().text.toStdString();
                            EXPECT_EQ(Sorted(Ids(DataFile("KyrCust"), "CUSTID")), Sorted(expected))
                                << "start " << start;
                        }
                        if (dbfread) {
                            EXPECT_EQ(Sorted(DbfreadIds(DataFile("KyrCust.dbf"))), Sorted(expected)) << "dbfread";
                        }
                        for (const char* gone : {"KyrCust1.dbf", "KyrCust1.dbm", "KyrCust1.dbs"})
                            EXPECT_FALSE(QFile::exists(DataFile(gone))) << gone;
                    }
                }
            }
        }
    }
}

// Two programs started together on one data folder, the first held inside its merge
// (its update file already under its merge name): the second waits its while, says why
// and merges nothing; every update row reaches the table once.
TEST_F(CheckDatabaseTest, TwoProgramsStartedTogetherMergeAnUpdateFileOnce)
{
    UserNameSource = [] { return QByteArray(); };
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1", "C2"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"U1", "U2"});
    Table(DataFile("KyrTechs.dbf"), "KyrTechs", {"T1"});
    Table(DataFile("KyrTechs1.dbf"), "KyrTechs", {"T2"});
    QProcess first;
    StartChild(first, DataFolder, {{"KV_CHECK_CHILD_HOLD", "append"}});
    struct Ender {
        QProcess& p;
        ~Ender()
        {
            p.closeWriteChannel();
            if (!p.waitForFinished(60000))
                p.kill();
        }
    } ender{first};
    QByteArray said;
    while (!said.contains("held\n") && first.waitForReadyRead(60000))
        said += first.readAllStandardOutput();
    ASSERT_TRUE(said.contains("held\n")) << said.toStdString();
    ASSERT_TRUE(QFile::exists(DataFile("KyrCust1.dbm")));

    {
        ScriptedMessages boxes;
        QElapsedTimer clock;
        clock.start();
        tables.CheckDatabase();
        EXPECT_GE(clock.elapsed(), DbfFile::kLockWaitMs - 100);
        const QString said = "Update files not merged: another program is checking the tables in this folder.";
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].text, said);
        EXPECT_EQ(boxes.requests[0].caption, DataFolder);
        EXPECT_TRUE(Traces().contains(said + " " + DataFolder));
    }
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "C2"}));
    EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbm")));
    EXPECT_TRUE(QFile::exists(DataFile("KyrTechs1.dbf")));

    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardOutput().toStdString();
    tables.CheckDatabase();
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "C2", "U1", "U2"}));
    EXPECT_EQ(Ids(DataFile("KyrTechs"), "TECHID"), QStringList({"T1", "T2"}));
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbm")));
    EXPECT_FALSE(QFile::exists(DataFile("KyrTechs1.dbf")));
}

// The merge's names reach the disk in their order: the update file's merge name before
// any row is appended, the merge file's removal before its note's, so a power cut at any
// moment never brings a merged update file back.
TEST_F(CheckDatabaseTest, TheMergesRenamesAndRemovalsReachTheDiskInOrder)
{
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"U1"});
    QTemporaryDir logDir;
    const QString log = logDir.filePath("calls");
    QProcess child;
    StartChild(child, DataFolder,
               {{"LD_PRELOAD", KV_SYSCALL_LOG_LIB},
                {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
                {"KV_SYSCALL_LOG", log}});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "U1"}));

    const QString folder = QFileInfo(DataFolder).canonicalFilePath();
    // The calls on the data folder, names made relative to it.
    QStringList calls;
    for (QString line : QString::fromLocal8Bit(ReadAll(log)).split('\n', Qt::SkipEmptyParts)) {
        line.replace(folder + "/", QString());
        if (line.startsWith("step ") || line == "sync " + folder || line.contains("KyrCust1."))
            calls << (line == "sync " + folder ? QStringLiteral("sync") : line);
    }
    const std::string text = calls.join(" | ").toStdString();
    const int renamed = calls.indexOf("rename KyrCust1.dbf KyrCust1.dbm");
    const int append = calls.indexOf("step append");
    const int removed = calls.indexOf("remove KyrCust1.dbm");
    const int noteRemoved = calls.lastIndexOf("remove KyrCust1.dbs");
    ASSERT_GE(renamed, 0) << text;
    ASSERT_GT(append, renamed) << text;
    EXPECT_TRUE(calls.mid(renamed, append - renamed).contains("sync")) << text;
    ASSERT_GT(removed, append) << text;
    ASSERT_GT(noteRemoved, removed) << text;
    EXPECT_TRUE(calls.mid(removed, noteRemoved - removed).contains("sync")) << text;
}

// At start the program's own lock files that a process now gone left on this host are
// removed; a live one of its own, one made on another host and the office suite's stay.
// An update file the office suite has open is in use: the check says so after its wait
// and leaves the file for the next start.
TEST_F(CheckDatabaseTest, OfficeLockFilesAtTheStartUpCheck)
{
    UserNameSource = [] { return QByteArray(); };
    Table(DataFile("KyrTechs.dbf"), "KyrTechs", {"T1"});
    auto lockOf = [&](const QString& table) { return DataFile(".~lock." + table + ".dbf#"); };
    auto plant = [&](const QString& table, const QByteArray& line) {
        QFile f(lockOf(table));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(line);
    };
    // The program's own line, as this process writes it.
    QByteArray own;
    {
        TTable t;
        t.TableName = DataFile("KyrTechs");
        t.Open();
        own = ReadAll(lockOf("KyrTechs"));
    }
    const QByteArray pid = ':' + QByteArray::number(QCoreApplication::applicationPid()) + ':';
    ASSERT_TRUE(own.contains(pid)) << own.toStdString();
    // A process number beyond the system's largest: no such process.
    QByteArray gone = own;
    gone.replace(pid, ":999999999:");
    QList<QByteArray> fields = own.split(',');
    fields[2] = "elsewhere";
    const QByteArray suite = ",root,vm,12.12.2026 19:54,file:///tmp/i37a-lo/profile;";
    plant("KyrTechs", gone);
    plant("KyrRecl", own);
    plant("KyrTypes", fields.join(','));
    plant("KyrRes", suite);

    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"U1"});
    plant("KyrCust1", suite);
    {
        ScriptedMessages boxes;
        tables.CheckDatabase();
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].caption, DataFile("KyrCust1.dbf"));
        EXPECT_EQ(boxes.requests[0].text, "Table " + DataFile("KyrCust1.dbf") +
                                              " is in use: another program has it open (root on vm since 12.12.2026 "
                                              "19:54, lock file " +
                                              lockOf("KyrCust1") +
                                              "). Close the table in that program. If that program is no longer "
                                              "running, the lock file may be left over: delete the hidden file " +
                                              lockOf("KyrCust1") + " and try again. The file stays for the next start.");
    }
    EXPECT_FALSE(QFile::exists(lockOf("KyrTechs")));
    EXPECT_TRUE(Traces().contains("Removed stale lock file " + lockOf("KyrTechs")));
    EXPECT_EQ(ReadAll(lockOf("KyrRecl")), own);
    EXPECT_EQ(ReadAll(lockOf("KyrTypes")), fields.join(','));
    EXPECT_EQ(ReadAll(lockOf("KyrRes")), suite);
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList{"C1"});
    EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbf")));

    // Closed in the office suite, the file is merged at the next start.
    QFile::remove(lockOf("KyrCust1"));
    tables.CheckDatabase();
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "U1"}));
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbf")));
}

// The office suite itself (LibreOffice Calc through its UNO bridge, driven by the
// system's Python) and the program beside it: a table the program has open is opened
// read-only by Calc; a table Calc has open is in use for the start-up merge, which
// leaves the update file until Calc has closed the table.
TEST_F(CheckDatabaseTest, TheOfficeSuiteAndTheProgramRespectEachOthersLockFiles)
{
    if (QStandardPaths::findExecutable("soffice").isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    if (QProcess::execute(kPython, {"-c", "import uno"}) != 0)
        GTEST_SKIP() << "the system's Python has no UNO bridge (python3-uno)";
    UserNameSource = [] { return QByteArray(); };
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1", "C2"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {"U1"});
    QTemporaryDir profile;
    const char* const driver = R"(import sys, time, subprocess, uno, unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.task import XInteractionHandler
profile, pipe = sys.argv[1], sys.argv[2]
office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                           "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
                           "--accept=pipe,name=%s;urp;" % pipe], stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for attempt in range(600):
    try:
        ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        break
    except Exception:
        time.sleep(0.2)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
# The user's answer to "Document in Use": Approve, which is "Open Read-Only".
class Handler(unohelper.Base, XInteractionHandler):
    def handle(self, request):
        for choice in request.getContinuations():
            if "XInteractionApprove" in repr(choice):
                choice.select()
def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p
doc = None
print("ready", flush=True)
try:
    for line in sys.stdin:
        command, _, path = line.strip().partition(" ")
        if command == "open":
            # A suite still starting up, or busy, can give no document for a load.
            for attempt in range(10):
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                    (prop("Hidden", True), prop("FilterName", "dBase"), prop("FilterOptions", "ANSI"),
                     prop("InteractionHandler", Handler())))
                if doc is not None:
                    break
                time.sleep(2)
            print("none" if doc is None else "read-only" if doc.isReadonly() else "writable", flush=True)
        elif command == "close":
            if doc is not None:
                doc.close(True)
            doc = None
            print("closed", flush=True)
finally:
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        office.wait(60)
    except Exception:
        office.kill()
)";
    QProcess calc;
    calc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    calc.start(kPython,
               {"-c", driver, profile.path(), QStringLiteral("kvcalc%1").arg(QCoreApplication::applicationPid())});
    struct Ender {
        QProcess& p;
        ~Ender()
        {
            p.closeWriteChannel();
            if (!p.waitForFinished(90000))
                p.kill();
        }
    } ender{calc};
    auto answer = [&calc](const QByteArray& command) {
        if (!command.isEmpty())
            calc.write(command + '\n');
        QByteArray line;
        while (!line.endsWith('\n') && calc.waitForReadyRead(120000))
            line += calc.readLine();
        return line.trimmed();
    };
    ASSERT_EQ(answer({}), "ready");
    const QByteArray table = QFile::encodeName(DataFile("KyrCust.dbf"));
    {
        TTable t;
        t.TableName = DataFile("KyrCust");
        t.Open();
        EXPECT_EQ(answer("open " + table), "read-only");
        EXPECT_EQ(answer("close"), "closed");
    }
    EXPECT_EQ(answer("open " + table), "writable");
    ASSERT_TRUE(QFile::exists(DataFile(".~lock.KyrCust.dbf#")));
    {
        ScriptedMessages boxes;
        tables.CheckDatabase();
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_TRUE(boxes.requests[0].text.startsWith("Table " + DataFile("KyrCust.dbf") + " is in use"))
            << boxes.requests[0].text.toStdString();
    }
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "C2"}));
    EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbf")));
    EXPECT_EQ(answer("close"), "closed");
    EXPECT_FALSE(QFile::exists(DataFile(".~lock.KyrCust.dbf#")));
    tables.CheckDatabase();
    EXPECT_EQ(Ids(DataFile("KyrCust"), "CUSTID"), QStringList({"C1", "C2", "U1"}));
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbf")));
}

TEST_F(CheckDatabaseTest, TheObjectsCarryTheirTablesAndSql)
{
    EXPECT_EQ(tables.tblTechs->TableName, "KyrTechs");
    EXPECT_EQ(tables.tblReclosers->TableName, "KyrRecl");
    EXPECT_EQ(tables.tblTypes->TableName, "KyrTypes");
    EXPECT_EQ(tables.tblCust->TableName, "KyrCust");
    EXPECT_EQ(tables.tblRes->TableName, "KyrRes");
    EXPECT_EQ(tables.qTypes->SQL, QStringList{"SELECT *  FROM KYRTYPES ORDER BY TYPE"});
    EXPECT_EQ(tables.qTechs->SQL, QStringList{"SELECT TECHID FROM KYRTECHS ORDER BY TECHID"});
    EXPECT_TRUE(tables.qRes->SQL.isEmpty());
    EXPECT_TRUE(tables.qRes->RequestLive);
    EXPECT_EQ(tables.dsResults->DataSet, tables.tblRes);
    EXPECT_EQ(tables.dsReclosers->DataSet, tables.tblReclosers);
}

} // namespace

// ---- Update files as the office suite makes them (tests/records/calc/HOW-MADE.txt) ----

namespace {

QString CalcFile(const QString& name) { return QStringLiteral(KV_SOURCE_DIR "/tests/records/calc/") + name; }

bool Copy(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

// Rows of a table as "first field|second field".
QStringList Pairs(const QString& path)
{
    TTable t;
    t.TableName = path;
    t.Open();
    QStringList rows;
    for (t.First(); !t.Eof(); t.Next())
        rows << t.Fields(0)->AsString() + '|' + t.Fields(1)->AsString();
    return rows;
}

unsigned char Byte(const QString& path, int at)
{
    const QByteArray b = ReadAll(path);
    return b.size() > at ? static_cast<unsigned char>(b[at]) : 0xFF;
}

} // namespace

// What the office suite makes that cannot be stored as it stands is not merged: the box
// and the trace name the file and what is wrong (the row and the field where there is
// one), the table is not touched, the file (and its memo file) stays, and the check
// goes on with the next table.
TEST_F(CheckDatabaseTest, UpdateFilesThatCannotBeStoredAsTheyStandStayAndTheBoxSaysWhy)
{
    struct Case {
        const char* fixture;
        const char* table;
        std::function<void(const QString& update)> spoil;  // what happens to the copy
        QString reason;
    };
    const Case cases[] = {
        {"cust-dos.dbf", "KyrCust", nullptr, "row 1, field CUSTNAME: byte 0x81 is no character of code page 1252"},
        {"cust-polish.dbf", "KyrCust", nullptr,
         QString::fromUtf8("row 1, field CUSTNAME: the character 'Ł' cannot be held in the table's code page 1252")},
        {"cust-kunde.dbf", "KyrCust", nullptr,
         "it lacks the fields CUSTID, CUSTNAME of table " + DataFile("KyrCust.dbf") + " (its own fields: KUNDE, NAME)"},
        {"cust-wide.dbf", "KyrCust", nullptr,
         "row 2, field CUSTNAME: the text of 76 characters does not fit the table's field (width 60)"},
        {"cust-nokey.dbf", "KyrCust", nullptr, "row 2, field CUSTID: the key is empty"},
        {"res-memo.dbf", "KyrRes", nullptr,
         "row 2, field COMMENTS: the text of 304 characters does not fit the table's field (width 250)"},
        {"res-memo.dbf", "KyrRes", [](const QString& update) { QFile::remove(update.chopped(4) + ".dbt"); },
         "row 1, field COMMENTS: its memo file KyrRes1.dbt cannot be read"},
        // The last two records lost, as an interrupted copy leaves the file.
        {"cust-list.dbf", "KyrCust",
         [](const QString& update) {
             QFile f(update);
             f.resize(f.size() - 2 * (1 + 30 + 60) - 1);
         },
         "its header counts 9 records but the file holds only 7: 2 records are missing (the file was cut short, "
         "as an interrupted copy leaves it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture + std::string(" ") + c.reason.toStdString());
        for (const QString& f : QDir(DataFolder).entryList(QDir::Files))
            QFile::remove(DataFile(f));
        fmDebug->memoDebug->clear();
        const QString table = c.table;
        const QString update = DataFile(table + "1.dbf");
        Table(DataFile(table + ".dbf"), table, {"X1"});
        ASSERT_TRUE(Copy(CalcFile(c.fixture), update));
        const QString memo = CalcFile(QString(c.fixture).chopped(4) + ".dbt");
        if (QFile::exists(memo)) {
            ASSERT_TRUE(Copy(memo, DataFile(table + "1.dbt")));
        }
        if (c.spoil)
            c.spoil(update);
        // Another table's update file, which is merged all the same.
        Table(DataFile("KyrTypes.dbf"), "KyrTypes", {"TY1"});
        Table(DataFile("KyrTypes1.dbf"), "KyrTypes", {"TY2"});
        const QByteArray tableBefore = ReadAll(DataFile(table + ".dbf"));
        const QByteArray updateBefore = ReadAll(update);
        const QStringList filesBefore = FolderEntries(DataFolder);

        ScriptedMessages boxes;
        tables.CheckDatabase();
        const QString text = "Update file not merged: " + c.reason + ". The file stays for correcting.";
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].text, text);
        EXPECT_EQ(boxes.requests[0].caption, update);
        EXPECT_TRUE(Traces().contains(text + " " + update));
        EXPECT_FALSE(Traces().join('\n').contains("Importing data: " + update));
        EXPECT_EQ(ReadAll(DataFile(table + ".dbf")), tableBefore);
        EXPECT_EQ(ReadAll(update), updateBefore);
        for (const QString& f : filesBefore)
            EXPECT_TRUE(QFile::exists(DataFile(f)) || f == "KyrTypes1.dbf") << f.toStdString();
        EXPECT_EQ(Ids(DataFile("KyrTypes"), "TYPE"), QStringList({"TY1", "TY2"}));
    }
}

// Texts come in as the file's set says they are: UTF-8 in an unmarked file, the DOS
// code page its mark names; the table then holds them in its own set, which any reader
// takes from its mark.
TEST_F(CheckDatabaseTest, UpdateFilesInOtherCharacterSetsMergeReadable)
{
    Table(DataFile("KyrCust.dbf"), "KyrCust", {});
    ASSERT_TRUE(Copy(CalcFile("cust-utf8.dbf"), DataFile("KyrCust1.dbf")));
    tables.CheckDatabase();
    ASSERT_TRUE(Copy(CalcFile("cust-850.dbf"), DataFile("KyrCust1.dbf")));
    tables.CheckDatabase();
    const QStringList expected{QString::fromUtf8("K1|Überland Straße"), QString::fromUtf8("K2|Müller"),
                               QString::fromUtf8("K4|Jürgen")};
    EXPECT_EQ(Pairs(DataFile("KyrCust")), expected);
    const QByteArray bytes = ReadAll(DataFile("KyrCust.dbf"));
    EXPECT_EQ(Byte(DataFile("KyrCust.dbf"), 29), 0x57);
    EXPECT_TRUE(bytes.contains("\xDC" "berland Stra\xDF" "e"));
    EXPECT_TRUE(bytes.contains("J\xFC" "rgen"));
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbf")));
}

// A table the office suite saved says nothing of its set (byte 29 is 0); the first
// write of the program marks it as the Windows-1252 it writes, and its rows read alike.
TEST_F(CheckDatabaseTest, ATableTheOfficeSuiteSavedIsMarkedWithItsSetAtTheNextWrite)
{
    ASSERT_TRUE(Copy(CalcFile("cust-list.dbf"), DataFile("KyrCust.dbf")));
    ASSERT_EQ(Byte(DataFile("KyrCust.dbf"), 29), 0x00);
    {
        TTable t;
        t.TableName = DataFile("KyrCust");
        t.Open();
        t.InsertRecord({"K1", QString::fromUtf8("Ærø Købmand")});
    }
    EXPECT_EQ(Byte(DataFile("KyrCust.dbf"), 29), 0x57);
    const QStringList rows = Pairs(DataFile("KyrCust"));
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows.first(), "C1|Customer 1");
    EXPECT_EQ(rows.last(), QString::fromUtf8("K1|Ærø Købmand"));
}

// "Open the list, add, save as": the rows the table holds come in once, the new ones are
// appended, and the trace says how many were left out.
TEST_F(CheckDatabaseTest, AnUpdateFileMadeFromTheWholeListAppendsOnlyTheNewRows)
{
    QString error;
    ASSERT_TRUE(WriteTable(DataFile("KyrCust.dbf"), KyrTableFields("KyrCust"), &error));
    {
        TTable t;
        t.TableName = DataFile("KyrCust");
        t.Open();
        for (int i = 1; i <= 6; ++i)
            t.InsertRecord({QString("C%1").arg(i), QString("Customer %1").arg(i)});
        // Only the ID alike: a row of its own.
        t.InsertRecord({"N1", "Other name"});
    }
    ASSERT_TRUE(Copy(CalcFile("cust-list.dbf"), DataFile("KyrCust1.dbf")));
    tables.CheckDatabase();
    QStringList expected;
    for (int i = 1; i <= 6; ++i)
        expected << QString("C%1|Customer %1").arg(i);
    expected << "N1|Other name" << "N1|New 1" << "N2|New 2" << "N3|New 3";
    EXPECT_EQ(Pairs(DataFile("KyrCust")), expected);
    EXPECT_TRUE(Traces().contains("Rows the table holds already, not appended again: 6"))
        << Traces().join('\n').toStdString();
}

// A memo text (the office suite's long texts) is read from the .dbt wherever the table
// is read, and the .dbt goes with its update file.
TEST_F(CheckDatabaseTest, MemoTextsAreReadAndTheMemoFileGoesWithItsUpdateFile)
{
    const QString longText = "Long comment: " + QString(290, 'x');
    ASSERT_TRUE(Copy(CalcFile("res-memo.dbf"), DataFile("memo.dbf")));
    ASSERT_TRUE(Copy(CalcFile("res-memo.dbt"), DataFile("memo.dbt")));
    {
        TTable t;
        t.TableName = DataFile("memo");
        t.Open();
        EXPECT_EQ(t.FieldByName("COMMENTS")->AsString(), "short note");
        t.Next();
        EXPECT_EQ(t.FieldByName("COMMENTS")->AsString(), longText);
        TQuery q;
        q.SQL << "SELECT COMMENTS FROM memo WHERE RECLID = \"R2\"";
        q.Open();
        EXPECT_EQ(q.Fields(0)->AsString(), longText);
    }

    // Row 2 without its memo (its reference blanked): the update file merges.
    Table(DataFile("KyrRes.dbf"), "KyrRes", {"R0"});
    QByteArray bytes = ReadAll(CalcFile("res-memo.dbf"));
    const int row2 = bytes.indexOf("0000000002");
    ASSERT_GT(row2, 0);
    bytes.replace(row2, 10, QByteArray(10, ' '));
    {
        QFile f(DataFile("KyrRes1.dbf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    ASSERT_TRUE(Copy(CalcFile("res-memo.dbt"), DataFile("KyrRes1.dbt")));
    tables.CheckDatabase();
    TTable t;
    t.TableName = DataFile("KyrRes");
    t.Open();
    QStringList rows;
    for (t.First(); !t.Eof(); t.Next())
        rows << t.FieldByName("RECLID")->AsString() + '|' + t.FieldByName("COMMENTS")->AsString();
    EXPECT_EQ(rows, (QStringList{"R0|", "R1|short note", "R2|"}));
    EXPECT_FALSE(QFile::exists(DataFile("KyrRes1.dbf")));
    EXPECT_FALSE(QFile::exists(DataFile("KyrRes1.dbt")));
    EXPECT_TRUE(Traces().contains("Deleted " + DataFile("KyrRes1.dbt")));
}

// An update file past the bound is refused from its header alone, however it was made
// (here a sparse file that takes no room on the disk).
TEST_F(CheckDatabaseTest, AnUpdateFileBeyondTheBoundIsRefusedUnread)
{
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {});
    const qint64 count = DbfMerge::kMaxUpdateRecords + 1;
    {
        QFile f(DataFile("KyrCust1.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 header = f.size() - 1;
        f.seek(4);
        const char c[4] = {char(count & 0xFF), char((count >> 8) & 0xFF), char((count >> 16) & 0xFF), 0};
        f.write(c, 4);
        ASSERT_TRUE(f.resize(header + count * (1 + 30 + 60)));
    }
    const QByteArray before = ReadAll(DataFile("KyrCust.dbf"));
    ScriptedMessages boxes;
    tables.CheckDatabase();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "Update file not merged: it holds 1000001 records, more than the 1000000 an "
                                      "update file may hold. The file stays for correcting.");
    EXPECT_EQ(boxes.requests[0].caption, DataFile("KyrCust1.dbf"));
    EXPECT_EQ(ReadAll(DataFile("KyrCust.dbf")), before);
    EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbf")));
}

// The office suite itself makes the update file, as the office does, and the next start
// merges it.
TEST_F(CheckDatabaseTest, AnUpdateFileTheOfficeSuiteMakesNowMerges)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed here";
    QTemporaryDir work;
    const QString csv = work.filePath("KyrCust1.csv");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString::fromUtf8("\"CUSTID,C,30\",\"CUSTNAME,C,60\"\nK1,Überland Straße\nK2,Łukasz\n").toUtf8());
    }
    // UTF-8, which the suite marks as nothing; and a name the table's set cannot hold.
    QProcess p;
    p.start(soffice, {"-env:UserInstallation=file://" + work.filePath("profile"), "--headless",
                      "--infilter=CSV:44,34,76,1", "--convert-to", "dbf:dBase:76", "--outdir", work.path(), csv});
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString made = work.filePath("KyrCust1.dbf");
    ASSERT_TRUE(QFile::exists(made)) << p.readAllStandardError().toStdString();
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    ASSERT_TRUE(Copy(made, DataFile("KyrCust1.dbf")));
    {
        ScriptedMessages boxes;
        tables.CheckDatabase();
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_TRUE(boxes.requests[0].text.startsWith(QString::fromUtf8(
            "Update file not merged: row 2, field CUSTNAME: the character 'Ł' cannot be held")))
            << boxes.requests[0].text.toStdString();
    }
    // Put right (the name as the table's set holds it), it merges.
    {
        TTable u;
        u.TableName = DataFile("KyrCust1");
        u.Open();
        u.Last();
        u.Edit();
        u.Fields(1)->SetAsString("Lukasz");
        u.Post();
    }
    tables.CheckDatabase();
    EXPECT_EQ(Pairs(DataFile("KyrCust")),
              (QStringList{"C1|", QString::fromUtf8("K1|Überland Straße"), "K2|Lukasz"}));
}

namespace {

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"), -1 when absent.
qint64 StatusKb(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(static_cast<int>(std::strlen(key)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// A large update file is read and appended a piece at a time: the merge's memory stays a
// small part of the file's size.
TEST_F(CheckDatabaseTest, ALargeUpdateFileMergesInBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory aside, so the peak says nothing here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer keeps freed memory aside, so the peak says nothing here";
#endif
#endif
    Table(DataFile("KyrCust.dbf"), "KyrCust", {"C1"});
    Table(DataFile("KyrCust1.dbf"), "KyrCust", {});
    const int rows = 300000;
    const int recordLength = 1 + 30 + 60;
    {
        QFile f(DataFile("KyrCust1.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 header = f.size() - 1;
        QByteArray all;
        all.reserve(rows * recordLength + 1);
        for (int i = 0; i < rows; ++i) {
            QByteArray r(recordLength, ' ');
            const QByteArray id = "U" + QByteArray::number(i);
            r.replace(1, id.size(), id);
            r.replace(31, 8, "Customer");
            all += r;
        }
        all += '\x1A';
        f.seek(header);
        f.write(all);
        f.seek(4);
        const char c[4] = {char(rows & 0xFF), char((rows >> 8) & 0xFF), char((rows >> 16) & 0xFF), 0};
        f.write(c, 4);
    }
    const qint64 fileKb = QFileInfo(DataFile("KyrCust1.dbf")).size() / 1024;
    // The peak resident size set back to the present one.
    {
        QFile clear("/proc/self/clear_refs");
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            GTEST_SKIP() << "the peak resident size cannot be reset here";
    }
    const qint64 before = StatusKb("VmRSS");
    tables.CheckDatabase();
    const qint64 peak = StatusKb("VmHWM");
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, fileKb / 3) << "peak " << peak << " kB, before " << before << " kB, file " << fileKb
                                         << " kB";
    TTable t;
    t.TableName = DataFile("KyrCust");
    t.Open();
    EXPECT_EQ(t.RecordCount(), rows + 1);
    t.Last();
    EXPECT_EQ(t.Fields(0)->AsString(), QString("U%1").arg(rows - 1));
}
