// The results record as the save builds it, before anything reaches the table.
#include "ResultsJudge.h"

#include "SysUtils.h"

#include <gtest/gtest.h>

namespace {

TResultsSaveInput OperationRow()
{
    // A 4X phase test with all four operations. For n = 3, for example, it gives current 403, trip
    // 0.3, reclose 2.03, and limits "0.03", "1.3" and "0.53".
    TResultsSaveInput in;
    in.Prepared.ReclID = QStringLiteral("R-7");
    in.Prepared.TechID = QStringLiteral("AB");
    in.Prepared.CustID = QStringLiteral("CO-OP");
    in.Prepared.ReclType = QStringLiteral("VWE");
    in.Prepared.ReclCoil = QStringLiteral("280");
    in.Prepared.ReclGndCT = QStringLiteral("200:5 Ser");
    in.Prepared.Phase = QStringLiteral("B");
    in.Prepared.FastOpsText = QStringLiteral("1");
    in.Prepared.DelayOpsText = QStringLiteral("3");
    in.Prepared.DelayCurve = QStringLiteral("B");
    in.Prepared.GndFastOpsText = QStringLiteral("2");
    in.Prepared.GndFastCurve = QStringLiteral("A");
    in.Prepared.GndDelayOpsText = QStringLiteral("2");
    in.Prepared.GndSlowCurve = QStringLiteral("C");
    in.Prepared.TestType = QStringLiteral("4X");
    // Results here is the text that becomes TESTRESULT, with a "*" added when IncludeInReport is
    // false.
    in.Results = QStringLiteral("OK");
    for (int n = 1; n <= 4; ++n) {
        in.MeasCurr[n] = 400 + n;
        in.MeasTrip[n] = 0.1 * n;
        in.MeasRecl[n] = 2 + 0.01 * n;
        in.MinTrip[n] = QStringLiteral("0.0%1").arg(n);
        in.MaxTrip[n] = QStringLiteral("1.%1").arg(n);
        in.OptTrip[n] = QStringLiteral("0.5%1").arg(n);
    }
    in.OpCounter = QStringLiteral("1234");
    in.Comments = QStringLiteral("<Enter Comments>");
    // A fixed time makes TESTTIME predictable: 9:05:07 is stored as "09:05:07".
    in.Now = QDateTime(QDate(2026, 12, 10), QTime(9, 5, 7));
    return in;
}

TEST(ResultsRecord, OperationSequenceOfPhaseAndGroundTests)
{
    TResultsSaveInput in = OperationRow();
    EXPECT_EQ(OperationSequence(in), "1A-3B");
    // A phase starting with "G" switches to the ground operations, with their curves in
    // parentheses: 2 on A and 2 on C give "2(A)-2(C)". It also switches COIL_CT to the ground CT.
    in.Prepared.Phase = QStringLiteral("G (Gnd Trip)");
    EXPECT_EQ(OperationSequence(in), "2(A)-2(C)");
    const TResultsRecord r = MakeResultsRecord(in);
    EXPECT_EQ(r.COIL_CT, "200:5 Ser");
    EXPECT_EQ(r.OPSEQ, "2(A)-2(C)");
    // Back on a phase, COIL_CT takes the coil rating again.
    in.Prepared.Phase = QStringLiteral("A (or Single)");
    EXPECT_EQ(MakeResultsRecord(in).COIL_CT, "280");
}

TEST(ResultsRecord, OperationRowTakesTheMeasuredValuesAndTheShownLimits)
{
    TResultsSaveInput in = OperationRow();
    // Leaving the results out of the report puts "*" in front: "OK" is stored as "*OK".
    in.IncludeInReport = false;
    // Both "N/A" and an empty text become 0.0, yet the slot still counts as set. The check below
    // shows this for all four rows.
    in.OptTrip[1] = QStringLiteral("N/A");
    in.OptTrip[2] = QString();
    in.MinTrip[4] = QString();
    in.MaxTrip[4] = QString();
    const TResultsRecord r = MakeResultsRecord(in);
    EXPECT_EQ(r.TESTRESULT, "*OK");
    EXPECT_EQ(r.TESTTIME, "09:05:07");
    EXPECT_EQ(r.TESTTYPE, "4X");
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(r.CurrSet[n] && r.TimeSet[n] && r.MinSet[n] && r.MaxSet[n] && r.OptSet[n]);
        EXPECT_EQ(r.CURR[n], 400 + n);
        EXPECT_EQ(r.TIME[n], 0.1 * n);
    }
    EXPECT_EQ(r.OPT[1], 0.0);
    EXPECT_EQ(r.OPT[2], 0.0);
    EXPECT_EQ(r.OPT[3], 0.53);
    // Limit texts are converted, not copied: "0.03" gives 0.03.
    EXPECT_EQ(r.MIN[3], 0.03);
    EXPECT_EQ(r.MIN[4], 0.0);
    EXPECT_EQ(r.MAX[4], 0.0);
    EXPECT_TRUE(r.ReclSet[3]);
    EXPECT_EQ(r.RECL[3], 2.03);
    EXPECT_TRUE(r.OpCounterSet);
    // The text "1234" becomes the number 1234 and marks the counter as set.
    EXPECT_EQ(r.OPCOUNTER, 1234);
    EXPECT_EQ(r.COMMENTS, "<Enter Comments>");
    in.IncludeInReport = true;
    EXPECT_EQ(MakeResultsRecord(in).TESTRESULT, "OK");
}

TEST(ResultsRecord, MinimumPickupRowFillsTheFirstSlotsOnly)
{
    TResultsSaveInput in = OperationRow();
    // The spaced type still counts as MPU, yet TESTTYPE keeps it exactly as given.
    in.Prepared.TestType = QStringLiteral(" MPU ");
    in.MeasMPU = 205.3;
    // Limits arrive padded as the window shows them, and " 180.00" still converts to 180.
    in.MinMPU = QStringLiteral(" 180.00");
    in.MaxMPU = QStringLiteral(" 220.00");
    in.OptMPU = QStringLiteral(" 200.00");
    // An empty counter leaves OpCounterSet false, while a text like "12a" throws.
    in.OpCounter.clear();
    const TResultsRecord r = MakeResultsRecord(in);
    EXPECT_EQ(r.TESTTYPE, " MPU ");
    EXPECT_EQ(r.CURR[1], 205.3);
    EXPECT_EQ(r.MIN[1], 180.0);
    EXPECT_EQ(r.MAX[1], 220.0);
    EXPECT_EQ(r.OPT[1], 200.0);
    EXPECT_FALSE(r.TimeSet[1]);
    // Only slot 1 is filled, with CURR1 taken from MeasMPU. No trip time, no reclose and no other
    // slot is set.
    EXPECT_FALSE(r.CurrSet[2] || r.MinSet[2] || r.MaxSet[4] || r.OptSet[3] || r.ReclSet[1]);
    EXPECT_FALSE(r.OpCounterSet);

    // The whole row as the table's fields order it: unset numbers stay empty.
    const QStringList names = {"COMMENTS", "CURR1", "TIME1", "OPCOUNTER", "RECLID", "TESTDATE", "TESTRESULT", "RECL3",
                               "MIN1",     "MAX1",  "OPT1",  "CURR2",     "TIME2", "TIME3",    "TIME4",      "CURR3",
                               "CURR4",    "MIN2",  "MIN3",  "MIN4",      "MAX2",  "MAX3",     "MAX4",       "OPT2",
                               "OPT3",     "OPT4",  "RECL1", "RECL2",     "TESTTIME", "TECHID", "CUSTID", "RECLTYPE",
                               "COIL_CT",  "PHASE", "OPSEQ", "TESTTYPE"};
    // The values come back in the order of the given names. 205.3 is shown as "205.3" and 180.0 as
    // "180", without padding.
    const QStringList row = ResultsRecordValues(r, names);
    ASSERT_EQ(row.size(), names.size());
    EXPECT_EQ(row[0], "<Enter Comments>");
    EXPECT_EQ(row[1], "205.3");
    EXPECT_EQ(row[2], "");
    EXPECT_EQ(row[3], "");
    EXPECT_EQ(row[4], "R-7");
    EXPECT_EQ(row[5], DateToStr(QDate(2026, 12, 10)));
    EXPECT_EQ(row[8], "180");
    EXPECT_EQ(row[11], "");
}

TEST(ResultsRecord, ATextThatDoesNotConvertStopsBeforeAnyRow)
{
    struct Case {
        const char* what;
        // Each case changes the shared base input in one place and expects the conversion message
        // word for word.
        void (*change)(TResultsSaveInput&);
        const char* message;
    } cases[] = {
        {"operation counter", [](TResultsSaveInput& in) { in.OpCounter = QStringLiteral("12a"); },
         "'12a' is not a valid integer value"},
        {"empty pick-up limit",
         [](TResultsSaveInput& in) {
             // Only an MPU test converts the pick-up limits. There an empty text throws, unlike an
             // empty trip limit, which becomes 0.
             in.Prepared.TestType = QStringLiteral("MPU");
             in.MinMPU = QString();
             in.MaxMPU = QStringLiteral("1");
             in.OptMPU = QStringLiteral("1");
         },
         "'' is not a valid floating point value"},
        {"trip limit", [](TResultsSaveInput& in) { in.MaxTrip[3] = QStringLiteral("x"); },
         "'x' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TResultsSaveInput in = OperationRow();
        c.change(in);
        try {
            // MakeResultsRecord throws before it returns, so no record exists that could reach a
            // table.
            MakeResultsRecord(in);
            ADD_FAILURE() << "no conversion error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, c.message);
        }
    }
    // A table without one of the record's fields takes no row.
    EXPECT_THROW(ResultsRecordValues(MakeResultsRecord(OperationRow()), {"RECLID", "TESTDATE"}), Exception);
}

} // namespace
