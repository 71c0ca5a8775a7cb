// A lock file left beside a table by an office suite that was killed, met by a post
// and by the start-up check of the records as the program installs them: the user is
// asked whether that program is still open, and on No the program goes on.
#include "DataFolderFixture.h"
#include "DbLocks.h"
#include "Debug.h"
#include "KyrGlobals.h"
#include "KyrRecords.h"
#include "KyrTableDefs.h"
#include "KyrTables.h"
#include "Shell.h"
#include "TestSupport.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

class StaleOfficeLockTest : public DataFolderFixture {
public:
    void SetUp() override
    {
        DataFolderFixture::SetUp();
        Customers("KyrCust.dbf", {"C1"});
        // This user and host as the program's own lock file names them.
        TTable t;
        t.TableName = DataFile("KyrCust");
        t.Open();
        const QList<QByteArray> fields = ReadAll(LockOf("KyrCust.dbf")).split(',');
        ASSERT_GE(fields.size(), 3);
        user_ = fields[1];
        host_ = fields[2];
    }
    QString LockOf(const QString& name) const { return DataFile(".~lock." + name + '#'); }
    void Customers(const QString& name, const QStringList& ids)
    {
        QString error;
        ASSERT_TRUE(WriteTable(DataFile(name), KyrTableFields("KyrCust"), &error)) << error.toStdString();
        TTable t;
        t.TableName = DataFile(name);
        t.Open();
        for (const QString& id : ids)
            t.InsertRecord({id});
    }
    QStringList Ids()
    {
        TTable t;
        t.TableName = DataFile("KyrCust");
        t.Open();
        QStringList ids;
        for (t.First(); !t.Eof(); t.Next())
            ids << t.Fields(0)->AsString();
        return ids;
    }
    // The line Calc 7.4 leaves beside a file when it is killed with the file open.
    void PlantCalcLock(const QString& name)
    {
        QFile f(LockOf(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(',' + user_ + ',' + host_ + ",13.12.2026 00:51,file:///tmp/lo-profile;");
    }
    // The boxes that asked whether an office program is still open, as "caption".
    static QStringList Questions(const ScriptedMessages& boxes)
    {
        QStringList out;
        for (const MessageRequest& r : boxes.requests)
            if (r.kind == MessageRequest::Box && (r.flags & 0xF) == MB_YESNO &&
                r.text.contains("Is that office program still open?"))
                out << r.caption;
        return out;
    }

    QByteArray user_, host_;
    TKyrRecords records_;  // installs the question as the program does
};

// A post into a table with a left-over lock file: No removes it and the row is stored;
// Yes keeps the table in use and the row out, the lock file as it was.
TEST_F(StaleOfficeLockTest, APostAsksWhetherTheOfficeProgramIsStillOpen)
{
    PlantCalcLock("KyrCust.dbf");
    const QByteArray line = ReadAll(LockOf("KyrCust.dbf"));
    TTable t;
    t.TableName = DataFile("KyrCust");
    t.Open();
    {
        ScriptedMessages boxes;
        boxes.answer(IDYES);
        EXPECT_THROW(t.AppendRecord({"C2"}), EDatabaseError);
        EXPECT_EQ(Questions(boxes), QStringList{DataFile("KyrCust.dbf")});
        EXPECT_EQ(ReadAll(LockOf("KyrCust.dbf")), line);
    }
    EXPECT_EQ(Ids(), QStringList{"C1"});
    {
        ScriptedMessages boxes;
        boxes.answer(IDNO);
        t.AppendRecord({"C2"});
        EXPECT_EQ(Questions(boxes), QStringList{DataFile("KyrCust.dbf")});
    }
    EXPECT_EQ(Ids(), QStringList({"C1", "C2"}));
    EXPECT_NE(ReadAll(LockOf("KyrCust.dbf")), line);
}

// The start-up check with Calc killed after File > Save As (its lock beside the update
// file) and once more on the table: each lock file is asked about once in the check; on
// Yes nothing is merged and the file stays, on No the file is merged.
TEST_F(StaleOfficeLockTest, TheStartUpCheckAsksOncePerLockFileAndMergesOnNo)
{
    Customers("KyrCust1.dbf", {"U1"});
    PlantCalcLock("KyrCust.dbf");
    PlantCalcLock("KyrCust1.dbf");
    {
        ScriptedMessages boxes;
        boxes.answer(IDYES);
        try {
            records_.CheckTables();
        } catch (const EDatabaseError&) {
        }
        const QStringList asked = Questions(boxes);
        EXPECT_EQ(asked.count(DataFile("KyrCust.dbf")), 1) << asked.join('\n').toStdString();
        EXPECT_LE(asked.count(DataFile("KyrCust1.dbf")), 1) << asked.join('\n').toStdString();
        EXPECT_EQ(Ids(), QStringList{"C1"});
        EXPECT_TRUE(QFile::exists(DataFile("KyrCust1.dbf")));
        EXPECT_TRUE(QFile::exists(LockOf("KyrCust.dbf")));
    }
    {
        ScriptedMessages boxes;
        records_.CheckTables();  // the box's default is No
        EXPECT_EQ(Questions(boxes), QStringList({DataFile("KyrCust.dbf"), DataFile("KyrCust1.dbf")}));
    }
    EXPECT_EQ(Ids(), QStringList({"C1", "U1"}));
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbf")));
    EXPECT_FALSE(QFile::exists(LockOf("KyrCust.dbf")));
    EXPECT_FALSE(QFile::exists(LockOf("KyrCust1.dbf")));
}

}  // namespace
