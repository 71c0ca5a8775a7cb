// The records' data hub. TKyrRecordsData is what the records' windows share, owned by
// the records (TKyrRecords) and handed to each window when it is made: the five tables'
// objects, the curve times the data form derives (the results window judges by them,
// the curve window draws them) and the report query the browser shows and the report
// window prints. IReclDataSource is what a window asks of the others: the tables, the
// recloser ID, what the data form has prepared for a test (TReclTestData, ReclTestData.h)
// and the shows.
// No window reaches another but through these; a test hands a fake.
#pragma once

#include "DbTables.h"
#include "KyrDataRules.h"
#include "KyrTables.h"
#include "ReclTestData.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TKyrRecordsData {
public:
    TKyrRecordsData() = default;
    TKyrRecordsData(const TKyrRecordsData&) = delete;
    TKyrRecordsData& operator=(const TKyrRecordsData&) = delete;

    // The five tables' objects (tblRes, qRes ...), made with the recloser data form (by
    // the records before it, or by the form when it is made alone) and freed after the
    // records' late windows.
    std::unique_ptr<TReclTables> Tables;

    // Square roots of the ten trip times (seconds) of each kind; written only by
    // TfmReclData::UpdateTimes.
    double CurveSqrtTimes[CurveKindCount][10] = {};
    // Square roots of the trip times at the ten multiples: [0] the fast curve, [1] the
    // slow curve of the pair shown. Written when the curve window is shown.
    double PlotSqrtTimes[2][10] = {};

    // The rows that go into the report, live, so the browser can change them; a row it
    // posts must carry its recloser ID. Made with the browser (by the records before it,
    // or by the browser when it is made alone) and freed after it; none while there is
    // no browser. The browser only shows it, the report window prints it.
    TQuery* qResReport = nullptr;
    void MakeReportQuery();
    void FreeReportQuery();

private:
    std::unique_ptr<TQuery> reportQuery_;
};

// A data set's rule before a post: the row must carry keyField. A row of the records'
// tables is found by its key alone; a new row without one, or a row whose key is
// cleared, would be stored where no list can pick it again, so the post is refused
// (EDatabaseError) and the row stays as the user left it. A row that lacked its key
// already (stored so by an earlier program) can still be changed.
std::function<void(TDataSet*)> RequireKey(const QString& keyField);

// The records' windows as one of them sees the others. TKyrRecords answers it from the
// windows it made; a window made without one is handed NoReclDataSource(), which leaves
// these undone, so a window never asks whether it has a hub.
class IReclDataSource {
public:
    virtual ~IReclDataSource() = default;
    // The tables' objects; none until the records' late windows are made.
    virtual TReclTables* ReclTables() const = 0;
    // The recloser ID the data form shows; empty without the form.
    virtual QString ReclID() const = 0;
    // What the data form has prepared (TReclTestData); all empty without the form.
    virtual TReclTestData PreparedTest() const = 0;
    // The data form derives CurveSqrtTimes again from its curve pages (it may throw
    // the conversion's exception).
    virtual void RefreshCurveTimes() = 0;
    // The browser's report SQL text, as its memo shows it; empty without the browser.
    virtual QStringList BrowserReportSQL() const = 0;
    // The data form shown where it is (the results window's request).
    virtual void ShowDataForm() = 0;
    // The browser and the report window, shown in front.
    virtual void ShowDatabase() = 0;
    virtual void ShowReport() = 0;
    // The curve window in front, drawing PlotTimes; nothing without the curve window.
    virtual void ShowCurves(const double (&PlotTimes)[2][10]) = 0;
};

// The hub of a window made alone: no tables, no recloser ID, nothing prepared (nothing
// shown or verified), no report SQL, no window shown, no curve times refreshed.
IReclDataSource& NoReclDataSource();
