// What an SQL text typed by a user can reach: the time, memory and temporary storage it
// may take, the tables it may name, and how fields of kinds the engine does not know read.
#include "DbError.h"
#include "DbSql.h"
#include "DbTables.h"
#include "DbfFile.h"
#include "KyrTableDefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// CPU time of the calling thread, milliseconds.
long ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The process's memory a run may grow by: twice what the engine counts (its count of a
// row's bytes is near, not exact). Under the address sanitizer every block carries its
// guard bytes, which for the small blocks of a sort's rows come to more than the block
// itself, and freed blocks are held back (256 MB by default) before reuse, so the
// process holds about twice as much again for the same rows.
#if defined(__SANITIZE_ADDRESS__)
#define KV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef KV_ADDRESS_SANITIZER
constexpr qint64 kCountedTimes = 4;
constexpr qint64 kSanitizerHeldMB = 256;
#else
constexpr qint64 kCountedTimes = 2;
constexpr qint64 kSanitizerHeldMB = 0;
#endif
constexpr qint64 kGrowthBoundMB = kCountedTimes * kSqlMemoryLimitBytes / (1024 * 1024) + kSanitizerHeldMB;

qint64 ResidentMB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) / 1024;
    return 0;
}

// Watches the process while a text runs: the most memory it held more than before, and
// whether any SQLite temporary file was open. A run that goes past 2 GB or 60 s is a
// found fault: the watcher ends the test binary rather than the machine.
struct Watcher {
    std::atomic<bool> done {false};
    std::atomic<qint64> peakMB {0};
    std::atomic<bool> tempFile {false};
    qint64 baseMB = ResidentMB();
    std::thread thread;
    Watcher()
    {
        thread = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            while (!done) {
                const qint64 grown = ResidentMB() - baseMB;
                peakMB = std::max<qint64>(peakMB, grown);
                QDir fds(QStringLiteral("/proc/self/fd"));
                for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
                    if (QFile::symLinkTarget(fds.filePath(fd)).contains(QStringLiteral("etilqs")))
                        tempFile = true;
                if (grown > 2048 || std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
                    fprintf(stderr, "an SQL text ran unbounded (%lld MB more)\n", static_cast<long long>(grown));
                    std::_Exit(3);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~Watcher()
    {
        done = true;
        thread.join();
    }
};

class SqlBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& t : KyrTableNames()) {
            QString error;
            ASSERT_TRUE(WriteEmptyTable(dir.path(), t, false, &error)) << error.toStdString();
        }
    }
    TempCurrentDir dir;
};

// Each text froze the program before; each now stops inside the limits with the engine's
// error naming the limit it met, and no temporary file is ever opened.
TEST_F(SqlBounds, ATextThatRunsForEverStopsAtALimitNamed)
{
    {
        TTable t;
        t.TableName = QStringLiteral("KyrCust");
        t.Open();
        for (int i = 0; i < 300; ++i)
            t.InsertRecord({QStringLiteral("C%1").arg(i), QStringLiteral("Customer %1").arg(i)});
    }
    const QString recursive = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c)");
    struct Case {
        QString sql;
        const char* limit;  // "time", "memory" or either
    };
    // Texts whose memory grows by small rows meet one limit or the other first, as the
    // machine is fast or slow (a sanitizer build on a busy machine meets the time limit);
    // rows of 100 KB meet the memory limit on any machine, and a text of constant memory
    // only the time limit.
    const Case cases[] = {
        {QStringLiteral("SELECT * FROM (%1 SELECT x FROM c)").arg(recursive), nullptr},
        {QStringLiteral("SELECT (%1 SELECT count(*) FROM c)").arg(recursive), "time"},
        {QStringLiteral("SELECT * FROM KYRCUST a, KYRCUST b, KYRCUST c"), nullptr},
        {QStringLiteral("SELECT x, hex(zeroblob(25000)) AS W FROM (%1 SELECT x FROM c)").arg(recursive), "memory"},
        {QStringLiteral("SELECT * FROM KyrCust WHERE CUSTID IN (%1 SELECT x FROM c)").arg(recursive), nullptr},
        {QStringLiteral("SELECT x FROM (%1 SELECT x FROM c) ORDER BY x DESC").arg(recursive), nullptr},
    };
    for (const Case& c : cases) {
        Watcher watch;
        const auto start = std::chrono::steady_clock::now();
        const long cpuStart = ThreadCpuMs();
        QString message;
        try {
            TQuery q;
            q.SQL = QStringList{c.sql};
            q.Open();
        } catch (const EDatabaseError& e) {
            message = e.Message;
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (c.limit) {
            EXPECT_TRUE(message.contains(QStringLiteral("SQL %1 limit").arg(QLatin1String(c.limit))))
                << message.toStdString();
        } else {
            EXPECT_TRUE(message.contains(QStringLiteral("SQL time limit")) ||
                        message.contains(QStringLiteral("SQL memory limit")))
                << message.toStdString();
        }
        // The limit runs on the clock; what the text works past it is this thread's own
        // time, which a loaded machine does not stretch as it stretches the clock's. The
        // clock's own bound, generous for a loaded machine, catches a run that waits
        // (a wait takes no CPU time).
        EXPECT_LT(ThreadCpuMs() - cpuStart, kSqlTimeLimitMs + 2000) << c.sql.toStdString() << " (" << ms << " ms)";
        EXPECT_LT(ms, 3 * kSqlTimeLimitMs) << c.sql.toStdString();
        EXPECT_LT(watch.peakMB.load(), kGrowthBoundMB) << c.sql.toStdString();
        EXPECT_FALSE(watch.tempFile.load()) << c.sql.toStdString();
    }
    // The engine answers the next text as before.
    TQuery q;
    q.SQL = QStringList{QStringLiteral("SELECT COUNT(*) AS N FROM KYRCUST")};
    q.Open();
    EXPECT_EQ(q.FieldByName("N")->AsString(), "300");
}

// A pasted list of tens of thousands of double-quoted IDs runs like a short one, and
// such a list that does not split (a quote left open behind it) is refused at once: the
// text check neither runs out of stack nor retries its way through the literals.
TEST_F(SqlBounds, APastedListOfThousandsOfQuotedIDsIsCheckedWithoutRecursion)
{
    constexpr int kIds = 60000;
    {
        TTable t;
        t.TableName = QStringLiteral("KyrRes");
        t.Open();
        for (const char* id : {"R00007", "R59998", "R\"00003", "X1"})
            t.InsertRecord({QString::fromLatin1(id), DateToStr(QDate(2026, 1, 2)), QStringLiteral("10:00:00")});
    }
    // As typed, and as the program writes IDs (a double quote inside doubled).
    auto select = [](const char* idForm) {
        QString list;
        for (int i = 0; i < kIds; ++i)
            list +=
                (i ? QStringLiteral(", ") : QString()) + QString::fromLatin1(idForm).arg(i, 5, 10, QLatin1Char('0'));
        return QStringLiteral("SELECT RECLID FROM KYRRES WHERE RECLID IN (%1)").arg(list);
    };
    const QString plain = select("\"R%1\"");
    struct Case {
        QString sql;
        QString outcome;  // the rows found, or the start of the error (at the first literal that cannot end)
    } cases[] = {
        {plain + QStringLiteral(" ORDER BY RECLID"), "R00007 R59998 "},
        {select("\"R\"\"%1\"") + QStringLiteral(" ORDER BY RECLID"), "R\"00003 "},
        {plain + QStringLiteral(" AND RECLID <> 'X"), "Unterminated string in SQL text: \"R00000\", "},
        {plain.left(plain.size() - 1) + QStringLiteral(", \"R"), "Unterminated string in SQL text: \"R00000\", "},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        QString outcome;
        try {
            TQuery q;
            q.SQL = QStringList{c.sql};
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                outcome += q.Fields(0)->AsString() + QLatin1Char(' ');
        } catch (const EDatabaseError& e) {
            outcome = e.Message.left(c.outcome.size());
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(outcome.toStdString(), c.outcome.toStdString()) << c.sql.right(60).toStdString();
        // Generous for a loaded machine; a check that retries runs for minutes.
        EXPECT_LT(ms, kSqlTimeLimitMs) << c.sql.right(60).toStdString();
    }
}

// One function call on long texts did work in the square of their lengths inside one
// step of the engine, where the time limit is not looked at: the window froze for
// minutes. Each such text is now answered (a value, or the limit it met) within the
// time limit and a second.
TEST_F(SqlBounds, OneFunctionCallOnLongTextsIsAnsweredWithinTheTimeLimit)
{
    const QString a1m = QStringLiteral("printf('%.*c', 1000000, 'a')");
    struct Case {
        QString sql;
        QString outcome;  // the value, or the start of the error
    } cases[] = {
        {"SELECT instr(printf('%.*c', 20000000, 'a'), printf('%.*c', 100000, 'a') || 'b') AS V", "0"},
        {"SELECT instr(printf('%.*c', 40000000, 'a') || 'b', printf('%.*c', 100000, 'a') || 'b') AS V", "39900001"},
        {"SELECT length(replace(printf('%.*c', 40000000, 'a'), printf('%.*c', 100000, 'a') || 'b', 'x')) AS V",
         "40000000"},
        {"SELECT length(replace(" + a1m + ", 'a', 'bb')) AS V", "2000000"},
        {"SELECT length(replace(" + a1m + ", 'aa', 'b')) AS V", "500000"},
        {"SELECT length(ltrim(printf('%.*c', 200000, 'a'), printf('%.*c', 100000, 'b') || 'a')) AS V", "0"},
        {"SELECT length(rtrim(printf('%.*c', 200000, 'a') || 'c', printf('%.*c', 100000, 'b') || 'ac')) AS V", "0"},
        {"SELECT length(trim('c' || printf('%.*c', 200000, 'a') || 'd', printf('%.*c', 100000, 'b') || 'a')) AS V",
         "200002"},
        {"SELECT " + a1m + " || 'b' LIKE '%' || printf('%.*c', 100, 'a') || 'b' AS V", "1"},
        {"SELECT printf('%.*c', 40000000, 'a') LIKE '%' || printf('%.*c', 900, 'a') || 'b' AS V",
         "The query was stopped by the SQL time limit"},
        {"SELECT printf('%.*c', 40000000, 'a') GLOB '*' || printf('%.*c', 900, 'a') || 'b' AS V",
         "The query was stopped by the SQL time limit"},
        {"SELECT " + a1m + " LIKE '%' || printf('%.*c', 2000, 'a') || 'b' AS V",
         "SQL error: LIKE or GLOB pattern too complex"},
    };
    for (const Case& c : cases) {
        Watcher watch;
        const auto start = std::chrono::steady_clock::now();
        const long cpuStart = ThreadCpuMs();
        QString outcome;
        try {
            TQuery q;
            q.SQL = QStringList{c.sql};
            q.Open();
            outcome = q.FieldByName("V")->AsString();
        } catch (const EDatabaseError& e) {
            outcome = e.Message.left(c.outcome.size());
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(outcome.toStdString(), c.outcome.toStdString()) << c.sql.toStdString();
        // The work, in this thread's time as a loaded machine leaves it; the clock's time
        // with room for the load.
        EXPECT_LT(ThreadCpuMs() - cpuStart, kSqlTimeLimitMs + 1000) << c.sql.toStdString() << " (" << ms << " ms)";
        EXPECT_LT(ms, 3 * kSqlTimeLimitMs) << c.sql.toStdString();
    }
}

// The engine's own instr, replace, trims, LIKE and GLOB answer what SQLite's built-ins answer,
// whatever the kinds of their arguments.
TEST_F(SqlBounds, TheBoundedTextFunctionsAnswerAsTheBuiltInsDo)
{
    const char* expressions[] = {
        "instr('héllo wörld', 'wö')",
        "instr('héllo', 'l')",
        "instr('abc', '')",
        "instr('', 'a')",
        "instr(NULL, 'a')",
        "instr('a', NULL)",
        "instr('abc', 'd')",
        "instr(12345, 34)",
        "instr(x'0102030405', x'0304')",
        "instr(x'61c3a962', 'b')",
        "instr('aab', x'62')",
        "instr('ééé', x'a9')",
        "replace('aaa', 'aa', 'b')",
        "replace('abc', '', 'x')",
        "replace(123, '', 'x')",
        "replace('abc', 'b', NULL)",
        "replace(NULL, 'b', 'x')",
        "replace('abc', NULL, 'x')",
        "replace(12321, 2, 9)",
        "replace('ab', 'ab', '')",
        "replace('héhé', 'é', 'e')",
        "replace(x'616263', 'b', 'x')",
        "trim('xxhixx', 'x')",
        "ltrim('ééaé', 'é')",
        "rtrim('abcba', 'ab')",
        "trim('abc', '')",
        "trim(NULL, 'a')",
        "trim('a', NULL)",
        "ltrim(1200, 1)",
        "rtrim(1200, 0)",
        "trim('  a  ')",
        "ltrim('xyxa', 'yx')",
        "rtrim('aé€', '€é')",
        "trim(x'6161626161', 'a')",
        "'abc' LIKE 'a%'",
        "'abc' LIKE 'A%'",
        "'abc' LIKE '_b_'",
        "'a%c' LIKE 'a!%c' ESCAPE '!'",
        "'abc' LIKE 'a!%c' ESCAPE '!'",
        "'a_c' LIKE 'a%%_c' ESCAPE '%'",
        "'abc' LIKE 'abc' ESCAPE 'xy'",
        "'abc' LIKE NULL",
        "NULL LIKE 'a'",
        "'héllo' LIKE 'h_llo'",
        "'héllo' LIKE '%é%'",
        "x'616263' LIKE 'abc'",
        "12345 LIKE '1%5'",
        "'aXbXc' LIKE '%X%X%'",
        "'abc' GLOB 'a*'",
        "'abc' GLOB 'A*'",
        "'abc' GLOB '?b?'",
        "'abc' GLOB '[a-c]*'",
        "'abc' GLOB '[^a]*'",
        "']x' GLOB '[]]x'",
        "'-' GLOB '[a-]'",
        "'abc' GLOB '*[c]'",
        "'é' GLOB '[à-ê]'",
        "'abc' GLOB '*[xc'",
        "'a*c' GLOB 'a[*]c'",
    };
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &plain), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(plain, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const char* e : expressions) {
        const QString sql = QStringLiteral("SELECT quote(%1) AS V").arg(QString::fromUtf8(e));
        sqlite3_stmt* st = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        ASSERT_EQ(sqlite3_prepare_v2(plain, utf8.constData(), -1, &st, nullptr), SQLITE_OK) << e;
        // The value quoted, or the error's text.
        const QString builtIn = sqlite3_step(st) == SQLITE_ROW
                                    ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                                    : QString::fromUtf8(sqlite3_errmsg(plain));
        sqlite3_finalize(st);
        QString engine;
        try {
            const SqlResult res = RunSelect({sql}, dir.path(), false);
            ASSERT_EQ(res.rows.size(), 1u) << e;
            engine = res.rows[0][0].toString();
        } catch (const EDatabaseError& error) {
            engine = error.Message.section(QStringLiteral("SQL error: "), 1).section(QStringLiteral(" in: "), 0, 0);
        }
        EXPECT_EQ(engine.toStdString(), builtIn.toStdString()) << e;
    }
    sqlite3_close(plain);
}

// A table name in SQL names a table of the data folder only, however it is quoted: a
// path, "..", or a link whose table lies elsewhere is not found.
TEST_F(SqlBounds, ATableNameReachesOnlyTheDataFolder)
{
    QTemporaryDir other;
    QString error;
    ASSERT_TRUE(WriteEmptyTable(other.path(), QStringLiteral("KyrTechs"), false, &error)) << error.toStdString();
    {
        TTable t;
        t.TableName = other.path() + QStringLiteral("/KyrTechs.dbf");
        t.Open();
        t.InsertRecord({QStringLiteral("SECRET"), QStringLiteral("Secret")});
    }
    ASSERT_TRUE(QFile::rename(other.path() + "/KyrTechs.dbf", other.path() + "/Secret.dbf"));
    ASSERT_TRUE(QDir().mkpath(dir.file("sub")));
    ASSERT_TRUE(QFile::link(other.path() + "/Secret.dbf", dir.file("Linked.dbf")));
    const QString relative = QDir(dir.path()).relativeFilePath(other.path() + "/Secret");
    const QStringList names = {other.path() + "/Secret", relative, "sub/../" + relative, "Linked", "sub/../KyrTechs"};
    const QStringList quotes = {"[%1]", "`%1`", "\"%1\"", "'%1'"};
    for (const QString& name : names)
        for (const QString& quote : quotes) {
            const QString sql = "SELECT * FROM " + quote.arg(name);
            QString message;
            try {
                TQuery q;
                q.SQL = QStringList{sql};
                q.Open();
                message = QStringLiteral("opened, %1 rows").arg(q.RecordCount());
            } catch (const EDatabaseError& e) {
                message = e.Message;
            }
            EXPECT_TRUE(message.startsWith("Table ") && message.contains(" not found in "))
                << sql.toStdString() << ": " << message.toStdString();
        }
    // The folder's own tables, under any quoting, still open.
    for (const QString& quote : quotes) {
        TQuery q;
        q.SQL = QStringList{"SELECT * FROM " + quote.arg("KyrTechs")};
        EXPECT_NO_THROW(q.Open()) << quote.toStdString();
    }
}

// The engine itself reads and computes, and does nothing else, whatever the text check
// before it lets through: no way into native code (the tokenizer's pointer, extensions),
// no pragma, no table but the folder's, no writing, no attaching.
TEST_F(SqlBounds, TheEngineOnlyReadsTheFoldersTablesWhateverTheTextCheckLetsThrough)
{
    {
        TTable t;
        t.TableName = QStringLiteral("KyrCust");
        t.Open();
        t.InsertRecord({QStringLiteral("C1"), QStringLiteral("Customer 1")});
    }
    const char* refusedSelects[] = {
        "SELECT hex(fts3_tokenizer('simple'))",
        "SELECT fts3_tokenizer('simple', x'0000000000000000')",
        "SELECT load_extension('libm.so.6')",
        "SELECT load_extension('libm.so.6', 'sqrt') FROM KYRCUST",
        "SELECT sqlite_compileoption_used('ENABLE_FTS3')",
        "SELECT * FROM pragma_function_list",
        "SELECT * FROM pragma_writable_schema(1)",
        "SELECT * FROM pragma_table_info('KYRCUST')",
        "SELECT name, sql FROM sqlite_temp_master",
        "SELECT type, sql FROM sqlite_master",
        "SELECT * FROM KYRCUST WHERE CUSTID = (SELECT hex(fts3_tokenizer('porter')))",
    };
    for (const char* sql : refusedSelects) {
        // The text check lets each through; the engine refuses it.
        EXPECT_NO_THROW(RewriteSql(QString::fromLatin1(sql), {})) << sql;
        QString message = QStringLiteral("ran");
        try {
            TQuery q;
            q.SQL = QStringList{QString::fromLatin1(sql)};
            q.Open();
            if (q.RecordCount() > 0)
                message = QStringLiteral("ran: ") + q.Fields(0)->AsString();
        } catch (const EDatabaseError& e) {
            message = e.Message;
        }
        EXPECT_TRUE(message.contains(QStringLiteral("not authorized")) ||
                    message.contains(QStringLiteral("prohibited")))
            << sql << ": " << message.toStdString();
    }
    // Statements the text check refuses, given to the engine without it.
    const char* refusedStatements[] = {
        "ATTACH DATABASE ':memory:' AS other",
        "ATTACH DATABASE 'KyrCust.dbf' AS other",
        "CREATE TABLE temp.t(a)",
        "CREATE VIRTUAL TABLE temp.t USING dbf('/etc/passwd')",
        "INSERT INTO KYRCUST (CUSTID) VALUES ('X')",
        "DELETE FROM KYRCUST",
        "PRAGMA writable_schema = ON",
        "PRAGMA temp_store = FILE",
        "SELECT load_extension('libm.so.6')",
    };
    for (const char* sql : refusedStatements) {
        QString message = QStringLiteral("ran");
        try {
            RunUncheckedSql(QString::fromLatin1(sql), QString());
        } catch (const EDatabaseError& e) {
            message = e.Message;
        }
        // A folder's table cannot be written at all; everything else is refused by name.
        EXPECT_TRUE(message.contains(QStringLiteral("not authorized")) ||
                    message.contains(QStringLiteral("prohibited")) ||
                    message.contains(QStringLiteral("may not be modified")))
            << sql << ": " << message.toStdString();
    }
    EXPECT_NO_THROW(RunUncheckedSql(QStringLiteral("SELECT upper(CUSTID) FROM KYRCUST"), QString()));
    // What reports and users ask for still runs: functions of the list, aggregates,
    // recursive texts, a live selection.
    const char* runs[] = {
        "SELECT upper(CUSTID) AS U, length(CUSTNAME) AS L, printf('%05.1f', 2.5) AS P FROM KYRCUST",
        "SELECT count(*) AS N, max(CUSTID) AS M FROM KYRCUST GROUP BY CUSTID",
        "SELECT * FROM KYRCUST WHERE CUSTNAME LIKE \"Cust%\" ORDER BY random()",
        "SELECT x FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 3) SELECT x FROM c)",
        "SELECT date('now') AS D, coalesce(NULL, round(1.26, 1)) AS R",
    };
    for (const char* sql : runs) {
        TQuery q;
        q.SQL = QStringList{QString::fromLatin1(sql)};
        EXPECT_NO_THROW(q.Open()) << sql;
        EXPECT_GT(q.RecordCount(), 0) << sql;
    }
    TQuery live;
    live.RequestLive = true;
    live.SQL = QStringList{QStringLiteral("SELECT * FROM KYRCUST WHERE CUSTID = \"C1\"")};
    live.Open();
    EXPECT_TRUE(live.CanModify());
    EXPECT_EQ(live.RecordCount(), 1);
}

// Each setting that closes the engine is in place on the connection a text runs on. The
// authorizer refuses the functions and statements most of them guard, so the tests above
// pass with any one of them undone: read back, each one shows. (Extension loading is off
// in the engine anyway; the setting keeps it so whatever the engine's build.)
TEST(SqlEngine, TheConnectionsSettingsAreInPlace)
{
    const SqlEngineSettings s = ReadSqlEngineSettings();
    EXPECT_EQ(s.fts3Tokenizer, 0);
    EXPECT_EQ(s.loadExtension, 0);
    EXPECT_EQ(s.defensive, 1);
    EXPECT_EQ(s.trustedSchema, 0);
    EXPECT_EQ(s.attachedLimit, 0);
    EXPECT_EQ(s.patternLimit, kSqlPatternLimitBytes);
}

// A field of a kind other than C, N, F, D or L reads as text through SQL, as through the
// table object: never a number made of its text.
TEST_F(SqlBounds, AFieldOfAnUnknownKindIsTextInSql)
{
    // KyrTechs with its name field's kind byte made 'M'.
    QFile f(dir.file("KyrTechs.dbf"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray head = f.read(96);
    ASSERT_EQ(head.size(), 96);
    ASSERT_EQ(head.at(64 + 11), 'C');
    f.seek(64 + 11);
    f.write("M", 1);
    f.close();
    const QStringList texts = {"inf", "-inf", "1e999", "1e308", "12abc", "0x10", "nan"};
    {
        // Written raw: the engine does not write fields of that kind.
        DbfFile file(dir.file("KyrTechs.dbf"));
        for (const QString& s : texts) {
            QByteArray rec = file.blankRecord();
            const DbfFieldDef& id = file.fields()[0];
            const DbfFieldDef& name = file.fields()[1];
            rec.replace(id.offset, s.size(), s.toLatin1());
            rec.replace(name.offset, s.size(), s.toLatin1());
            file.appendRecord(rec);
        }
    }
    TTable t;
    t.TableName = QStringLiteral("KyrTechs");
    t.Open();
    TQuery q;
    q.SQL = QStringList{QStringLiteral("SELECT * FROM KYRTECHS")};
    q.Open();
    ASSERT_EQ(q.RecordCount(), texts.size());
    int i = 0;
    for (q.First(), t.First(); !q.Eof(); q.Next(), t.Next(), ++i) {
        EXPECT_EQ(q.Fields(1)->Value().typeId(), QMetaType::QString) << texts[i].toStdString();
        EXPECT_EQ(q.Fields(1)->AsString(), texts[i]);
        EXPECT_EQ(q.Fields(1)->AsString(), t.Fields(1)->AsString());
    }
}

} // namespace
