// The results window made alone with a fake records' hub: no data form, no main window.
// What the data form has prepared comes as a plain record; the shows and the curve-time
// refresh are counted; the save goes into the hub's tables.
#include "KyrResults.h"

#include "FakeReclSource.h"
#include "KyrTableDefs.h"
#include "ResultsDbf.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ResultsHub : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The save tests read KyrRes.dbf back from this directory, so the table has to exist
        // before any window is made; the ASSERT stops the test at once if writing it fails.
        ASSERT_TRUE(WriteEmptyTable(dir.path(), QStringLiteral("KyrRes"), true));
        // The prepared record starts as a finished setup: shown, curves verified, and a 2X phase
        // test with one fast and three delay operations on curve B, so each test changes only what
        // it checks.
        hub.Prepared.Shown = true;
        hub.Prepared.CurveVerified = true;
        hub.Prepared.TechID = QStringLiteral("JDOE");
        hub.Prepared.CustID = QStringLiteral("NORTHGRID");
        hub.Prepared.ReclType = QStringLiteral("VWE");
        hub.Prepared.ReclCoil = QStringLiteral("280");
        hub.Prepared.ReclGndCT = QStringLiteral("200:5 Ser");
        hub.Prepared.Phase = QStringLiteral("A (or Single)");
        hub.Prepared.TestType = QStringLiteral("2X");
        hub.Prepared.FastOpsText = QStringLiteral("1");
        hub.Prepared.DelayOpsText = QStringLiteral("3");
        hub.Prepared.DelayCurve = QStringLiteral("B");
    }
    // ResultsAnalyzed is not a fixture member, so a judging that sets it would otherwise carry
    // over into the next test.
    void TearDown() override { ResultsAnalyzed = false; }

    TempCurrentDir dir;
    ScriptedMessages answers;
    TReclTables tables;
    QString reclID = QStringLiteral("R-1042");
    // The hub gets the recloser ID from this lambda, which returns the fixture's reclID; the save
    // test expects "R-1042" in RECLID from it.
    FakeReclSource hub{&tables, [this] { return reclID; }};
    // The window and the refresh callback share this data, so values the refresh writes are the
    // ones the judging sees.
    TKyrRecordsData data;
};

TEST_F(ResultsHub, TheButtonsShowTheOtherWindowsThroughTheHubOnly)
{
    // Without a hub the buttons do nothing; with one they ask it.
    {
        TfmKyrResults alone;
        alone.btViewResults->click();
        alone.btReport->click();
    }
    TfmKyrResults w(&hub, &data);
    // The counters live on the fake, so they are read through its own type.
    FakeReclSource& counting = hub;
    w.btViewResults->click();
    w.btReport->click();
    EXPECT_EQ(counting.DatabaseShown, 1);
    EXPECT_EQ(counting.ReportShown, 1);
    // Neither button opens the data form; only a failed judging does that.
    EXPECT_EQ(counting.DataFormShown, 0);
}

TEST_F(ResultsHub, EveryCellTheJudgingNamesIsTheWindowsEditOfThatFieldAndRow)
{
    TfmKyrResults w;
    const char* const names[ResultsFieldCount] = {
        "TestCurr", "MinCurr", "MaxCurr", "OptCurr", "ResCurr", "TestTrip", "MinTrip", "MaxTrip", "OptTrip", "ResTrip",
        "TestRecl", "MinRecl", "MaxRecl", "OptRecl", "ResRecl", "TestMPU",  "MinMPU",  "MaxMPU",  "OptMPU",  "ResMPU",
        "Results"};
    QSet<QLineEdit*> seen;
    for (int field = 0; field < ResultsFieldCount; ++field) {
        const bool rowField = field < ResultsRowFieldCount;
        // Row fields have cells for rows 1 to 4; every other field has a single cell with row 0.
        for (int n = rowField ? 1 : 0; n <= (rowField ? 4 : 0); ++n) {
            const TResultsCell cell{static_cast<TResultsField>(field), n};
            QLineEdit* e = w.CellEdit(cell);
            ASSERT_NE(e, nullptr) << names[field] << n;
            // For example, MinTrip in row 3 gives "ebMinTrip3", while Results has no row suffix
            // and gives "ebResults".
            const QString name = QStringLiteral("eb") + QLatin1String(names[field]) +
                                 (rowField ? QString::number(n) : QString());
            EXPECT_EQ(e->objectName(), name);
            if (rowField) {
                // ResultEdits is indexed [row][field], so a row field's edit can be reached both
                // through CellEdit and through this table.
                EXPECT_EQ(w.ResultEdits[n][field], e) << names[field] << n;
            }
            seen.insert(e);
        }
    }
    // Each row field gives four edits and each other field one, for example 4 × 20 + 1 = 81. The
    // set reaches that size only if no two cells share an edit.
    EXPECT_EQ(seen.size(), 4 * ResultsRowFieldCount + ResultsFieldCount - ResultsRowFieldCount);
    // A row outside 1..4 names no edit.
    EXPECT_EQ(w.CellEdit({TResultsField::MinTrip, 5}), nullptr);
    EXPECT_EQ(w.CellEdit({TResultsField::MinTrip, 0}), nullptr);
}

TEST_F(ResultsHub, AWindowMadeAloneClosesWithoutAskingAndHasNoTableToSaveInto)
{
    TfmKyrResults alone;
    alone.show();
    alone.close();
    EXPECT_TRUE(answers.requests.empty());  // nothing unsaved without a test set
    EXPECT_FALSE(alone.isVisible());
    // KyrRes.dbf does exist in the directory. The save still reports it missing, because a window
    // with no hub has no tables to look it up in.
    alone.btSaveResults->click();
    ASSERT_EQ(answers.requests.size(), 1u);
    EXPECT_EQ(answers.requests.front().text, QStringLiteral("Results file KyrRes.dbf not found"));
}

TEST_F(ResultsHub, TheJudgingReadsThePreparedRecordAndRefreshesTheCurveTimesOnlyForATimedTest)
{
    struct Case {
        bool shown, verified;
        const char* testType;
        const char* message;  // the judging's first message
        // formShown and refreshed are the counts the fake hub should show after one judging.
        int formShown, refreshed;
    };
    // The first two cases fail before any refresh and send the user to the data form. MPU passes
    // without a refresh, and only the timed 2X test refreshes the curve times, once.
    const Case cases[] = {
        {false, true, "2X", "Must set up test parameters first", 1, 0},
        {true, false, "2X", "Curve Data must be entered and saved", 1, 0},
        {true, true, "MPU", nullptr, 0, 0},
        {true, true, "2X", nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.testType) + (c.shown ? " shown" : "") + (c.verified ? " verified" : ""));
        // A new hub for each case starts its counters at zero; it copies the fixture's prepared
        // record and then changes only the three fields under test.
        FakeReclSource h{&tables, [] { return QStringLiteral("R-1"); }};
        h.Prepared = hub.Prepared;
        h.Prepared.Shown = c.shown;
        h.Prepared.CurveVerified = c.verified;
        h.Prepared.TestType = QLatin1String(c.testType);
        // The refresh writes the times the judging then reads from the shared data.
        h.OnRefreshCurveTimes = [this] { data.CurveSqrtTimes[Fast][0] = 1.5; };
        answers.requests.clear();
        TfmKyrResults w(&h, &data);
        w.AnalyzeResults();
        EXPECT_EQ(h.DataFormShown, c.formShown);
        EXPECT_EQ(h.CurveTimesRefreshed, c.refreshed);
        if (c.message) {
            ASSERT_FALSE(answers.requests.empty());
            EXPECT_EQ(answers.requests.front().text, QLatin1String(c.message));
        }
    }
    // The 1.5 from the 2X case is still there after its judging, so the refresh wrote into the
    // very data the window was given.
    EXPECT_EQ(data.CurveSqrtTimes[Fast][0], 1.5);
}

TEST_F(ResultsHub, TheSaveStoresThePreparedRecordInTheHubsResultsTable)
{
    TfmKyrResults w(&hub, &data);
    w.ebResults->setText(QStringLiteral("PASS"));
    // Yes to the save's question keeps TESTRESULT unmarked, as "PASS" below shows.
    answers.answer(IDYES);
    w.btSaveResults->click();
    const auto rows = resultsdbf::ReadRows(dir.file(QStringLiteral("KyrRes.dbf")));
    ASSERT_EQ(rows.size(), 1u);
    const resultsdbf::Row& r = rows[0];
    EXPECT_EQ(r.at("RECLID"), "R-1042");
    EXPECT_EQ(r.at("TECHID"), "JDOE");
    EXPECT_EQ(r.at("CUSTID"), "NORTHGRID");
    EXPECT_EQ(r.at("RECLTYPE"), "VWE");
    EXPECT_EQ(r.at("COIL_CT"), "280");
    EXPECT_EQ(r.at("PHASE"), "A (or Single)");
    // For a phase test the sequence joins the fast count with "A" and the delay count with the
    // delay curve: 1 and 3 on curve B give "1A-3B".
    EXPECT_EQ(r.at("OPSEQ"), "1A-3B");
    EXPECT_EQ(r.at("TESTTYPE"), "2X");
    EXPECT_EQ(r.at("TESTRESULT"), "PASS");

    // A hub without tables has no results file to save into: the table is not touched.
    FakeReclSource noTables{nullptr, [] { return QStringLiteral("R-2"); }};
    TfmKyrResults other(&noTables, &data);
    answers.requests.clear();
    other.btSaveResults->click();
    ASSERT_FALSE(answers.requests.empty());
    EXPECT_EQ(answers.requests.front().text, QStringLiteral("Results file KyrRes.dbf not found"));
    // One row, as before: the failed save left the table unchanged.
    EXPECT_EQ(resultsdbf::ReadRows(dir.file(QStringLiteral("KyrRes.dbf"))).size(), 1u);
}

}  // namespace
