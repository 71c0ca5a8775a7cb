// What the recloser data form has prepared for a test, as one plain record: the data
// form fills it (TfmReclData::PreparedTest), the records' hub hands it on
// (IReclDataSource::PreparedTest), and the results' judging and save take it whole
// (ResultsJudge.h). Qt Core only, so the judging and its tests need no window.
#pragma once

#include "KyrDataRules.h"

#include <QString>

// Texts as the form shows them; the curve texts per kind (TCurveKind: 0 Fast, 1 Delay,
// 2 GndFast, 3 GndSlow). Without the form every text is empty and nothing is shown or
// verified.
struct TReclTestData {
    bool Shown = false;  // the data form is visible
    QString ReclID;
    QString TechID;
    QString CustID;
    QString ReclType;
    QString ReclCoil;
    QString ReclGndCT;
    QString Phase;
    QString TestType;
    // The operation counts and curves as the boxes show them.
    QString FastOpsText;
    QString DelayOpsText;
    QString DelayCurve;
    QString GndFastOpsText;
    QString GndFastCurve;
    QString GndDelayOpsText;
    QString GndSlowCurve;
    // The minimum pick-up currents and the reclose time.
    QString PhaseMPU;
    QString GndMPU;
    QString ReclTime;
    // Each curve's reference current and tolerances.
    QString CurveRef[CurveKindCount];
    QString CurveTolMin[CurveKindCount];
    QString CurveTolMax[CurveKindCount];
    // The form's derived values.
    int CurrMultiple = 0;
    int FastOps = 0;
    int GndFastOps = 0;
    int TotalOps = 0;
    bool CurveVerified = false;

    // A ground test: the phase text begins with "G".
    bool Ground() const { return Phase.startsWith(QLatin1Char('G')); }
};
