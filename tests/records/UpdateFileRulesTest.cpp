// What the start-up check makes of update files the office suite saved: a column the
// table has no field for, a DOS character set the file does not name, and a file made
// from the whole list (its blank numbers written as 0).
#include "DataFolderFixture.h"
#include "DbfCodePage.h"
#include "Debug.h"
#include "KyrGlobals.h"
#include "KyrTableDefs.h"
#include "KyrTables.h"
#include "ResultsDbf.h"
#include "Shell.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

QString CalcFile(const QString& name) { return QStringLiteral(KV_SOURCE_DIR "/tests/records/calc/") + name; }

class UpdateFileRulesTest : public DataFolderFixture {
public:
    void Place(const QString& fixture, const QString& name)
    {
        QFile::remove(DataFile(name));
        ASSERT_TRUE(QFile::copy(CalcFile(fixture), DataFile(name)));
        ASSERT_TRUE(QFile::setPermissions(DataFile(name), QFile::ReadOwner | QFile::WriteOwner));
    }
    void Customers(const QStringList& ids)
    {
        QString error;
        ASSERT_TRUE(WriteTable(DataFile("KyrCust.dbf"), KyrTableFields("KyrCust"), &error)) << error.toStdString();
        TTable t;
        t.TableName = DataFile("KyrCust");
        t.Open();
        for (const QString& id : ids)
            t.InsertRecord({id, "Name of " + id});
    }
    QStringList CustomerRows()
    {
        TTable t;
        t.TableName = DataFile("KyrCust");
        t.Open();
        QStringList rows;
        for (t.First(); !t.Eof(); t.Next())
            rows << t.Fields(0)->AsString() + '|' + t.Fields(1)->AsString();
        return rows;
    }

    TReclTables tables_;
};

// Files that would lose or garble what the user typed are not merged: a box names the
// file and what is wrong, the table is not touched and the file stays as it was.
TEST_F(UpdateFileRulesTest, AFileThatWouldLoseOrGarbleTextsStaysAndTheBoxSaysWhy)
{
    struct Case {
        const char* fixture;
        QString reason;
    };
    const Case cases[] = {
        // Headers typed "CUSTID" and "NAME": the names would be dropped, the file deleted.
        {"cust-name.dbf",
         "its column NAME is no field of table " + DataFile("KyrCust.dbf") + " (the table's fields: CUSTID, CUSTNAME)"},
        // "Bäckerei Schäfer" in code page 437 with no mark and no ü: read as Windows-1252
        // it would come in as "B„ckerei Sch„fer".
        {"cust-dos-plain.dbf",
         QString::fromUtf8("row 1, field CUSTNAME: byte 0x84 between two letters in \"B„ckerei Sch„fer\" is a letter "
                           "of a DOS character set, which the file does not name: save it again with the character "
                           "set Windows-1252 or UTF-8 in the office suite's dBASE options")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        for (const QString& f : QDir(DataFolder).entryList(QDir::Files))
            QFile::remove(DataFile(f));
        Customers({"C1"});
        Place(c.fixture, "KyrCust1.dbf");
        const QByteArray tableBefore = ReadAll(DataFile("KyrCust.dbf"));
        const QByteArray updateBefore = ReadAll(DataFile("KyrCust1.dbf"));

        ScriptedMessages boxes;
        tables_.CheckDatabase();
        bool said = false;
        for (const MessageRequest& r : boxes.requests)
            said = said || ((r.caption + r.text).contains(DataFile("KyrCust1.dbf")) && r.text.contains(c.reason));
        EXPECT_TRUE(said) << (boxes.requests.empty() ? std::string("no box")
                                                     : boxes.requests.back().text.toStdString());
        EXPECT_TRUE(ReadAll(DataFile("KyrCust.dbf")) == tableBefore) << "the table changed";
        EXPECT_TRUE(ReadAll(DataFile("KyrCust1.dbf")) == updateBefore) << "the update file changed or went";
    }
}

// Windows-1252 keeps punctuation and the euro sign where a DOS set has letters: typographic
// quotes, an apostrophe and a dash between letters, a euro sign after a digit still merge.
TEST_F(UpdateFileRulesTest, AWindows1252FileWithQuotesAndEuroStillMerges)
{
    Customers({"C1"});
    Place("cust-quotes.dbf", "KyrCust1.dbf");
    ScriptedMessages boxes;
    tables_.CheckDatabase();
    EXPECT_TRUE(boxes.requests.empty()) << boxes.requests.front().text.toStdString();
    EXPECT_EQ(CustomerRows(), (QStringList{"C1|Name of C1", QString::fromUtf8("K9|„Zum Löwen“ O’Neill"),
                                           QString::fromUtf8("K10|Preis 5€ – Rabatt")}));
    EXPECT_FALSE(QFile::exists(DataFile("KyrCust1.dbf")));
}

// Where the sign of a DOS set is looked for: only a Windows-1252 character of 0x80..0x9F
// with a letter on each side.
TEST(DosLetterTest, ACharacterOfTheDosRangeCountsOnlyBetweenTwoLetters)
{
    const struct {
        const char* text;
        int at;
    } cases[] = {
        {"B„ckerei", 1},                                            // 437's ä
        {"Gr”áe", 2},                                               // 437's ö before its ß (Windows-1252's á)
        {"M\u0161LLER", 1},                                         // 437's Ü, read as š
        {"„Zum Löwen“", -1},                                        // quotes beside a blank or at an end
        {"O’Neill", -1},                                            // an apostrophe
        {"5€ Rabatt", -1},   {"Nord – Süd", -1}, {"Bäckerei", -1},  // letters above 0x9F
        {"„", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DbfCodePage::DosLetterAt(QString::fromUtf8(c.text)), c.at) << c.text;
}

// The whole results list opened in the office suite, one result added, saved as the update
// file: the results the table holds come back with 0 in every number the test did not
// set, and only the new result is appended; the table's own blanks stay blank.
TEST_F(UpdateFileRulesTest, ResultsSavedFromTheWholeListAppendOnlyTheNewResult)
{
    Place("res-base.dbf", "KyrRes.dbf");
    Place("res-added.dbf", "KyrRes1.dbf");
    ScriptedMessages boxes;
    tables_.CheckDatabase();
    EXPECT_TRUE(boxes.requests.empty()) << boxes.requests.front().text.toStdString();
    const std::vector<resultsdbf::Row> rows = resultsdbf::ReadRows(DataFile("KyrRes.dbf"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("RECLID"), "R-1");
    EXPECT_EQ(rows[1].at("RECLID"), "R-2");
    EXPECT_EQ(rows[2].at("RECLID"), "R-3");
    EXPECT_EQ(rows[0].at("CURR2"), "");
    EXPECT_EQ(rows[2].at("CURR1").toDouble(), 1200);
    EXPECT_FALSE(QFile::exists(DataFile("KyrRes1.dbf")));
}

}  // namespace
