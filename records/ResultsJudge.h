// The judging of one finished test against the recloser's time-current curves, and the
// results record it leaves for the KyrRes table.
//
// The judging (JudgeResults) is a function of the prepared test (ReclTestData.h) and the
// texts and numbers the results window reads, giving back every text, colour, flag,
// message and beep in the order they happen, each on a cell named by its field and row;
// the window binds its cells, gathers the inputs and applies the effects. Nothing here
// knows a window.
#pragma once

#include "Colors.h"
#include "ReclTestData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <compare>
#include <vector>

// ---- The judging ------------------------------------------------------------------------

// The cells of the results window the judging reads and fills: fifteen in each
// operation row (rows 1..4) in the window's column order, the minimum pick-up row's
// five, and the result text.
enum class TResultsField {
    TestCurr, MinCurr, MaxCurr, OptCurr, ResCurr,
    TestTrip, MinTrip, MaxTrip, OptTrip, ResTrip,
    TestRecl, MinRecl, MaxRecl, OptRecl, ResRecl,
    TestMPU, MinMPU, MaxMPU, OptMPU, ResMPU,
    Results
};
// The operation rows' fields are the first ones.
constexpr int ResultsRowFieldCount = 15;
constexpr int ResultsFieldCount = 21;

// One cell: a field and, for an operation row's field, its row (1..4); 0 for the others.
struct TResultsCell {
    TResultsField Field = TResultsField::Results;
    int Row = 0;
    friend auto operator<=>(const TResultsCell&, const TResultsCell&) = default;
};

// What the judging reads: the prepared test whole, the curve times derived from it, the
// operations allowed, and the results window's own texts as shown (rows 1..4 at index
// 1..4, slot 0 unused).
struct TResultsInput {
    TReclTestData Prepared;
    // Square roots of the ten trip times of each curve, after the form's UpdateTimes.
    double CurveSqrtTimes[CurveKindCount][10] = {};
    // Operations allowed in the test.
    int MaxOps = 4;
    // The results window.
    bool KeyboardInput = false;
    QString MainMinPickUp;  // the main window's minimum pick-up text
    QString TestMPU;
    QString TestCurr[5];
    QString TestTrip[5];
    QString TestRecl[5];
};

struct TResultsEffect {
    enum Kind {
        SetText,       // Cell's text := Text
        SetColor,      // Cell's background := Color
        SetFontColor,  // Cell's text colour := Color
        MsgDialog,     // warning message dialog with an OK button: Text
        MsgBox,        // message box with an OK button: Text, Caption
        Beep,          // the default beep
        ConvertError,  // the framework's conversion error: Text; the judging ends
        ShowReclData,  // the recloser data form is shown
        Analyzed,      // ResultsAnalyzed := True
        FocusAnalyze   // the focus goes to the Analyze button
    };
    Kind kind;
    TResultsCell Cell;
    QString Text;
    QString Caption;
    TColor Color = clBlack;
};

struct TResultsOutcome {
    std::vector<TResultsEffect> Effects;
    // The flags were cleared and gathered (the judging passed its first two checks).
    bool Started = false;
    QString ResultFlags;
    // The measured values read (all four rows are read before any is judged); false when
    // the judging ended before reading them, so the window keeps what it had.
    bool MeasRead = false;
    double MeasCurr[6] = {};
    double MeasTrip[6] = {};
    double MeasRecl[6] = {};
    bool MPURead = false;
    double MeasMPU = 0;
    int Beeps() const;
};

// The leading number of a text: trimmed, cut before its first blank; an empty
// text gives 0. Raises EConvertError when the rest does not convert.
double LeadingNumber(const QString& text);
// A trip current: the leading number, times 1000 when the character after the first
// blank of the trimmed text is "K" or "k" ("1.25 kA" is 1250 A).
double LeadingCurrent(const QString& text);

TResultsOutcome JudgeResults(const TResultsInput& in);

// The trip-time band at a current multiple on a curve given by the square roots of its
// ten trip times: the slow curves (Delay, GndSlow) widen it with the times at 0.9 and
// 1.1 times the multiple, the fast ones only below; a fast curve's optimum is its Max.
struct TTripBand {
    float Tnom = 0, Min = 0, Max = 0, Opt = 0;
};
TTripBand TripBand(const double* sqrtTimes, bool slowCurve, float mult, float tolMin, float tolMax);

// ---- The results record -------------------------------------------------------------------

// The field values of one row of KyrRes, in the table's order. A number that is not
// set stays empty in the row.
struct TResultsRecord {
    QString RECLID;
    QDateTime TESTDATE;
    QString TESTTIME;
    QString TECHID;
    QString CUSTID;
    QString RECLTYPE;
    QString COIL_CT;
    QString PHASE;
    QString OPSEQ;
    QString TESTRESULT;
    QString TESTTYPE;
    // CURR1..4, TIME1..4, MIN1..4, MAX1..4, OPT1..4 (index 1..4), RECL1..3 (index 1..3).
    bool CurrSet[5] = {}, TimeSet[5] = {}, MinSet[5] = {}, MaxSet[5] = {}, OptSet[5] = {}, ReclSet[4] = {};
    double CURR[5] = {}, TIME[5] = {}, MIN[5] = {}, MAX[5] = {}, OPT[5] = {}, RECL[4] = {};
    bool OpCounterSet = false;
    int OPCOUNTER = 0;
    QString COMMENTS;
};

// What the save reads: the prepared test whole, the last judging's values and the
// results window's texts as shown now.
struct TResultsSaveInput {
    TReclTestData Prepared;
    QString Results;
    bool IncludeInReport = true;
    double MeasCurr[6] = {}, MeasTrip[6] = {}, MeasRecl[6] = {};
    double MeasMPU = 0;
    QString MinMPU, MaxMPU, OptMPU;
    QString MinTrip[5], MaxTrip[5], OptTrip[5];
    QString OpCounter;
    QString Comments;
    QDateTime Now;
};

// The operation sequence: "1A-3B" for a phase test, "2(A)-2(C)" for a ground test.
QString OperationSequence(const TResultsSaveInput& in);
// Every field of the row, checked before anything is stored; raises EConvertError on
// the first text that does not convert.
TResultsRecord MakeResultsRecord(const TResultsSaveInput& in);
// The row as texts in the order of the table's fields (numbers with the decimal
// separator, the date in the short date format, an unset field empty). Raises an
// exception when the table lacks one of the record's fields.
QStringList ResultsRecordValues(const TResultsRecord& r, const QStringList& fieldNames);
