/*
 * Judges a finished recloser test and builds the results record, without using any widget.
 * JudgeResults runs a Judge over a TResultsInput. The Judge never sets edits itself; it appends
 * TResultsEffect entries (texts, colours, boxes, beeps, marks) to the outcome in the order the
 * window must apply them, and fills in the measured values and the result flags. A minimum pick-up
 * test judges one value against ±10% of its reference. An operation test reads all four rows'
 * measured texts first, then judges each row's current, reclose time, position on the curves,
 * missing or extra operations and trip-time band. MakeResultsRecord and ResultsRecordValues turn
 * the saved texts into a record, then into a row ordered by the table's field names.
 */
#include "ResultsJudge.h"

#include "KyrDataRules.h"
#include "Lagrange.h"
#include "SysUtils.h"

#include <cmath>
#include <initializer_list>
#include <optional>

namespace {

// Curve kinds, the index of the curve tables.
enum { ckFast = 0, ckDelay = 1, ckGndFast = 2, ckGndSlow = 3 };

// A failure inside a row: an edit that is missing or a text that does not convert.
struct RowFailure {
    // An empty text makes the error box read "Component not found" (see OperationTest's catch).
    QString text;
};

// Every code unit up to 0x20 counts as blank: control characters and the space.
bool IsBlank(QChar c) { return c.unicode() <= 0x20; }

// Blanks (control characters and spaces) trimmed at both ends.
QString TrimBlanks(const QString& s)
{
    // Example: "  12 A\t" keeps b at 2 and e at 6, giving "12 A".
    int b = 0, e = s.size();
    while (b < e && IsBlank(s.at(b)))
        ++b;
    while (e > b && IsBlank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// The single-precision value of a data form's number text, or nothing when it does not
// convert or is beyond the single range. The curve texts may hold either separator (a
// file from another system, a user's typing).
std::optional<float> SingleOf(const QString& text)
{
    // A double too large for float becomes infinite when cast, so 1e40 gives nothing here, just as
    // text that does not convert does.
    double v = 0;
    if (!TryStrToFloatEitherSeparator(text, v))
        return std::nullopt;
    const float f = static_cast<float>(v);
    if (!std::isfinite(f))
        return std::nullopt;
    return f;
}

// The curve tables hold the square roots of the trip times: a time that was negative
// or not a number leaves no root to interpolate.
bool CurveUsable(const double* sqrtTimes)
{
    // All ten points of the curve table are checked, because the interpolation reads them all.
    for (int i = 0; i < 10; ++i)
        if (!std::isfinite(sqrtTimes[i]) || sqrtTimes[i] < 0)
            return false;
    return true;
}

// A limit, optimum or multiple beyond the single range is no value to judge by: the row
// fails as for a text that does not convert.
void RequireFinite(std::initializer_list<float> values)
{
    // The RowFailure carries no text, so the row's box shows "Component not found".
    for (const float v : values)
        if (!std::isfinite(v))
            throw RowFailure{};
}

// One Judge serves one run: it reads the input by reference and builds out_, which Run returns by
// value.
class Judge {
public:
    explicit Judge(const TResultsInput& in) : in_(in) {}
    TResultsOutcome Run();

private:
    const TResultsInput& in_;
    TResultsOutcome out_;

    void Text(TResultsCell cell, const QString& text) { push(TResultsEffect::SetText, cell, text); }
    void Color(TResultsCell cell, TColor c) { push(TResultsEffect::SetColor, cell, {}, {}, c); }
    void Font(TResultsCell cell, TColor c) { push(TResultsEffect::SetFontColor, cell, {}, {}, c); }
    void Dialog(const QString& text) { push(TResultsEffect::MsgDialog, {}, text); }
    void Box(const QString& text, const QString& caption) { push(TResultsEffect::MsgBox, {}, text, caption); }
    void Beep() { push(TResultsEffect::Beep); }
    void Analyzed() { push(TResultsEffect::Analyzed); }
    // Fields a kind does not use stay at their defaults: no cell, empty texts, black.
    void push(TResultsEffect::Kind k, TResultsCell cell = {}, const QString& text = {}, const QString& caption = {},
              TColor c = clBlack)
    {
        out_.Effects.push_back(TResultsEffect{k, cell, text, caption, c});
    }
    // A cell of operation row n, or of the minimum pick-up row and the result text.
    static TResultsCell Ed(TResultsField field, int n) { return {field, n}; }
    // Row 0 marks the cells outside the four operation rows, that is the pick-up row and the
    // result text.
    static TResultsCell Cell(TResultsField field) { return {field, 0}; }

    // rd_ is initialised from in_, so in_ must stay declared before it.
    const TReclTestData& rd_ = in_.Prepared;
    bool Ground() const { return rd_.Ground(); }
    void MinimumPickup();
    void OperationTest();
    // The reading of every row first, then the sections of one row in the order they
    // run; a section that fails the row throws RowFailure.
    void ReadMeasured();
    void CurrentLimits(int n, float ref);
    void ReclTime(int n, float reclTime);
    // False when the judging ended at a current outside the curves.
    bool CurrentOnCurves(int n, float ref, float& mult);
    void MissingExtraOps(int n);
    void TripTimeBand(int n, bool ground, float mult);
    // Why a row's measured text did not convert (rows 1..4); empty when it did.
    QString currError_[5], tripError_[5], reclError_[5];
    // Ends the judging at a row whose current is outside the curves.
    void EndAtCurrent();
};

TResultsOutcome Judge::Run()
{
    // Without a shown form, or without verified curves, the outcome carries only a dialog and a
    // request to show the data form. Started stays false, so the window keeps its old flags, and
    // there is no Analyzed effect.
    if (!rd_.Shown) {
        Dialog(QStringLiteral("Must set up test parameters first"));
        push(TResultsEffect::ShowReclData);
        return out_;
    }
    if (!rd_.CurveVerified) {
        Dialog(QStringLiteral("Curve Data must be entered and saved"));
        push(TResultsEffect::ShowReclData);
        return out_;
    }
    // From here on Started is true, so the window takes ResultFlags even when the judging stops
    // early.
    out_.ResultFlags.clear();
    out_.Started = true;
    if (rd_.TestType == QLatin1String("MPU"))
        MinimumPickup();
    else
        OperationTest();
    return out_;
}

void Judge::MinimumPickup()
{
    QString test = in_.TestMPU;
    // Unless the user types the values, the main window's pick-up text replaces the typed one and
    // is written into the test cell.
    if (!in_.KeyboardInput) {
        test = in_.MainMinPickUp;
        Text(Cell(TResultsField::TestMPU), test);
    }
    float ref = 0, min = 0, max = 0;
    try {
        // LeadingNumber can throw EConvertError. MPURead is set only after it succeeds, so a
        // failure in the reference still returns the measured value. Example: a reference of 5
        // gives limits 4.50 and 5.50.
        out_.MeasMPU = LeadingNumber(test);
        out_.MPURead = true;
        const QString refText = Ground() ? rd_.GndMPU : rd_.PhaseMPU;
        ref = static_cast<float>(StrToFloatEitherSeparator(refText));
        min = static_cast<float>(0.9L * ref);
        max = static_cast<float>(1.1L * ref);
        // A reference, or a limit of it, beyond the single range does not convert either.
        if (!std::isfinite(ref) || !std::isfinite(min) || !std::isfinite(max))
            throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(refText));
    } catch (const EConvertError& e) {
        // The error message reaches the window as a ConvertError effect; no limits, result or
        // Analyzed effect follow.
        push(TResultsEffect::ConvertError, {}, e.Message);
        return;
    }
    Text(Cell(TResultsField::MinMPU), Format("%7.2f", min));
    Text(Cell(TResultsField::MaxMPU), Format("%7.2f", max));
    Text(Cell(TResultsField::OptMPU), Format("%7.2f", ref));
    const TResultsCell res = Cell(TResultsField::ResMPU);
    // Red is pushed first and replaced by lime only in the OK case; the window applies the effects
    // in order, so the last one wins.
    Color(res, clRed);
    Font(Cell(TResultsField::TestMPU), clRed);
    // The limits themselves count as OK: a value equal to max is neither HIGH nor LOW.
    if (out_.MeasMPU > max) {
        Text(res, QStringLiteral("HIGH"));
        Beep();
        out_.ResultFlags = QStringLiteral("MPU High");
    } else if (out_.MeasMPU < min) {
        Text(res, QStringLiteral("LOW"));
        Beep();
        out_.ResultFlags = QStringLiteral("MPU Low");
    } else {
        Text(res, QStringLiteral("OK"));
        out_.ResultFlags = QStringLiteral("MPU OK");
        Color(res, clLime);
        Font(Cell(TResultsField::TestMPU), clBlack);
    }
    // Analyzed comes before the result text, so the window marks the test analysed even though the
    // text follows it.
    Analyzed();
    Text(Cell(TResultsField::Results), out_.ResultFlags);
}

// Ends the judging without the FocusAnalyze effect that a full run pushes.
void Judge::EndAtCurrent()
{
    Analyzed();
    Text(Cell(TResultsField::Results), out_.ResultFlags);
}

void Judge::OperationTest()
{
    out_.ResultFlags.clear();
    // ReadMeasured fills MeasCurr, MeasTrip and MeasRecl for all rows before any judging, and sets
    // MeasRead.
    ReadMeasured();

    const bool ground = Ground();
    for (int n = 1; n <= 4; ++n) {
        // The reclose time is parsed again for each row. If it fails, only a dialog is added: no
        // result text and no Analyzed effect, though Started is already set.
        const std::optional<float> reclTime = SingleOf(rd_.ReclTime);
        if (!reclTime) {
            Dialog(QStringLiteral("Must have reclose time data"));
            return;
        }
        int refKind;
        // The reference curve follows the fast-operation count: a count of "0" means the delay
        // curve (or the slow ground curve). Any other text, for example "2", means the fast curve.
        if (ground)
            refKind = rd_.GndFastOpsText == QLatin1String("0") ? ckGndSlow : ckGndFast;
        else
            refKind = rd_.FastOpsText == QLatin1String("0") ? ckDelay : ckFast;
        // A reference of zero or below gives no multiple to judge by.
        const std::optional<float> refValue = SingleOf(rd_.CurveRef[refKind]);
        // The negated comparison rejects zero and negative references; SingleOf has already ruled
        // out values that are not finite.
        if (!refValue || !(*refValue > 0)) {
            Dialog(QStringLiteral("Must select recloser coil size"));
            return;
        }
        const float ref = *refValue;

        // A RowFailure ends only this row: the flags are reset to "ERROR", a box is added, and the
        // loop goes on to the next row, which may add to "ERROR".
        try {
            CurrentLimits(n, ref);
            ReclTime(n, *reclTime);
            float mult = 0;
            // A current off the curves has already written the result text and Analyzed through
            // EndAtCurrent, so the remaining rows are not judged.
            if (!CurrentOnCurves(n, ref, mult))
                return;
            MissingExtraOps(n);
            TripTimeBand(n, ground, mult);
        } catch (const RowFailure& f) {
            out_.ResultFlags = QStringLiteral("ERROR");
            Box(f.text.isEmpty() ? QStringLiteral("Component not found") : f.text, QStringLiteral("Error"));
        }
    }
    // A run that added no flag is reported as "OK".
    if (out_.ResultFlags.isEmpty())
        out_.ResultFlags = QStringLiteral("OK");
    Text(Cell(TResultsField::Results), out_.ResultFlags);
    Analyzed();
    push(TResultsEffect::FocusAnalyze);
}

void Judge::ReadMeasured()
{
    // Every row's measured values are read before any row is judged, so a judging that
    // stops early still leaves the whole test for the save. A text that does not
    // convert fails its row when the row reaches it.
    for (int n = 1; n <= 4; ++n) {
        // A text that fails to convert leaves 0 as the value and keeps the message. The section
        // that needs the value throws RowFailure when it sees the message.
        auto read = [](auto reader, const QString& text, double& value, QString& error) {
            try {
                value = reader(text);
            } catch (const EConvertError& e) {
                value = 0;
                error = e.Message;
            }
        };
        read(LeadingCurrent, in_.TestCurr[n], out_.MeasCurr[n], currError_[n]);
        read(LeadingNumber, in_.TestRecl[n], out_.MeasRecl[n], reclError_[n]);
        read(LeadingNumber, in_.TestTrip[n], out_.MeasTrip[n], tripError_[n]);
    }
    out_.MeasRead = true;
}

void Judge::CurrentLimits(int n, float ref)
{
    // Current limits.
    const long double m = rd_.CurrMultiple;
    // Example: CurrMultiple 2 and ref 100 give limits 160.00 and 240.00 and optimum 200.00. The
    // products are formed in long double before the cast to float.
    const float minCurr = static_cast<float>(m * ref * 0.8L);
    const float maxCurr = static_cast<float>(m * ref * 1.2L);
    const float optCurr = static_cast<float>(m * ref);
    RequireFinite({minCurr, maxCurr, optCurr});
    Text(Ed(TResultsField::MinCurr, n), Format("%6.2f", minCurr));
    Text(Ed(TResultsField::MaxCurr, n), Format("%6.2f", maxCurr));
    Text(Ed(TResultsField::OptCurr, n), Format("%6.2f", optCurr));
    // The limits are pushed before the conversion check, so a row whose current text fails still
    // shows them.
    if (!currError_[n].isEmpty())
        throw RowFailure{};
    const double meas = out_.MeasCurr[n];
    const TResultsCell resCurr = Ed(TResultsField::ResCurr, n), testCurr = Ed(TResultsField::TestCurr, n);
    // Rows past MaxOps get "N/A" with no colour, beep or flag.
    if (n > in_.MaxOps) {
        Text(resCurr, QStringLiteral("N/A"));
    } else {
        Color(resCurr, clRed);
        Font(testCurr, clRed);
        if (meas > maxCurr) {
            Text(resCurr, QStringLiteral("HIGH"));
            // Flags pile up as comma-terminated entries, for example "TestCurr 2 High,Op 2
            // TripTimeLow,".
            out_.ResultFlags += FormatInt("TestCurr %d High,", n);
            Beep();
        } else if (meas < minCurr) {
            Text(resCurr, QStringLiteral("LOW"));
            out_.ResultFlags += FormatInt("TestCurr %d Low,", n);
            Beep();
        } else {
            Color(resCurr, clLime);
            Text(resCurr, QStringLiteral("OK"));
            Font(testCurr, clBlack);
        }
    }
}

// Unlike the current section, a reclose text that fails stops the row before its limits are
// written.
void Judge::ReclTime(int n, float reclTime)
{
    // Reclose time.
    if (!reclError_[n].isEmpty())
        throw RowFailure{};
    const double recl = out_.MeasRecl[n];
    // Example: a reclose time of 2 gives limits 1.800 and 2.200.
    const float minRecl = static_cast<float>(0.9L * reclTime);
    const float maxRecl = static_cast<float>(1.1L * reclTime);
    RequireFinite({minRecl, maxRecl});
    Text(Ed(TResultsField::MinRecl, n), Format("%6.3f", minRecl));
    Text(Ed(TResultsField::MaxRecl, n), Format("%6.3f", maxRecl));
    Text(Ed(TResultsField::OptRecl, n), Format("%6.3f", reclTime));
    const TResultsCell resRecl = Ed(TResultsField::ResRecl, n), testRecl = Ed(TResultsField::TestRecl, n);
    // The last allowed operation has no reclose interval.
    if (n >= in_.MaxOps) {
        Text(resRecl, QStringLiteral("N/A"));
    } else {
        Color(resRecl, clYellow);
        Font(testRecl, clBlue);
        if (recl > maxRecl) {
            Text(resRecl, QStringLiteral("HIGH"));
        } else if (recl < minRecl) {
            Text(resRecl, QStringLiteral("LOW"));
        } else {
            Color(resRecl, clLime);
            Text(resRecl, QStringLiteral("OK"));
            Font(testRecl, clBlack);
        }
    }
}

bool Judge::CurrentOnCurves(int n, float ref, float& mult)
{
    // The current multiple must lie on the curves.
    if (!tripError_[n].isEmpty())
        throw RowFailure{};
    // Example: a measured current of 500 against a reference of 100 gives a multiple of 5.
    mult = static_cast<float>(out_.MeasCurr[n] / ref);
    RequireFinite({mult});
    // Only rows within TotalOps are held to the 1.9–12 range; rows beyond it pass whatever their
    // multiple.
    if (mult < 1.9L && n <= rd_.TotalOps) {
        Box(QStringLiteral("Test Current < 1.9x Ref Current"), QStringLiteral("Test current too low"));
        out_.ResultFlags += FormatInt("Op %d CurrLow,", n);
        Beep();
        EndAtCurrent();
        return false;
    }
    if (mult > 12 && n <= rd_.TotalOps) {
        Box(QStringLiteral("Test Current > 12x Ref Current"), QStringLiteral("Test current too high"));
        out_.ResultFlags += FormatInt("Op %d CurrHigh,", n);
        Beep();
        EndAtCurrent();
        return false;
    }
    return true;
}

void Judge::MissingExtraOps(int n)
{
    // Missing and extra operations.
    const double trip = out_.MeasTrip[n];
    // A trip time of 0 is taken as "no operation". Analyzed is pushed, but the row still goes on
    // to its trip-time band.
    if (trip == 0 && n <= rd_.TotalOps) {
        Box(QStringLiteral("Test did not complete all operations"), QStringLiteral("Missing Operation"));
        out_.ResultFlags += QStringLiteral("MissingOp,");
        Beep();
        Analyzed();
    } else if (trip > 0 && n > rd_.TotalOps) {
        Box(QStringLiteral("An excess operation occurred"), QStringLiteral("Extra Operation"));
        out_.ResultFlags += QStringLiteral("ExcessOp,");
        Beep();
        Analyzed();
    }
}

void Judge::TripTimeBand(int n, bool ground, float mult)
{
    // Trip-time band from the operation's curve.
    const double trip = out_.MeasTrip[n];
    int curve;
    // Rows up to the fast count use the fast curve, and later rows the delay curve. Example:
    // FastOps 2 puts rows 1 and 2 on the fast curve and rows 3 and 4 on the delay curve.
    if (ground)
        curve = n <= rd_.GndFastOps ? ckGndFast : ckGndSlow;
    else
        curve = n <= rd_.FastOps ? ckFast : ckDelay;
    const std::optional<float> tolMin = SingleOf(rd_.CurveTolMin[curve]);
    const std::optional<float> tolMax = SingleOf(rd_.CurveTolMax[curve]);
    // A tolerance text that is missing or does not convert fails the row with "Component not
    // found".
    if (!tolMin || !tolMax)
        throw RowFailure{};
    const double* sqrtTimes = in_.CurveSqrtTimes[curve];
    if (!CurveUsable(sqrtTimes))
        throw RowFailure{QStringLiteral("Curve Data must be entered and saved")};
    // Only the delay and ground-slow curves are treated as slow, which widens their upper limit in
    // TripBand.
    const TTripBand band = TripBand(sqrtTimes, curve == ckDelay || curve == ckGndSlow, mult, *tolMin, *tolMax);
    const float min = band.Min, max = band.Max, opt = band.Opt;
    RequireFinite({min, max, opt});
    Text(Ed(TResultsField::MinTrip, n), Format("%6.4f", min));
    Text(Ed(TResultsField::MaxTrip, n), Format("%6.4f", max));
    // The optimum equals the maximum when TripBand had no slow-curve point to use; the cell then
    // shows "N/A", and MakeResultsRecord stores 0 for it.
    Text(Ed(TResultsField::OptTrip, n), opt == max ? QStringLiteral("N/A") : Format("%6.4f", opt));

    const TResultsCell resTrip = Ed(TResultsField::ResTrip, n), testTrip = Ed(TResultsField::TestTrip, n);
    if (n > in_.MaxOps) {
        Text(resTrip, QStringLiteral("N/A"));
    } else {
        Color(resTrip, clRed);
        Font(testTrip, clRed);
        if (trip > max) {
            Text(resTrip, QStringLiteral("HIGH"));
            Beep();
            out_.ResultFlags += FormatInt("Op %d TripTimeHigh,", n);
        } else if (trip < min) {
            Text(resTrip, QStringLiteral("LOW"));
            Beep();
            out_.ResultFlags += FormatInt("Op %d TripTimeLow,", n);
        } else {
            Color(resTrip, clLime);
            Text(resTrip, QStringLiteral("OK"));
            Font(testTrip, clBlack);
        }
    }
}

} // namespace

// T squares the interpolated root at multiple x. Min is the lower tolerance of the nominal time,
// lowered to T(1.1·mult) when that is smaller. Max is the upper tolerance, raised to T(0.9·mult)
// on slow curves, then scaled by 0.985. Example (fast): Tnom 1.0, tolerances 10 and 20,
// T(1.1·mult) 0.85 gives Min 0.85, Max 1.182 and Opt 1.182.
TTripBand TripBand(const double* sqrtTimes, bool slowCurve, float mult, float tolMin, float tolMax)
{
    auto T = [sqrtTimes](long double x) {
        const long double r = LagrangeInterpolate(static_cast<double>(x), 4, PlotMultiples, sqrtTimes, 10);
        return static_cast<float>(r * r);
    };
    TTripBand b;
    b.Tnom = T(mult);
    const float thi = T(1.1L * mult);
    const float tlo = slowCurve ? T(0.9L * mult) : b.Tnom;
    b.Min = static_cast<float>((1 - tolMin / 100.0L) * b.Tnom);
    if (thi < b.Min)
        b.Min = thi;
    b.Max = static_cast<float>((1 + tolMax / 100.0L) * b.Tnom);
    if (tlo > b.Max)
        b.Max = tlo;
    b.Max = static_cast<float>(0.985L * b.Max);
    b.Opt = b.Tnom;
    // On a fast curve tlo is Tnom itself, so Opt becomes Max. On a slow curve, for example with
    // T(0.9·mult) 1.3, Max is 1.2805 and Opt stays at Tnom.
    if (tlo == b.Tnom)
        b.Opt = b.Max;
    return b;
}

// Counts the Beep effects in the outcome.
int TResultsOutcome::Beeps() const
{
    int count = 0;
    for (const TResultsEffect& e : Effects)
        count += e.kind == TResultsEffect::Beep;
    return count;
}

// Only the text before the first space is read, so "12.5 A" gives 12.5. Blank text gives 0. Other
// text that StrToFloat rejects throws, and the callers catch EConvertError.
double LeadingNumber(const QString& text)
{
    QString t = TrimBlanks(text);
    const int blank = t.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        t = t.left(blank);
    if (t.isEmpty())
        return 0;
    return StrToFloat(t);
}

// Only the character right after the first space is checked: "1.2 kA" gives 1200, but "1.2  kA"
// has a space there and gives 1.2.
double LeadingCurrent(const QString& text)
{
    const QString t = TrimBlanks(text);
    double v = LeadingNumber(t);
    const int blank = t.indexOf(QLatin1Char(' '));
    if (blank >= 0 && blank + 1 < t.size()) {
        const QChar c = t.at(blank + 1);
        if (c == QLatin1Char('K') || c == QLatin1Char('k'))
            v *= 1000;
    }
    return v;
}

TResultsOutcome JudgeResults(const TResultsInput& in) { return Judge(in).Run(); }

// ---- The results record -------------------------------------------------------------------

QString OperationSequence(const TResultsSaveInput& in)
{
    // A ground test gives fast ops(fast curve)-delay ops(slow curve). A phase test gives the fast
    // ops, "A-", the delay ops and then the delay curve, with no separator between the last two.
    const TReclTestData& rd = in.Prepared;
    if (rd.Ground())
        return rd.GndFastOpsText + QLatin1Char('(') + rd.GndFastCurve + QStringLiteral(")-") + rd.GndDelayOpsText +
               QLatin1Char('(') + rd.GndSlowCurve + QLatin1Char(')');
    return rd.FastOpsText + QStringLiteral("A-") + rd.DelayOpsText + rd.DelayCurve;
}

TResultsRecord MakeResultsRecord(const TResultsSaveInput& in)
{
    const TReclTestData& rd = in.Prepared;
    TResultsRecord r;
    r.RECLID = rd.ReclID;
    r.TESTDATE = in.Now;
    r.TESTTIME = TimeToStr(in.Now.time());
    r.TECHID = rd.TechID;
    r.CUSTID = rd.CustID;
    r.RECLTYPE = rd.ReclType;
    r.COIL_CT = rd.Ground() ? rd.ReclGndCT : rd.ReclCoil;
    r.PHASE = rd.Phase;
    r.OPSEQ = OperationSequence(in);
    // Results left out of the report are stored with a leading '*'.
    r.TESTRESULT = in.IncludeInReport ? in.Results : QLatin1Char('*') + in.Results;
    r.TESTTYPE = rd.TestType;
    if (TrimBlanks(rd.TestType) == QLatin1String("MPU")) {
        // A pick-up test fills only slot 1, so every other CURR, MIN, MAX, OPT, TIME and RECL
        // field is written empty.
        r.CurrSet[1] = r.MinSet[1] = r.MaxSet[1] = r.OptSet[1] = true;
        r.CURR[1] = in.MeasMPU;
        r.MIN[1] = StrToFloat(in.MinMPU);
        r.MAX[1] = StrToFloat(in.MaxMPU);
        r.OPT[1] = StrToFloat(in.OptMPU);
    } else {
        // An empty cell counts as 0; other texts go to StrToFloat as they are shown.
        auto shown = [](const QString& text) { return StrToFloat(text.isEmpty() ? QStringLiteral("0") : text); };
        for (int n = 1; n <= 4; ++n) {
            r.CurrSet[n] = r.TimeSet[n] = r.MinSet[n] = r.MaxSet[n] = r.OptSet[n] = true;
            r.CURR[n] = in.MeasCurr[n];
            r.TIME[n] = in.MeasTrip[n];
            r.MIN[n] = shown(in.MinTrip[n]);
            r.MAX[n] = shown(in.MaxTrip[n]);
            const QString& opt = in.OptTrip[n];
            // "N/A" from the judging, or an empty cell, is stored as 0.
            r.OPT[n] = opt == QLatin1String("N/A") || opt.isEmpty() ? 0 : StrToFloat(opt);
            // Only three reclose values are kept, matching the RECL1..RECL3 fields.
            if (n <= 3) {
                r.ReclSet[n] = true;
                r.RECL[n] = in.MeasRecl[n];
            }
        }
    }
    // An empty counter leaves OPCOUNTER blank instead of writing 0.
    if (!in.OpCounter.isEmpty()) {
        r.OpCounterSet = true;
        r.OPCOUNTER = StrToInt(in.OpCounter);
    }
    r.COMMENTS = in.Comments;
    return r;
}

QStringList ResultsRecordValues(const TResultsRecord& r, const QStringList& fieldNames)
{
    QStringList names, values;
    auto text = [&](const QString& name, const QString& value) {
        names << name;
        values << value;
    };
    // A value whose flag is not set is written as an empty string.
    auto number = [&](const QString& name, bool set, double v) { text(name, set ? FloatToStr(v) : QString()); };
    text(QStringLiteral("RECLID"), r.RECLID);
    text(QStringLiteral("TESTDATE"), DateToStr(r.TESTDATE.date()));
    text(QStringLiteral("TESTTIME"), r.TESTTIME);
    text(QStringLiteral("TECHID"), r.TECHID);
    text(QStringLiteral("CUSTID"), r.CUSTID);
    text(QStringLiteral("RECLTYPE"), r.RECLTYPE);
    text(QStringLiteral("COIL_CT"), r.COIL_CT);
    text(QStringLiteral("PHASE"), r.PHASE);
    text(QStringLiteral("OPSEQ"), r.OPSEQ);
    text(QStringLiteral("TESTRESULT"), r.TESTRESULT);
    text(QStringLiteral("TESTTYPE"), r.TESTTYPE);
    for (int n = 1; n <= 4; ++n)
        number(QStringLiteral("CURR%1").arg(n), r.CurrSet[n], r.CURR[n]);
    for (int n = 1; n <= 4; ++n)
        number(QStringLiteral("TIME%1").arg(n), r.TimeSet[n], r.TIME[n]);
    for (int n = 1; n <= 4; ++n)
        number(QStringLiteral("MIN%1").arg(n), r.MinSet[n], r.MIN[n]);
    for (int n = 1; n <= 4; ++n)
        number(QStringLiteral("MAX%1").arg(n), r.MaxSet[n], r.MAX[n]);
    for (int n = 1; n <= 4; ++n)
        number(QStringLiteral("OPT%1").arg(n), r.OptSet[n], r.OPT[n]);
    for (int n = 1; n <= 3; ++n)
        number(QStringLiteral("RECL%1").arg(n), r.ReclSet[n], r.RECL[n]);
    text(QStringLiteral("OPCOUNTER"), r.OpCounterSet ? IntToStr(r.OPCOUNTER) : QString());
    text(QStringLiteral("COMMENTS"), r.COMMENTS);

    // Placed by name, so the row fits the installed file whatever its field order.
    QStringList row;
    // The row has one slot per field of the table; fields this record does not name stay empty.
    for (int i = 0; i < fieldNames.size(); ++i)
        row << QString();
    for (int i = 0; i < names.size(); ++i) {
        int at = -1;
        // Names match without regard to case, and the first matching field wins.
        for (int j = 0; j < fieldNames.size() && at < 0; ++j)
            if (fieldNames[j].compare(names[i], Qt::CaseInsensitive) == 0)
                at = j;
        // A name the table lacks throws before any row is returned, so nothing partial comes out
        // of this function.
        if (at < 0)
            throw Exception(QStringLiteral("Field '%1' not found").arg(names[i]));
        row[at] = values[i];
    }
    return row;
}
