#include "KyrRecords.h"

#include "KyrCurve.h"
#include "KyrData.h"
#include "KyrDatabase.h"
#include "KyrReport.h"
#include "KyrResults.h"

#include "DbLocks.h"
#include "Forms.h"

#include <QCoreApplication>
#include <QThread>
#include <utility>

namespace {
void ShowWindow(QWidget* w)
{
    if (!w)
        return;
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

TKyrRecords::TKyrRecords()
{
    // A lock file an office program left when it was killed would keep a table in use
    // for good: the user is asked whether that program is still open.
    SetOfficeLockQuestion([](const QString& text, const QString& caption) {
        // Boxes belong to the GUI thread; elsewhere the lock file is only waited for.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return true;
        return Application.MessageBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    });
}

TKyrRecords::~TKyrRecords() { SetOfficeLockQuestion(nullptr); }

void TKyrRecords::CreateReportWindow() { fmKyrReport = new TfmKyrReport(this, &data_); }

void TKyrRecords::FreeReportWindow() { delete std::exchange(fmKyrReport, nullptr); }

void TKyrRecords::CreateLateWindows(IKyrTestSet& TestSet)
{
    testSet_ = &TestSet;
    // The browser first, with the report query it shows, then the recloser data, results
    // and curve windows.
    data_.MakeReportQuery();
    fmKyrDatabase = new TfmKyrDatabase(this, &data_);
    data_.Tables = std::make_unique<TReclTables>();
    fmReclData = new TfmReclData(this, &data_, testSet_);
    fmKyrResults = new TfmKyrResults(this, &data_, testSet_);
    fmKyrCurve = new TfmKyrCurve(this, &data_);
    lateWindows_ = true;
}

void TKyrRecords::FreeLateWindows()
{
    // Last made first.
    lateWindows_ = false;
    delete std::exchange(fmKyrCurve, nullptr);
    delete std::exchange(fmKyrResults, nullptr);
    delete std::exchange(fmReclData, nullptr);
    delete std::exchange(fmKyrDatabase, nullptr);
    data_.FreeReportQuery();
    data_.Tables.reset();
    testSet_ = nullptr;
}

void TKyrRecords::ShowReclData() { ShowWindow(fmReclData); }

void TKyrRecords::ShowReport() { ShowWindow(fmKyrReport); }

void TKyrRecords::ShowDatabase() { ShowWindow(fmKyrDatabase); }

void TKyrRecords::RecreateResultsWindow()
{
    delete fmKyrResults;
    fmKyrResults = new TfmKyrResults(this, &data_, testSet_);
    fmKyrResults->show();
}

void TKyrRecords::HideResultsWindow()
{
    if (fmKyrResults && fmKyrResults->isVisible())
        fmKyrResults->hide();
}

void TKyrRecords::CheckTables()
{
    // The check runs on table objects of its own, made at the first check.
    if (!checkTables_)
        checkTables_ = std::make_unique<TReclTables>();
    // One question per lock file for the whole check, however often it meets the file.
    const TOfficeLockAnswers answers;
    checkTables_->CheckDatabase();
}

TReclTables* TKyrRecords::ReclTables() const { return lateWindows_ ? data_.Tables.get() : nullptr; }

QString TKyrRecords::ReclID() const { return fmReclData ? fmReclData->PreparedTest().ReclID : QString(); }

TReclTestData TKyrRecords::PreparedTest() const { return fmReclData ? fmReclData->PreparedTest() : TReclTestData(); }

void TKyrRecords::RefreshCurveTimes()
{
    if (fmReclData)
        fmReclData->UpdateTimes();
}

QStringList TKyrRecords::BrowserReportSQL() const
{
    return fmKyrDatabase ? TfmKyrDatabase::MemoLines(fmKyrDatabase->Memo2) : QStringList();
}

void TKyrRecords::ShowDataForm()
{
    if (fmReclData)
        fmReclData->show();
}

void TKyrRecords::ShowCurves(const double (&PlotTimes)[2][10])
{
    if (fmKyrCurve)
        fmKyrCurve->ShowPlot(PlotTimes);
}
