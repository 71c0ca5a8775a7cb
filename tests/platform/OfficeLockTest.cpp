// A lock file the office suite left beside a table when it was killed: who is asked,
// how often, and what is removed.
#include "DbLocks.h"
#include "DbTables.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What Calc 7.4 keeps beside a file it has open, and leaves there when it is killed
// (`kill -9` on a headless soffice holding the file): no author, then the system user,
// the host, the time and the profile, with no line end.
QByteArray CalcLine(const QString& user, const QString& host)
{
    return (',' + user + ',' + host + ",13.12.2026 00:51,file:///tmp/lo-profile;").toUtf8();
}

class OfficeLockTest : public ::testing::Test {
public:
    void SetUp() override
    {
        table_ = dir_.filePath("KyrCust.dbf");
        QFile f(table_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        lock_ = OfficeLockFile(table_);
        // This user and host as the program's own lock file names them.
        {
            const TOfficeLockHold own(table_);
            const QList<QByteArray> fields = ReadAll(lock_).split(',');
            ASSERT_GE(fields.size(), 3);
            user_ = QString::fromUtf8(fields[1]);
            host_ = QString::fromUtf8(fields[2]);
        }
        ASSERT_FALSE(QFile::exists(lock_));
        SetOfficeLockQuestion([this](const QString& text, const QString& caption) {
            asked_ << caption + '|' + text;
            if (inside_)
                inside_();
            return stillOpen_;
        });
    }
    void TearDown() override { SetOfficeLockQuestion(nullptr); }
    void Plant(const QByteArray& line)
    {
        QFile f(lock_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(line);
    }
    // The wait's outcome: "free" or the error's text.
    QString Wait()
    {
        try {
            WaitForOfficeLock(table_, 200);
            return QStringLiteral("free");
        } catch (const EDatabaseError& e) {
            return e.Message;
        }
    }
    QString InUse(const QString& holder) const
    {
        return "Table " + table_ + " is in use: another program has it open (" + holder + ", lock file " + lock_ +
               "). Close the table in that program. If that program is no longer running, the lock file may be left "
               "over: delete the hidden file " +
               lock_ + " and try again.";
    }

    QTemporaryDir dir_;
    QString table_, lock_, user_, host_;
    QStringList asked_;
    bool stillOpen_ = true;
    std::function<void()> inside_;
};

// Only a lock file of this user on this host may be left over from a program of the
// user's that ended: that one is asked about, and goes on No; any other stays, unasked.
TEST_F(OfficeLockTest, OnlyThisUsersLockOnThisHostIsAskedAboutAndRemovedOnNo)
{
    struct Case {
        const char* what;
        QString user, host;
        bool stillOpen;
        bool asked;
        bool removed;
    };
    const Case cases[] = {
        {"ended", user_, host_, false, true, true},
        {"still open", user_, host_, true, true, false},
        {"another host", user_, "elsewhere", false, false, false},
        {"another user", "someoneelse", host_, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked_.clear();
        stillOpen_ = c.stillOpen;
        const QByteArray line = CalcLine(c.user, c.host);
        Plant(line);
        const QString outcome = Wait();
        if (c.removed) {
            EXPECT_EQ(outcome, "free");
            EXPECT_FALSE(QFile::exists(lock_));
        } else {
            EXPECT_EQ(outcome, InUse(c.user + " on " + c.host + " since 13.12.2026 00:51"));
            EXPECT_EQ(ReadAll(lock_), line);
        }
        ASSERT_EQ(asked_.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(asked_[0], table_ + "|Table " + table_ + " is in use: another program has it open (" + user_ +
                                     " on " + host_ + " since 13.12.2026 00:51, lock file " + lock_ +
                                     ").\n\nIs that office program still open?\n\nThe lock file may be left over from "
                                     "an office program that ended without closing the table (it was killed, or the "
                                     "computer stopped). It is a hidden file: " +
                                     lock_ +
                                     "\n\nAnswer No only when no office program has the table open: the lock file is "
                                     "then removed and the program goes on.");
        }
        QFile::remove(lock_);
    }
}

// A program killed between making its lock file and writing the line leaves an empty
// file of this user's: asked about as a left-over one, never taken for a live holder for
// good.
TEST_F(OfficeLockTest, AnEmptyLockFileOfThisUserIsAskedAboutAndRemovedOnNo)
{
    stillOpen_ = false;
    Plant(QByteArray());
    EXPECT_EQ(Wait(), "free");
    EXPECT_FALSE(QFile::exists(lock_));
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_TRUE(asked_[0].contains("It is a hidden file: " + lock_));
}

// Asked once per wait; within one round of answers (the start-up check) a lock file the
// user said is held is not asked about again until its line changes.
TEST_F(OfficeLockTest, AnAnswerHoldsForTheRoundAndANewLineIsAskedAgain)
{
    Plant(CalcLine(user_, host_));
    EXPECT_NE(Wait(), "free");
    EXPECT_NE(Wait(), "free");
    EXPECT_EQ(asked_.size(), 2) << "each wait outside a round asks once";
    asked_.clear();
    {
        const TOfficeLockAnswers round;
        EXPECT_NE(Wait(), "free");
        EXPECT_NE(Wait(), "free");
        EXPECT_EQ(asked_.size(), 1);
        // The office program started again on the table: its new lock file is asked about.
        Plant(CalcLine(user_, host_).replace("00:51", "01:07"));
        stillOpen_ = false;
        EXPECT_EQ(Wait(), "free");
        EXPECT_EQ(asked_.size(), 2);
    }
    // The round over, the answer is forgotten.
    stillOpen_ = true;
    Plant(CalcLine(user_, host_));
    EXPECT_NE(Wait(), "free");
    EXPECT_EQ(asked_.size(), 3);
}

// While the box is up, a wait reached again for the same lock file (a timer of the
// program writing the same table) does not ask again; and a lock file the office
// program made again while the user read the box is not removed on No.
TEST_F(OfficeLockTest, TheBoxAsksOnceAtATimeAndRemovesOnlyTheLineItShowed)
{
    Plant(CalcLine(user_, host_));
    QString nested;
    qint64 nestedMs = -1;
    inside_ = [&] {
        QElapsedTimer clock;
        clock.start();
        nested = Wait();
        nestedMs = clock.elapsed();
    };
    stillOpen_ = false;
    EXPECT_EQ(Wait(), "free");
    EXPECT_EQ(asked_.size(), 1);
    EXPECT_TRUE(nested.startsWith("Table " + table_ + " is in use")) << nested.toStdString();
    EXPECT_LT(nestedMs, 100) << "the box is not frozen by a wait";

    asked_.clear();
    const QByteArray again = CalcLine(user_, host_).replace("00:51", "01:09");
    Plant(CalcLine(user_, host_));
    inside_ = [&] { Plant(again); };
    EXPECT_NE(Wait(), "free");
    EXPECT_EQ(ReadAll(lock_), again);
}

}  // namespace
