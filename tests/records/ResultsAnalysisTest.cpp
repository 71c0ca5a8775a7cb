// The judging of a finished test against the curves, as a function of what the results
// window reads: every text, colour, flag, message and beep it gives, without windows.
#include "ResultsJudge.h"

#include "Lagrange.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <ostream>

// Lets gtest print a QString in a failure message as quoted text instead of as raw bytes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The ten multiples of the reference current at which every curve table holds a point. Each table
// of square-rooted times below has one entry per multiple, in this order, and the interpolation
// takes its x values from here.
const double Multiples[10] = {2, 2.5, 3, 4, 5, 6, 7, 8, 10, 15};

// The state the effects leave on the window's edits.
struct EditState {
    QString text;
    TColor color = -1;  // -1: never set (gray in a new window)
    // Font colour of the edit's text, with the same -1 meaning as the field colour.
    TColor font = -1;
};

using enum TResultsField;

// A cell as a failure message shows it.
std::string Shown(TResultsCell c)
{
    // TResultsCell has no printer of its own, so failure messages stream this text instead: the
    // field's enum number and the row, with row 0 for a cell that has no row.
    return "field " + std::to_string(static_cast<int>(c.Field)) + " row " + std::to_string(c.Row);
}

// The final state of the results window after each effect of one outcome is applied in turn. Tests
// compare against this rather than against the raw effect list, so their checks do not depend on
// how many effects the judge emits for a cell or in what order.
struct Folded {
    std::map<TResultsCell, EditState> edits;
    std::vector<TResultsEffect> messages;  // Dialog, Box, ConvertError in order
    // One count per Beep effect. Several tests check that it matches the number of failed checks.
    int beeps = 0;
    // Each of these three flags is set when its effect appears at least once, however often it
    // appears.
    bool analyzed = false;
    bool showReclData = false;
    bool focusAnalyze = false;
    // Gives an empty text both for a cell that no effect touched and for a cell set to an empty
    // text. Where the difference matters, a test counts the cell in edits instead.
    QString text(TResultsCell name) const
    {
        auto it = edits.find(name);
        return it == edits.end() ? QString() : it->second.text;
    }
    // An untouched cell reads -1, the same as a cell whose text was set but never coloured, so
    // "never coloured" needs only one check.
    TColor color(TResultsCell name) const
    {
        auto it = edits.find(name);
        return it == edits.end() ? -1 : it->second.color;
    }
    TColor font(TResultsCell name) const
    {
        auto it = edits.find(name);
        return it == edits.end() ? -1 : it->second.font;
    }
    // Message texts in the order the judge emitted them, so a repeated message shows up once per
    // occurrence.
    QStringList messageTexts() const
    {
        QStringList l;
        for (const auto& m : messages)
            l << m.Text;
        return l;
    }
};

// Each SetText, SetColor or SetFontColor overwrites the cell's earlier value, so only the last one
// for a cell remains. The three message kinds are kept whole because tests also check their kind
// and caption.
Folded Fold(const TResultsOutcome& o)
{
    Folded f;
    for (const TResultsEffect& e : o.Effects) {
        switch (e.kind) {
        case TResultsEffect::SetText: f.edits[e.Cell].text = e.Text; break;
        case TResultsEffect::SetColor: f.edits[e.Cell].color = e.Color; break;
        case TResultsEffect::SetFontColor: f.edits[e.Cell].font = e.Color; break;
        case TResultsEffect::MsgDialog:
        case TResultsEffect::MsgBox:
        case TResultsEffect::ConvertError: f.messages.push_back(e); break;
        case TResultsEffect::Beep: ++f.beeps; break;
        case TResultsEffect::ShowReclData: f.showReclData = true; break;
        case TResultsEffect::Analyzed: f.analyzed = true; break;
        case TResultsEffect::FocusAnalyze: f.focusAnalyze = true; break;
        }
    }
    return f;
}

// An operation row's cell. Rows are numbered from 1, matching the TestCurr, TestTrip and TestRecl
// arrays of the input.
TResultsCell Ed(TResultsField field, int n) { return {field, n}; }
// A cell that belongs to no row, such as the overall result or the minimum pick-up boxes. It
// always uses row 0.
TResultsCell Cell(TResultsField field) { return {field, 0}; }

// A time-current curve whose square-rooted times are linear in the multiple, so the
// four-point interpolation reproduces it: T(x) = (a - b x)^2.
void SetLinearCurve(double* sqrtTimes, double a, double b)
{
    // Example: with a = 0.5 and b = 0.02, the 2x point is 0.5 - 0.04 = 0.46, whose square is
    // 0.2116 s. Each callee below keeps a - b x positive up to 15x, so every curve falls as the
    // multiple rises.
    for (int i = 0; i < 10; ++i)
        sqrtTimes[i] = a - b * Multiples[i];
}

float CurveTime(const double* sqrtTimes, double x)
{
    // Interpolates the square-rooted time at x from four of the ten points and squares the result.
    // On the fast curve at 4x this gives (0.5 - 0.08)^2 = 0.1764 s. The result is narrowed to
    // float, the precision in which the judge's band limits are compared here.
    const long double r = LagrangeInterpolate(x, 4, Multiples, sqrtTimes, 10);
    return static_cast<float>(r * r);
}

// A text that converts back to exactly the value.
QString Exact(double v) { return QString::number(v, 'g', 17); }

// A phase test "4X" of a recloser with two fast and two slow operations, reference
// current 100 A on both curves, tolerances 10 %, reclose time 2 s, every operation at
// 400 A well inside its limits.
class Analysis : public ::testing::Test {
protected:
    // The whole input the judge reads. SetUp rebuilds it, so a test that calls SetUp() again
    // starts its second scenario from the same known state.
    TResultsInput in;
    void SetUp() override
    {
        // DecimalSeparator is global, so it is reset here: the texts below are written with
        // points, and a test that changes the separator would otherwise leak into later tests.
        DecimalSeparator = QLatin1Char('.');
        // These two gates are checked before anything else; the test on them clears each one.
        in.Prepared.Shown = true;
        in.Prepared.CurveVerified = true;
        in.Prepared.TestType = QStringLiteral("4X");
        in.Prepared.Phase = QStringLiteral("A (or Single)");
        // The pick-up references used only by the "MPU" tests: 200 for a phase test and 50 for a
        // ground test.
        in.Prepared.PhaseMPU = QStringLiteral("200");
        in.Prepared.GndMPU = QStringLiteral("50");
        in.Prepared.ReclTime = QStringLiteral("2");
        in.Prepared.FastOpsText = QStringLiteral("2");
        in.Prepared.GndFastOpsText = QStringLiteral("2");
        // The four curves share one index throughout: 0 and 2 are the fast phase and ground
        // curves, and 1 and 3 are the delayed ones. This is why Inside passes "delayed" for 1 and
        // 3.
        for (int k = 0; k < 4; ++k) {
            in.Prepared.CurveRef[k] = QStringLiteral("100");
            in.Prepared.CurveTolMin[k] = QStringLiteral("10");
            in.Prepared.CurveTolMax[k] = QStringLiteral("10");
        }
        SetLinearCurve(in.CurveSqrtTimes[0], 0.5, 0.02);   // fast: 0.2116 s at 2x
        SetLinearCurve(in.CurveSqrtTimes[1], 2.0, 0.1);    // delay: 3.24 s at 2x
        // Ground curves: at 4x these give 0.5^2 = 0.25 s and 2.02^2 = 4.0804 s.
        SetLinearCurve(in.CurveSqrtTimes[2], 0.6, 0.025);
        SetLinearCurve(in.CurveSqrtTimes[3], 2.5, 0.12);
        // 4 times the 100 A reference is 400 A, which is why every row reads "400.0". The first
        // test's current limits, 320 and 480, are 400 × 0.8 and 400 × 1.2.
        in.Prepared.CurrMultiple = 4;
        in.Prepared.FastOps = 2;
        in.Prepared.GndFastOps = 2;
        in.Prepared.TotalOps = 4;
        in.MaxOps = 4;
        for (int n = 1; n <= 4; ++n) {
            in.TestCurr[n] = QStringLiteral("400.0");
            // With two fast operations, rows 1 and 2 trip on the fast phase curve and rows 3 and 4
            // on the delayed one. The trip time is 99 % of the curve time at 4x, which the first
            // test shows is judged OK on both curves.
            in.TestTrip[n] = Exact(CurveTime(in.CurveSqrtTimes[n <= 2 ? 0 : 1], 4.0) * 0.99);
            in.TestRecl[n] = QStringLiteral("2.000");
        }
    }
    // The trip time in the middle of row n's band.
    double Inside(int curve, double mult) const
    {
        // The midpoint of the band lies inside it whatever the tolerances are. This lets tests
        // that change the multiple keep the trip check passing while they look at something else.
        const TTripBand b = TripBand(in.CurveSqrtTimes[curve], curve == 1 || curve == 3, float(mult), 10, 10);
        return (double(b.Min) + double(b.Max)) / 2;
    }
};

TEST_F(Analysis, EveryRowInsideItsLimitsReadsOkWithLimeBoxesAndNoBeep)
{
    const TResultsOutcome o = JudgeResults(in);
    const Folded f = Fold(o);
    EXPECT_EQ(o.ResultFlags, "OK");
    EXPECT_EQ(f.text(Cell(Results)), "OK");
    EXPECT_TRUE(f.analyzed);
    EXPECT_TRUE(f.focusAnalyze);
    EXPECT_EQ(f.beeps, 0);
    EXPECT_TRUE(f.messages.empty());
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(f.text(Ed(MinCurr, n)), "320.00");
        EXPECT_EQ(f.text(Ed(MaxCurr, n)), "480.00");
        EXPECT_EQ(f.text(Ed(OptCurr, n)), "400.00");
        // The leading space comes from the six-character field width: 1.8 with three decimals is
        // five characters.
        EXPECT_EQ(f.text(Ed(MinRecl, n)), " 1.800");
        EXPECT_EQ(f.text(Ed(MaxRecl, n)), " 2.200");
        EXPECT_EQ(f.text(Ed(OptRecl, n)), " 2.000");
        for (TResultsField res : {ResCurr, ResTrip}) {
            EXPECT_EQ(f.text(Ed(res, n)), "OK");
            EXPECT_EQ(f.color(Ed(res, n)), clLime);
        }
        EXPECT_EQ(f.font(Ed(TestCurr, n)), clBlack);
        EXPECT_EQ(f.font(Ed(TestTrip, n)), clBlack);
        // The measured values are exact, because "400.0" and "2.000" both convert without
        // rounding.
        EXPECT_EQ(o.MeasCurr[n], 400.0);
        EXPECT_EQ(o.MeasRecl[n], 2.0);
    }
    // Rows 1..3 have a reclose interval; the last allowed operation has none.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(f.text(Ed(ResRecl, n)), "OK");
    EXPECT_EQ(f.text(Ed(ResRecl, 4)), "N/A");
    // -1 shows that the judge writes "N/A" to this cell but never colours it.
    EXPECT_EQ(f.color(Ed(ResRecl, 4)), -1);
    // The fast rows show no optimum; the delayed ones do.
    EXPECT_EQ(f.text(Ed(OptTrip, 1)), "N/A");
    EXPECT_EQ(f.text(Ed(OptTrip, 2)), "N/A");
    // A delayed row's optimum is the curve time itself: (2.0 - 0.4)^2 = 2.56 s, shown as "%6.4f".
    EXPECT_EQ(f.text(Ed(OptTrip, 3)), Format("%6.4f", CurveTime(in.CurveSqrtTimes[1], 4.0)));
}

// The data form's texts come from the curve file or the user's typing, with either
// separator on either system; the test set's texts have the system's. The judging is
// the same whichever: only the shown separator follows the system.
TEST_F(Analysis, TheDataFormsTextsJudgeTheSameWithEitherSeparator)
{
    // Fractional values, so the separator in these texts actually matters. The trailing space in
    // the references checks that padding does not stop the conversion.
    in.Prepared.PhaseMPU = QStringLiteral("200.5");
    in.Prepared.ReclTime = QStringLiteral("2.00");
    in.MainMinPickUp = QStringLiteral("210.0");
    for (int k = 0; k < 4; ++k)
        in.Prepared.CurveRef[k] = QStringLiteral("100.000 ");
    // Every run starts from this all-points copy, so each separator is applied to clean texts.
    const TResultsInput pointed = in;
    for (const char* type : {"4X", "MPU"}) {
        DecimalSeparator = QLatin1Char('.');
        in = pointed;
        in.Prepared.TestType = QLatin1String(type);
        // The all-points run is the reference that every other separator combination must
        // reproduce.
        const Folded ref = Fold(JudgeResults(in));
        ASSERT_TRUE(ref.messages.empty()) << type;
        for (const char system : {'.', ','}) {
            for (const char written : {'.', ','}) {
                SCOPED_TRACE(std::string(type) + ", system " + system + ", written " + written);
                DecimalSeparator = QLatin1Char(system);
                in = pointed;
                in.Prepared.TestType = QLatin1String(type);
                // Data-form texts get the separator the user wrote, whatever the system uses.
                // Test-set texts get the system's own separator.
                auto form = [written](QString& t) { t.replace(QLatin1Char('.'), QLatin1Char(written)); };
                auto testSet = [system](QString& t) { t.replace(QLatin1Char('.'), QLatin1Char(system)); };
                form(in.Prepared.PhaseMPU);
                form(in.Prepared.ReclTime);
                for (int k = 0; k < 4; ++k)
                    form(in.Prepared.CurveRef[k]);
                testSet(in.MainMinPickUp);
                for (int n = 1; n <= 4; ++n) {
                    testSet(in.TestCurr[n]);
                    testSet(in.TestTrip[n]);
                    testSet(in.TestRecl[n]);
                }
                const Folded f = Fold(JudgeResults(in));
                EXPECT_TRUE(f.messages.empty());
                // The same number of touched cells as the reference run, so no cell is written
                // under one separator but not under another.
                ASSERT_EQ(f.edits.size(), ref.edits.size());
                for (const auto& [name, state] : ref.edits) {
                    QString shown = f.text(name);
                    // The judge shows numbers with the system separator, so it is turned back into
                    // a point before comparing with the reference texts.
                    shown.replace(QLatin1Char(system), QLatin1Char('.'));
                    EXPECT_EQ(shown, state.text) << Shown(name);
                    EXPECT_EQ(f.color(name), state.color) << Shown(name);
                }
            }
        }
    }
    // Restores the global that the loops above left set to ',' possibly, so later tests convert
    // point texts.
    DecimalSeparator = QLatin1Char('.');
}

TEST_F(Analysis, WithoutTheRecloserFormOrAVerifiedCurveNothingIsJudged)
{
    struct Case {
        bool visible, verified;
        const char* text;
    } cases[] = {{false, true, "Must set up test parameters first"},
                 {false, false, "Must set up test parameters first"},
                 {true, false, "Curve Data must be entered and saved"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The first two cases show the form check comes first: a hidden form gives its message
        // whether or not the curve is verified.
        in.Prepared.Shown = c.visible;
        in.Prepared.CurveVerified = c.verified;
        const TResultsOutcome o = JudgeResults(in);
        // Exactly two effects: the message and the reopening of the data form, with no edit
        // written.
        ASSERT_EQ(o.Effects.size(), 2u);
        EXPECT_EQ(o.Effects[0].kind, TResultsEffect::MsgDialog);
        EXPECT_EQ(o.Effects[0].Text, c.text);
        EXPECT_EQ(o.Effects[1].kind, TResultsEffect::ShowReclData);
        // The judge stops before reading any measured value.
        EXPECT_FALSE(o.MeasRead);
    }
}

TEST(LeadingNumbers, CurrentTextsWithAndWithoutKilo)
{
    DecimalSeparator = QLatin1Char('.');
    // Kilo multiplies by 1000 only when "K", "k" or "kA" follows the number after a single space.
    // With two spaces, "1.25  k" reads as 1.25, the same as the unknown word in "2 x". Blank or
    // empty text reads as 0.
    struct Case {
        const char* text;
        double amps;
    } cases[] = {{"1.25 K", 1250}, {"1.25 kA", 1250}, {"1250 A", 1250}, {"1250", 1250}, {"  1250  ", 1250},
                 {"000.0 A", 0},   {"", 0},           {"   ", 0},        {"1.25  k", 1.25}, {"2 x", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(LeadingCurrent(QString::fromLatin1(c.text)), c.amps);
    }
    // A unit glued to the number, or a word before it, does not convert and throws instead of
    // reading as 0.
    EXPECT_THROW(LeadingNumber(QStringLiteral("12A")), EConvertError);
    EXPECT_THROW(LeadingCurrent(QStringLiteral("k 12")), EConvertError);
    EXPECT_DOUBLE_EQ(LeadingNumber(QStringLiteral("0.123 s")), 0.123);
}

TEST_F(Analysis, KiloCurrentsAreJudgedInAmperes)
{
    // 5 times the 250 A reference is 1250 A, so each of the four spellings must come out as 1250 A
    // to be judged inside the limits.
    in.Prepared.CurrMultiple = 5;
    in.Prepared.CurveRef[0] = in.Prepared.CurveRef[1] = QStringLiteral("250");
    const char* texts[] = {"1.25 K", "1.25 kA", "1250 A", "1250"};
    for (int n = 1; n <= 4; ++n) {
        in.TestCurr[n] = QString::fromLatin1(texts[n - 1]);
        in.TestTrip[n] = Exact(Inside(n <= 2 ? 0 : 1, 5.0));
    }
    const TResultsOutcome o = JudgeResults(in);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(o.MeasCurr[n], 1250.0) << n;
    EXPECT_EQ(o.ResultFlags, "OK");
}

TEST_F(Analysis, GroundTestWithoutFastOperationsTakesTheSlowReferenceWhileTheBandFollowsTheCount)
{
    in.Prepared.Phase = QStringLiteral("G (Gnd Trip)");
    in.Prepared.GndFastOpsText = QStringLiteral("0");
    // The box text "0" and the count 1 disagree on purpose: the assertions below show the count
    // choosing each row's curve while the text chooses the reference.
    in.Prepared.GndFastOps = 1;  // the form's count, not the box's text, picks each row's curve
    in.Prepared.CurveRef[2] = QStringLiteral("100");
    in.Prepared.CurveRef[3] = QStringLiteral("50");
    in.Prepared.CurrMultiple = 4;
    for (int n = 1; n <= 4; ++n) {
        in.TestCurr[n] = QStringLiteral("200");
        in.TestTrip[n] = Exact(Inside(n <= 1 ? 2 : 3, 4.0));
    }
    const TResultsOutcome o = JudgeResults(in);
    const Folded f = Fold(o);
    // 0.8 × 4 × 50 = 160. Row 1 trips on the fast ground curve, yet its current limits use the
    // delayed curve's 50 A reference, not the fast curve's 100 A.
    EXPECT_EQ(f.text(Ed(MinCurr, 1)), "160.00");
    EXPECT_EQ(f.text(Ed(OptCurr, 4)), "200.00");
    const TTripBand fast = TripBand(in.CurveSqrtTimes[2], false, 4.0f, 10, 10);
    const TTripBand slow = TripBand(in.CurveSqrtTimes[3], true, 4.0f, 10, 10);
    EXPECT_EQ(f.text(Ed(MaxTrip, 1)), Format("%6.4f", fast.Max));
    EXPECT_EQ(f.text(Ed(OptTrip, 1)), "N/A");
    EXPECT_EQ(f.text(Ed(MaxTrip, 2)), Format("%6.4f", slow.Max));
    EXPECT_EQ(f.text(Ed(OptTrip, 2)), Format("%6.4f", slow.Opt));
    EXPECT_EQ(o.ResultFlags, "OK");
}

TEST_F(Analysis, ThreeOperationsAllowedLeaveRowFourAndTheLastReclosesWithoutResult)
{
    // Only three operations are allowed. Row 4 is zeroed, as an unused row would be, and row 3
    // becomes the last operation, with no reclose interval after it.
    in.MaxOps = 3;
    in.Prepared.TotalOps = 3;
    in.TestCurr[4] = QStringLiteral("000.0");
    in.TestTrip[4] = QStringLiteral("0.0000");
    in.TestRecl[4] = QStringLiteral("0.0000");
    const Folded f = Fold(JudgeResults(in));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(f.text(Ed(ResCurr, n)), "OK") << n;
        EXPECT_EQ(f.text(Ed(ResTrip, n)), "OK") << n;
    }
    EXPECT_EQ(f.text(Ed(ResCurr, 4)), "N/A");
    EXPECT_EQ(f.text(Ed(ResTrip, 4)), "N/A");
    // Row 4 is outside the allowed operations, so it gets "N/A" and is never coloured.
    EXPECT_EQ(f.color(Ed(ResCurr, 4)), -1);
    EXPECT_EQ(f.color(Ed(ResTrip, 4)), -1);
    EXPECT_EQ(f.text(Ed(ResRecl, 1)), "OK");
    EXPECT_EQ(f.text(Ed(ResRecl, 2)), "OK");
    EXPECT_EQ(f.text(Ed(ResRecl, 3)), "N/A");
    EXPECT_EQ(f.text(Ed(ResRecl, 4)), "N/A");
    EXPECT_EQ(f.text(Cell(Results)), "OK");
    EXPECT_EQ(f.beeps, 0);
}

TEST_F(Analysis, TripBandOfFastAndDelayedCurves)
{
    const double* fast = in.CurveSqrtTimes[0];
    const double* slow = in.CurveSqrtTimes[1];
    struct Case {
        float mult, tolMin, tolMax;
    } cases[] = {{2.0f, 10, 10}, {4.0f, 5, 20}, {7.3f, 0, 0}, {12.0f, 30, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mult);
        // t11 is the curve time at 1.1 times the multiple, one of the two candidates for the fast
        // band's lower limit.
        const float t = CurveTime(fast, c.mult), t11 = CurveTime(fast, 1.1 * c.mult);
        const TTripBand b = TripBand(fast, false, c.mult, c.tolMin, c.tolMax);
        // A falling curve: T(1.1 M) lies below the lower tolerance only for small ones.
        EXPECT_FLOAT_EQ(b.Min, std::min((1 - c.tolMin / 100.0f) * t, t11));
        // Example at 2x with 10 %: 0.985 × 1.1 × 0.2116 ≈ 0.2293 s.
        EXPECT_FLOAT_EQ(b.Max, 0.985f * (1 + c.tolMax / 100.0f) * t);
        // On a fast curve the optimum equals the maximum, which is why fast rows show no separate
        // optimum.
        EXPECT_EQ(b.Opt, b.Max);
    }
    // Delayed curve with no tolerance: the band is the curve between 1.1 M and 0.9 M.
    for (float mult : {2.0f, 4.5f, 10.0f}) {
        SCOPED_TRACE(mult);
        const TTripBand b = TripBand(slow, true, mult, 0, 0);
        // Example at 2x: T(2.2) = 1.78^2 = 3.1684 s and T(1.8) = 1.82^2 = 3.3124 s, giving a band
        // from 3.1684 s to 0.985 × 3.3124 ≈ 3.2627 s around t = 3.24 s.
        const float t = CurveTime(slow, mult), thi = CurveTime(slow, 1.1 * mult), tlo = CurveTime(slow, 0.9 * mult);
        // The band assertions below depend on these two checks, which confirm that the curve falls
        // between 0.9 M and 1.1 M.
        ASSERT_LT(thi, t);
        ASSERT_GT(tlo, t);
        EXPECT_EQ(b.Min, thi);
        EXPECT_FLOAT_EQ(b.Max, 0.985f * tlo);
        EXPECT_EQ(b.Opt, t);
        EXPECT_NE(b.Opt, b.Max);
    }
    // A wide tolerance on a delayed curve keeps its own limits.
    const TTripBand w = TripBand(slow, true, 4.0f, 50, 50);
    // At 4x, t = 2.56 s. The band is 1.28 s to 0.985 × 3.84 = 3.7824 s, wider than T(4.4) = 2.4336
    // s and T(3.6) = 2.6896 s.
    EXPECT_FLOAT_EQ(w.Min, 0.5f * CurveTime(slow, 4.0));
    EXPECT_FLOAT_EQ(w.Max, 0.985f * 1.5f * CurveTime(slow, 4.0));
}

TEST_F(Analysis, TripTimesEqualToTheLimitsAreOkAndJustOutsideAreNot)
{
    const TTripBand fast = TripBand(in.CurveSqrtTimes[0], false, 4.0f, 10, 10);
    const TTripBand slow = TripBand(in.CurveSqrtTimes[1], true, 4.0f, 10, 10);
    struct Case {
        // Rows 1 and 3 sit on the fast and delayed curves; their trip times are set on, or one
        // double step past, the band limits.
        double t1, t3;
        const char* flags;
        int beeps;
    } cases[] = {
        {fast.Min, slow.Max, "OK", 0},
        {fast.Max, slow.Min, "OK", 0},
        {std::nextafter(double(fast.Min), 0.0), slow.Min, "Op 1 TripTimeLow,", 1},
        {fast.Max, std::nextafter(double(slow.Max), 10.0), "Op 3 TripTimeHigh,", 1},
        {std::nextafter(double(fast.Max), 10.0), std::nextafter(double(slow.Min), 0.0),
         "Op 1 TripTimeHigh,Op 3 TripTimeLow,", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        in.TestTrip[1] = Exact(c.t1);
        in.TestTrip[3] = Exact(c.t3);
        const TResultsOutcome o = JudgeResults(in);
        // The measured value equals the text's double exactly, so the equality cases test the
        // limits themselves.
        EXPECT_EQ(o.MeasTrip[1], c.t1);
        EXPECT_EQ(o.ResultFlags, c.flags);
        // One beep per failed check, so the beep count follows the number of flags.
        EXPECT_EQ(o.Beeps(), c.beeps);
    }
}

TEST_F(Analysis, MultipleOfTwelvePassesAndOfOnePointNineStopsAtItsRow)
{
    // 10 times the 100 A reference: row 1 at 1200 A is exactly 12x, and row 2 at 190 A is 1.9x,
    // which ends the judging.
    in.Prepared.CurrMultiple = 10;
    in.TestCurr[1] = QStringLiteral("1200");
    in.TestTrip[1] = Exact(Inside(0, 12.0));
    in.TestCurr[2] = QStringLiteral("190");
    in.TestCurr[3] = QStringLiteral("950");
    in.TestTrip[3] = QStringLiteral("1.5");
    const TResultsOutcome o = JudgeResults(in);
    const Folded f = Fold(o);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].kind, TResultsEffect::MsgBox);
    EXPECT_EQ(f.messages[0].Text, "Test Current < 1.9x Ref Current");
    EXPECT_EQ(f.messages[0].Caption, "Test current too low");
    // Row 1 at exactly 12x is judged; row 2's currents are judged before the stop.
    EXPECT_EQ(f.text(Ed(ResTrip, 1)), "OK");
    EXPECT_EQ(f.text(Ed(ResCurr, 2)), "LOW");
    EXPECT_EQ(f.text(Ed(ResRecl, 2)), "OK");
    // Row 2's trip band is never written, because the stop comes after its current and reclose
    // checks.
    EXPECT_EQ(f.text(Ed(MinTrip, 2)), "");
    EXPECT_EQ(f.text(Ed(MinCurr, 3)), "");
    EXPECT_EQ(o.ResultFlags, "TestCurr 2 Low,Op 2 CurrLow,");
    EXPECT_EQ(f.text(Cell(Results)), o.ResultFlags);
    EXPECT_EQ(f.beeps, 2);
    EXPECT_TRUE(f.analyzed);
    // Focus moves to analysis only when the judging runs to the end.
    EXPECT_FALSE(f.focusAnalyze);
    // The later rows' values are read all the same, for the save.
    EXPECT_TRUE(o.MeasRead);
    EXPECT_EQ(o.MeasCurr[3], 950.0);
    EXPECT_EQ(o.MeasTrip[3], 1.5);
    // Row 4 was never edited, so it still holds SetUp's 400 A.
    EXPECT_EQ(o.MeasCurr[4], 400.0);
}

TEST_F(Analysis, MultipleAboveTwelveStopsAndOutsideTheOperationsIsNotChecked)
{
    // 1201 A against the 100 A reference at the multiple of 4 is just over 12x.
    in.TestCurr[1] = QStringLiteral("1201");
    Folded f = Fold(JudgeResults(in));
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].Text, "Test Current > 12x Ref Current");
    EXPECT_EQ(f.messages[0].Caption, "Test current too high");
    EXPECT_EQ(f.text(Cell(Results)), "TestCurr 1 High,Op 1 CurrHigh,");

    // Past TotalOps a current of nothing is no stop, and no trip time no missing one.
    SetUp();
    // With three operations planned but four allowed, row 4 is still judged. A zero there is
    // flagged LOW, but it is neither the stopping low-current message nor a missing operation.
    in.Prepared.TotalOps = 3;
    in.TestCurr[4] = QStringLiteral("0");
    in.TestTrip[4] = QStringLiteral("0");
    f = Fold(JudgeResults(in));
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(f.text(Ed(ResCurr, 4)), "LOW");
    EXPECT_EQ(f.text(Cell(Results)), "TestCurr 4 Low,Op 4 TripTimeLow,");
}

TEST_F(Analysis, MissingAndExcessOperations)
{
    // A zero trip time inside the planned operations counts as an operation that did not happen.
    in.TestTrip[2] = QStringLiteral("0.0000");
    TResultsOutcome o = JudgeResults(in);
    Folded f = Fold(o);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].Text, "Test did not complete all operations");
    EXPECT_EQ(f.messages[0].Caption, "Missing Operation");
    EXPECT_EQ(f.text(Ed(ResTrip, 2)), "LOW");
    EXPECT_EQ(f.color(Ed(ResTrip, 2)), clRed);
    EXPECT_EQ(f.font(Ed(TestTrip, 2)), clRed);
    EXPECT_EQ(o.ResultFlags, "MissingOp,Op 2 TripTimeLow,");
    // Two beeps: one for the missing-operation message and one for the low trip flag.
    EXPECT_EQ(o.Beeps(), 2);
    // The analysis goes on to row 4.
    EXPECT_EQ(f.text(Ed(ResTrip, 4)), "OK");

    SetUp();
    // Two planned operations against four recorded trips, so rows 3 and 4 each raise their own
    // excess-operation message.
    in.Prepared.TotalOps = 2;
    o = JudgeResults(in);
    f = Fold(o);
    EXPECT_EQ(f.messageTexts(), QStringList({"An excess operation occurred", "An excess operation occurred"}));
    EXPECT_EQ(f.messages[0].Caption, "Extra Operation");
    EXPECT_EQ(o.ResultFlags, "ExcessOp,ExcessOp,");
    EXPECT_EQ(o.Beeps(), 2);
}

TEST_F(Analysis, FailedChecksColourBeepAndFlagInOrder)
{
    // Row 2: current low (but on the curves) with a short trip time; row 3: current high;
    // row 1: reclose time long, which colours but neither beeps nor flags.
    in.TestCurr[2] = QStringLiteral("300");
    // Row 2 at 300 A is below 320 A but still on the curves, so its trip time is also judged and
    // 0.001 s fails low.
    in.TestTrip[2] = QStringLiteral("0.001");
    in.TestCurr[3] = QStringLiteral("500");
    in.TestTrip[3] = Exact(Inside(1, 5.0));
    // 2.3 s is above the 2.2 s maximum and 1.7 s is below the 1.8 s minimum. Reclose failures
    // change colours only, so they add no flag and no beep.
    in.TestRecl[1] = QStringLiteral("2.3");
    in.TestRecl[2] = QStringLiteral("1.7");
    const TResultsOutcome o = JudgeResults(in);
    const Folded f = Fold(o);
    EXPECT_EQ(o.ResultFlags, "TestCurr 2 Low,Op 2 TripTimeLow,TestCurr 3 High,");
    EXPECT_EQ(f.text(Cell(Results)), o.ResultFlags);
    // Three beeps, one per flag.
    EXPECT_EQ(o.Beeps(), 3);
    EXPECT_EQ(f.text(Ed(ResCurr, 2)), "LOW");
    EXPECT_EQ(f.color(Ed(ResCurr, 2)), clRed);
    EXPECT_EQ(f.font(Ed(TestCurr, 2)), clRed);
    EXPECT_EQ(f.text(Ed(ResCurr, 3)), "HIGH");
    EXPECT_EQ(f.text(Ed(ResRecl, 1)), "HIGH");
    EXPECT_EQ(f.color(Ed(ResRecl, 1)), clYellow);
    EXPECT_EQ(f.font(Ed(TestRecl, 1)), clBlue);
    EXPECT_EQ(f.text(Ed(ResRecl, 2)), "LOW");
    EXPECT_EQ(f.text(Ed(ResRecl, 3)), "OK");
    EXPECT_EQ(f.color(Ed(ResRecl, 3)), clLime);
    EXPECT_EQ(f.font(Ed(TestRecl, 3)), clBlack);
}

TEST_F(Analysis, SinglePrecisionLimitsAgainstDoubleMeasuredValues)
{
    // 0.8 x 4 x 100.1 is 320.32; as a single-precision limit it is 320.320007..., so a
    // measured 320.32 lies below it.
    in.Prepared.CurveRef[0] = QStringLiteral("100.1");
    in.TestCurr[1] = QStringLiteral("320.32");
    // The trip time sits mid-band at the row's own multiple, using the single-precision reference,
    // so the current check alone decides the row.
    in.TestTrip[1] = Exact(Inside(0, 320.32 / double(100.1f)));
    const Folded f = Fold(JudgeResults(in));
    EXPECT_EQ(f.text(Ed(MinCurr, 1)), "320.32");
    EXPECT_EQ(f.text(Ed(ResCurr, 1)), "LOW");
}

TEST_F(Analysis, MissingSettingsEndTheJudgingWithTheirMessage)
{
    struct Case {
        const char* reclTime;
        const char* ref;
        const char* text;
    } cases[] = {
        {"", "100", "Must have reclose time data"},
        {"2 s", "100", "Must have reclose time data"},
        {"1e40", "100", "Must have reclose time data"},
        {"2", "", "Must select recloser coil size"},
        {"2", "abc", "Must select recloser coil size"},
        // A reference of zero or below would give an infinite or undefined multiple.
        {"2", "0", "Must select recloser coil size"},
        {"2", "-100", "Must select recloser coil size"},
        {"2", "1e39", "Must select recloser coil size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(" ") + c.ref);
        in.Prepared.ReclTime = QString::fromLatin1(c.reclTime);
        in.Prepared.CurveRef[0] = QString::fromLatin1(c.ref);
        const TResultsOutcome o = JudgeResults(in);
        const Folded f = Fold(o);
        ASSERT_EQ(f.messages.size(), 1u);
        EXPECT_EQ(f.messages[0].kind, TResultsEffect::MsgDialog);
        EXPECT_EQ(f.messages[0].Text, c.text);
        // The judging ends before any edit, flag or beep.
        EXPECT_FALSE(f.analyzed);
        EXPECT_TRUE(f.edits.empty());
        EXPECT_EQ(f.beeps, 0);
    }
    // With no fast operations the delayed curve's reference is the one checked.
    SetUp();
    // With no fast operations the fast reference of 0 is not checked. The delayed curve's -1 is
    // the one that raises the message.
    in.Prepared.FastOpsText = QStringLiteral("0");
    in.Prepared.FastOps = 0;
    in.Prepared.CurveRef[0] = QStringLiteral("0");
    in.Prepared.CurveRef[1] = QStringLiteral("-1");
    EXPECT_EQ(Fold(JudgeResults(in)).messageTexts(), QStringList{"Must select recloser coil size"});
}

TEST_F(Analysis, AFailureInsideARowFlagsErrorAndTheOtherRowsAreJudged)
{
    // Row 2's trip text does not convert, which fails only row 2. Row 3's 500 A is above 480 A, so
    // a flag follows the failure.
    in.TestTrip[2] = QStringLiteral("abc");
    in.TestCurr[3] = QStringLiteral("500");
    in.TestTrip[3] = Exact(Inside(1, 5.0));
    TResultsOutcome o = JudgeResults(in);
    Folded f = Fold(o);
    EXPECT_EQ(f.messageTexts(), QStringList{"Component not found"});
    EXPECT_EQ(f.messages[0].Caption, "Error");
    // "ERROR" replaces the flags gathered before the failure, and later rows' flags are appended
    // to it.
    EXPECT_EQ(o.ResultFlags, "ERRORTestCurr 3 High,");
    EXPECT_EQ(f.text(Ed(ResCurr, 2)), "OK");  // judged before the failure
    EXPECT_EQ(f.text(Ed(ResTrip, 2)), "");
    EXPECT_EQ(f.text(Ed(ResTrip, 4)), "OK");
    EXPECT_TRUE(f.analyzed);

    // The error replaces what earlier rows gathered; a tolerance that does not convert
    // fails the rows of its curve only.
    SetUp();
    in.TestCurr[1] = QStringLiteral("330");
    // Only the delayed curve's tolerance is bad, so only rows 3 and 4 fail, giving two messages.
    // Row 1's 330 A is inside its limits of 320 A to 480 A.
    in.Prepared.CurveTolMax[1] = QStringLiteral("ten");
    o = JudgeResults(in);
    EXPECT_EQ(o.ResultFlags, "ERROR");
    EXPECT_EQ(Fold(o).messageTexts(), QStringList({"Component not found", "Component not found"}));
    EXPECT_EQ(Fold(o).text(Ed(ResCurr, 1)), "OK");
}

TEST_F(Analysis, ACurveWithANegativeTimeIsReportedNotInterpolated)
{
    // The point at 5x becomes NaN. Rows 3 and 4 interpolate on this curve at 4x, so both report
    // it.
    in.CurveSqrtTimes[1][4] = std::sqrt(-1.0);  // the form's root of a negative time
    const TResultsOutcome o = JudgeResults(in);
    const Folded f = Fold(o);
    EXPECT_EQ(f.messageTexts(), QStringList({"Curve Data must be entered and saved", "Curve Data must be entered and saved"}));
    EXPECT_EQ(o.ResultFlags, "ERROR");
    EXPECT_EQ(f.text(Ed(ResTrip, 1)), "OK");
    // Row 3's band is never written; the failure comes before any trip limit.
    EXPECT_EQ(f.text(Ed(MinTrip, 3)), "");
    EXPECT_EQ(f.text(Ed(ResTrip, 3)), "");
}

TEST_F(Analysis, MinimumPickupIsJudgedAgainstTheRecloserPickupAlone)
{
    in.Prepared.TestType = QStringLiteral("MPU");
    // The limits are ±10 % of 200, giving 180 and 220. The cases check that both limits pass and
    // that values just outside them fail.
    in.Prepared.PhaseMPU = QStringLiteral("200");
    struct Case {
        const char* mainText;
        const char* res;
        const char* flags;
        TColor color, font;
        int beeps;
    } cases[] = {
        {"221.000", "HIGH", "MPU High", clRed, clRed, 1},
        {"220.000", "OK", "MPU OK", clLime, clBlack, 0},
        {"180 A", "OK", "MPU OK", clLime, clBlack, 0},
        {"179.99", "LOW", "MPU Low", clRed, clRed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainText);
        in.MainMinPickUp = QString::fromLatin1(c.mainText);
        const TResultsOutcome o = JudgeResults(in);
        const Folded f = Fold(o);
        EXPECT_EQ(f.text(Cell(TestMPU)), c.mainText);
        // The pick-up boxes use a seven-character field with two decimals.
        EXPECT_EQ(f.text(Cell(MinMPU)), " 180.00");
        EXPECT_EQ(f.text(Cell(MaxMPU)), " 220.00");
        EXPECT_EQ(f.text(Cell(OptMPU)), " 200.00");
        EXPECT_EQ(f.text(Cell(ResMPU)), c.res);
        EXPECT_EQ(f.color(Cell(ResMPU)), c.color);
        EXPECT_EQ(f.font(Cell(TestMPU)), c.font);
        // Minimum pick-up flags carry no trailing comma, unlike the operation flags.
        EXPECT_EQ(f.text(Cell(Results)), c.flags);
        EXPECT_EQ(o.ResultFlags, c.flags);
        EXPECT_EQ(f.beeps, c.beeps);
        EXPECT_TRUE(f.analyzed);
        EXPECT_FALSE(o.MeasRead);  // the operation rows are not touched
        EXPECT_EQ(f.edits.count(Ed(ResCurr, 1)), 0u);
    }
    // A ground test takes the ground pick-up; keyboard input keeps the typed value.
    in.Prepared.Phase = QStringLiteral("G (Gnd Trip)");
    in.Prepared.GndMPU = QStringLiteral("50");
    // With keyboard input the judge reads the typed TestMPU rather than the main test set's
    // reading, and leaves the box as typed.
    in.KeyboardInput = true;
    in.TestMPU = QStringLiteral("56 A");
    const TResultsOutcome o = JudgeResults(in);
    const Folded f = Fold(o);
    for (const TResultsEffect& e : o.Effects)
        EXPECT_FALSE(e.kind == TResultsEffect::SetText && e.Cell == Cell(TestMPU));  // not overwritten
    EXPECT_EQ(o.MeasMPU, 56.0);
    // 1.1 × 50 = 55, and the typed 56 A is above it, so the result is "MPU High".
    EXPECT_EQ(f.text(Cell(MaxMPU)), "  55.00");
    EXPECT_EQ(f.text(Cell(Results)), "MPU High");
}

TEST_F(Analysis, MinimumPickupReferenceThatDoesNotConvertIsAConversionError)
{
    in.Prepared.TestType = QStringLiteral("MPU");
    // An empty reference text cannot convert, so the judge shows the conversion error quoting the
    // text.
    in.Prepared.PhaseMPU = QString();
    in.MainMinPickUp = QStringLiteral("100");
    const TResultsOutcome o = JudgeResults(in);
    const Folded f = Fold(o);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].kind, TResultsEffect::ConvertError);
    EXPECT_EQ(f.messages[0].Text, "'' is not a valid floating point value");
    EXPECT_FALSE(f.analyzed);
    // The overall result box is never written when the pick-up cannot be judged.
    EXPECT_EQ(f.text(Cell(Results)), "");
}

// Values that convert as doubles but not as singles: the reference itself, or a limit of
// a finite reference, beyond the single range. Not one "inf" or "nan" text reaches a box.
TEST_F(Analysis, ValuesBeyondSinglePrecisionAreNotJudged)
{
    // Fails for any edit whose text contains "inf" or "nan", as a formatted non-finite float
    // would.
    auto noNonFinite = [](const Folded& f) {
        for (const auto& [name, e] : f.edits)
            EXPECT_FALSE(e.text.contains("inf") || e.text.contains("nan")) << Shown(name) << " "
                                                                            << e.text.toStdString();
    };
    // Minimum pick-up: the conversion error, and nothing after it.
    for (const char* mpu : {"1e39", "3.2e38"}) {
        SCOPED_TRACE(mpu);
        SetUp();
        in.Prepared.TestType = QStringLiteral("MPU");
        in.Prepared.PhaseMPU = QString::fromLatin1(mpu);
        in.MainMinPickUp = QStringLiteral("100");
        const TResultsOutcome o = JudgeResults(in);
        const Folded f = Fold(o);
        noNonFinite(f);
        ASSERT_EQ(f.messages.size(), 1u);
        EXPECT_EQ(f.messages[0].kind, TResultsEffect::ConvertError);
        EXPECT_EQ(f.messages[0].Text, QStringLiteral("'%1' is not a valid floating point value").arg(mpu));
        EXPECT_EQ(f.beeps, 0);
        EXPECT_FALSE(f.analyzed);
        EXPECT_EQ(f.text(Cell(ResMPU)), "");
    }
    // Operation rows: every row fails and the test reads "ERROR".
    struct Case {
        const char* what;
        std::function<void(TResultsInput&)> set;
    };
    const Case cases[] = {
        {"2X, fast reference 3e38: current limits",
         [](TResultsInput& i) {
             i.Prepared.CurrMultiple = 2;
             // 0.8 × 2 × 3e38 = 4.8e38, beyond single range. The four messages show that every
             // row, delayed ones included, fails on this reference.
             i.Prepared.CurveRef[0] = QStringLiteral("3e38");
         }},
        {"reclose time 3.3e38: its maximum", [](TResultsInput& i) { i.Prepared.ReclTime = QStringLiteral("3.3e38"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.set(in);
        const TResultsOutcome o = JudgeResults(in);
        const Folded f = Fold(o);
        noNonFinite(f);
        EXPECT_EQ(o.ResultFlags, "ERROR");
        EXPECT_EQ(f.text(Cell(Results)), "ERROR");
        EXPECT_EQ(f.messageTexts().count("Component not found"), 4);
        for (int n = 1; n <= 4; ++n)
            EXPECT_NE(f.text(Ed(ResRecl, n)), "OK") << n;
    }
    // A row current of 1e300 beyond the operations: its multiple is no single; that row
    // fails, the others keep their verdicts.
    SetUp();
    in.Prepared.TotalOps = 3;
    in.MaxOps = 3;
    // 1e300 / 100 = 1e298, a multiple that converts as a double but not as a single.
    in.TestCurr[4] = QStringLiteral("1e300");
    in.TestTrip[4] = QStringLiteral("0");
    const TResultsOutcome o = JudgeResults(in);
    const Folded f = Fold(o);
    noNonFinite(f);
    EXPECT_EQ(o.ResultFlags, "ERROR");
    EXPECT_EQ(f.messageTexts(), QStringList{"Component not found"});
    EXPECT_EQ(f.text(Ed(ResTrip, 3)), "OK");
    EXPECT_EQ(f.text(Ed(ResTrip, 4)), "");
    // The failed row gets no text and no passing colour.
    EXPECT_NE(f.color(Ed(ResTrip, 4)), clLime);
}

} // namespace
