#include "KyrResults.h"

#include "ui_KyrResults.h"

#include "Forms.h"
#include "Graphics.h"
#include "KyrGlobals.h"
#include "KyrTables.h"
#include "Sound.h"
#include "SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

// ---- The window ---------------------------------------------------------------------------

bool ResultsAnalyzed = false;
TfmKyrResults* fmKyrResults = nullptr;

namespace {
// The window's outer size is the client area plus a dialog frame (for its size only: it
// is placed by its real frame).
constexpr int FrameWidth = 16, FrameHeight = 36;
constexpr int OuterHeight = 525, MinOuterWidth = 500;

void SetEditColors(QLineEdit* e, const QColor* base, const QColor* text)
{
    QPalette p = e->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (base)
            p.setColor(g, QPalette::Base, *base);
        if (text)
            p.setColor(g, QPalette::Text, *text);
    }
    e->setPalette(p);
}

} // namespace

TfmKyrResults::TfmKyrResults(IReclDataSource* Hub, TKyrRecordsData* Data, IKyrTestSet* TestSet, QWidget* parent)
    : QWidget(parent, Qt::Window), ui(new Ui::TfmKyrResults), hub_(Hub ? *Hub : NoReclDataSource()),
      testSet_(TestSet ? *TestSet : NoKyrTestSet()), ownData_(Data ? nullptr : std::make_unique<TKyrRecordsData>()),
      data_(Data ? Data : ownData_.get())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("fmKyrResults"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    setFixedHeight(OuterHeight - FrameHeight);
    setMinimumWidth(MinOuterWidth - FrameWidth);

    ebTestMPU = ui->ebTestMPU;
    ebMinMPU = ui->ebMinMPU;
    ebMaxMPU = ui->ebMaxMPU;
    ebOptMPU = ui->ebOptMPU;
    ebResMPU = ui->ebResMPU;
    ebResults = ui->ebResults;
    ebOpCounter = ui->ebOpCounter;
    ebComments = ui->ebComments;
    btClose = ui->btClose;
    sbKeyboardInput = ui->sbKeyboardInput;
    btAnalyze = ui->btAnalyze;
    btSaveResults = ui->btSaveResults;
    btViewResults = ui->btViewResults;
    btReport = ui->btReport;

    // Every cell the judging names, bound once from the form: a cell renamed in the form
    // fails the build, not a run.
    QLineEdit* const rows[4][ResultsRowFieldCount] = {
        {ui->ebTestCurr1, ui->ebMinCurr1, ui->ebMaxCurr1, ui->ebOptCurr1, ui->ebResCurr1, ui->ebTestTrip1,
         ui->ebMinTrip1, ui->ebMaxTrip1, ui->ebOptTrip1, ui->ebResTrip1, ui->ebTestRecl1, ui->ebMinRecl1,
         ui->ebMaxRecl1, ui->ebOptRecl1, ui->ebResRecl1},
        {ui->ebTestCurr2, ui->ebMinCurr2, ui->ebMaxCurr2, ui->ebOptCurr2, ui->ebResCurr2, ui->ebTestTrip2,
         ui->ebMinTrip2, ui->ebMaxTrip2, ui->ebOptTrip2, ui->ebResTrip2, ui->ebTestRecl2, ui->ebMinRecl2,
         ui->ebMaxRecl2, ui->ebOptRecl2, ui->ebResRecl2},
        {ui->ebTestCurr3, ui->ebMinCurr3, ui->ebMaxCurr3, ui->ebOptCurr3, ui->ebResCurr3, ui->ebTestTrip3,
         ui->ebMinTrip3, ui->ebMaxTrip3, ui->ebOptTrip3, ui->ebResTrip3, ui->ebTestRecl3, ui->ebMinRecl3,
         ui->ebMaxRecl3, ui->ebOptRecl3, ui->ebResRecl3},
        {ui->ebTestCurr4, ui->ebMinCurr4, ui->ebMaxCurr4, ui->ebOptCurr4, ui->ebResCurr4, ui->ebTestTrip4,
         ui->ebMinTrip4, ui->ebMaxTrip4, ui->ebOptTrip4, ui->ebResTrip4, ui->ebTestRecl4, ui->ebMinRecl4,
         ui->ebMaxRecl4, ui->ebOptRecl4, ui->ebResRecl4}};
    for (int n = 1; n <= 4; ++n)
        std::copy(std::begin(rows[n - 1]), std::end(rows[n - 1]), ResultEdits[n]);
    QLineEdit* const others[] = {ebTestMPU, ebMinMPU, ebMaxMPU, ebOptMPU, ebResMPU, ebResults};
    static_assert(sizeof(others) == sizeof(otherEdits_));
    std::copy(std::begin(others), std::end(others), otherEdits_);

    // Test values bold; limits disabled on the button face; results on gray.
    const QColor face = ColorToQColor(clBtnFace);
    const QColor gray = ColorToQColor(clGray);
    auto style = [&](QLineEdit* e, char kind) {
        e->setReadOnly(true);
        if (kind == 'T') {
            QFont bold = e->font();
            bold.setBold(true);
            e->setFont(bold);
        } else if (kind == 'R') {
            SetEditColors(e, &gray, nullptr);
        } else {
            e->setEnabled(false);
            SetEditColors(e, &face, nullptr);
        }
    };
    // Each quantity's five columns: Test, Min, Max, Opt, Res.
    for (int n = 1; n <= 4; ++n)
        for (int field = 0; field < ResultsRowFieldCount; ++field)
            style(ResultEdits[n][field], "TLLLR"[field % 5]);
    style(ebTestMPU, 'T');
    style(ebMinMPU, 'L');
    style(ebMaxMPU, 'L');
    style(ebOptMPU, 'L');
    style(ebResMPU, 'R');

    auto click = [this](QPushButton* b, void (TfmKyrResults::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    click(btClose, &TfmKyrResults::btCloseClick);
    click(sbKeyboardInput, &TfmKyrResults::sbKeyboardInputClick);
    click(btAnalyze, &TfmKyrResults::btAnalyzeClick);
    click(btSaveResults, &TfmKyrResults::btSaveResultsClick);
    click(btViewResults, &TfmKyrResults::btViewResultsClick);
    click(btReport, &TfmKyrResults::btReportClick);
}

TfmKyrResults::~TfmKyrResults()
{
    if (fmKyrResults == this)
        fmKyrResults = nullptr;
    delete ui;
}

QLineEdit* TfmKyrResults::CellEdit(TResultsCell cell) const
{
    const int field = static_cast<int>(cell.Field);
    if (field < ResultsRowFieldCount)
        return cell.Row >= 1 && cell.Row <= 4 ? ResultEdits[cell.Row][field] : nullptr;
    return field < ResultsFieldCount ? otherEdits_[field - ResultsRowFieldCount] : nullptr;
}

void TfmKyrResults::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous())
        Guarded([this] { FormShow(); });
}

bool TfmKyrResults::event(QEvent* e)
{
    const bool r = QWidget::event(e);
    if (e->type() == QEvent::WindowDeactivate) {
        const QWidget* now = QApplication::activeWindow();
        lostToModal_ = now && now != this && now->isModal();
    } else if (e->type() == QEvent::WindowActivate) {
        // The activation a closing message box hands back is no new visit: running the
        // activation again would show a failed analysis's box again, for ever.
        const bool fromModal = std::exchange(lostToModal_, false);
        if (!fromModal)
            Guarded([this] { FormActivate(); });
    }
    return r;
}

void TfmKyrResults::closeEvent(QCloseEvent* e)
{
    // At the program's end the window goes as the others do, without its question: a
    // save refused there would keep an ended program running.
    if (Application.Terminated) {
        e->accept();
        return;
    }
    // A save that fails inside the close query keeps the window open with its results.
    bool canClose = false;
    Guarded([this, &canClose] { canClose = FormCloseQuery(); });
    if (!canClose) {
        e->ignore();
        return;
    }
    Guarded([this] { FormClose(); });
    e->accept();
}

// The window's right edge goes by its frame as the window manager draws it.
void TfmKyrResults::PlaceFromRight(int margin)
{
    PlaceFrame(this, [margin](const QRect& frame, const QRect& screen) {
        return QPoint(screen.left() + LeftFor(screen.width(), frame.width(), margin), frame.top());
    });
}

void TfmKyrResults::FormShow() { PlaceFromRight(0); }

void TfmKyrResults::FormActivate()
{
    // The boxes of an analysis hand the activation back to this window while the
    // analysis is still running.
    if (analyzing_)
        return;
    PlaceFromRight(2);
    if (!sbKeyboardInput->isChecked()) {
        for (int n = 1; n <= 4; ++n) {
            // A row the test set has no texts for is reported and left as it was.
            const std::optional<TLastTestTexts> last = testSet_.LastTest(n);
            if (!last) {
                Application.MessageBox(QStringLiteral("Component not found"), QStringLiteral("Error"), MB_OK);
                continue;
            }
            const std::pair<TResultsField, QString> copies[3] = {{TResultsField::TestCurr, last->TripCurr},
                                                                 {TResultsField::TestTrip, last->TripTime},
                                                                 {TResultsField::TestRecl, last->RecloseTime}};
            for (const auto& [field, text] : copies) {
                QLineEdit* e = CellEdit({field, n});
                e->setText(text);
                e->setCursorPosition(0);
            }
        }
    }
    // A new window analyses at its first activation even when the flag is still set
    // from a window that was hidden or freed without closing: it has no limits yet.
    const bool first = !activated_;
    activated_ = true;
    // An analysis that stopped for want of the test's data is not run again by the next
    // visit: the data form it opens and its box give the activation back, and the box
    // would come back for ever. Analyze (or the window made again) asks again.
    if (first || (!ResultsAnalyzed && !stoppedAtBox_))
        AnalyzeResults();
}

TResultsInput TfmKyrResults::GatherInput()
{
    TResultsInput in;
    in.Prepared = hub_.PreparedTest();
    const TReclTestData& rd = in.Prepared;
    if (rd.Shown && rd.CurveVerified && rd.TestType != QLatin1String("MPU"))
        hub_.RefreshCurveTimes();
    for (int k = 0; k < CurveKindCount; ++k)
        for (int i = 0; i < 10; ++i)
            in.CurveSqrtTimes[k][i] = data_->CurveSqrtTimes[k][i];
    in.MaxOps = MaxOps;
    in.KeyboardInput = sbKeyboardInput->isChecked();
    in.MainMinPickUp = testSet_.MinPickUpText();
    in.TestMPU = ebTestMPU->text();
    for (int n = 1; n <= 4; ++n) {
        in.TestCurr[n] = CellEdit({TResultsField::TestCurr, n})->text();
        in.TestTrip[n] = CellEdit({TResultsField::TestTrip, n})->text();
        in.TestRecl[n] = CellEdit({TResultsField::TestRecl, n})->text();
    }
    return in;
}

void TfmKyrResults::AnalyzeResults()
{
    analyzing_ = true;
    try {
        const TResultsOutcome o = JudgeResults(GatherInput());
        if (o.Started)
            ResultFlags = o.ResultFlags;
        if (o.MeasRead) {
            for (int n = 1; n <= 5; ++n) {
                MeasCurr[n] = o.MeasCurr[n];
                MeasTrip[n] = o.MeasTrip[n];
                MeasRecl[n] = o.MeasRecl[n];
            }
        }
        if (o.MPURead)
            MeasMPU = o.MeasMPU;
        stoppedAtBox_ = std::none_of(o.Effects.begin(), o.Effects.end(),
                                     [](const TResultsEffect& e) { return e.kind == TResultsEffect::Analyzed; });
        Apply(o);
    } catch (...) {
        analyzing_ = false;
        throw;
    }
    analyzing_ = false;
}

void TfmKyrResults::Apply(const TResultsOutcome& o)
{
    for (const TResultsEffect& e : o.Effects) {
        switch (e.kind) {
        case TResultsEffect::SetText:
        case TResultsEffect::SetColor:
        case TResultsEffect::SetFontColor: {
            QLineEdit* ed = CellEdit(e.Cell);
            if (!ed)
                break;
            if (e.kind == TResultsEffect::SetText) {
                ed->setText(e.Text);
                ed->setCursorPosition(0);
            } else {
                const QColor c = ColorToQColor(e.Color);
                if (e.kind == TResultsEffect::SetColor)
                    SetEditColors(ed, &c, nullptr);
                else
                    SetEditColors(ed, nullptr, &c);
            }
            break;
        }
        case TResultsEffect::MsgDialog:
            MessageDlg(e.Text, mtWarning, Btn(mbOK));
            break;
        case TResultsEffect::MsgBox:
            Application.MessageBox(e.Text, e.Caption, MB_OK);
            break;
        case TResultsEffect::Beep:
            MessageBeep(0);
            break;
        case TResultsEffect::ConvertError:
            Application.ShowException(e.Text);
            break;
        case TResultsEffect::ShowReclData:
            hub_.ShowDataForm();
            break;
        case TResultsEffect::Analyzed:
            ResultsAnalyzed = true;
            break;
        case TResultsEffect::FocusAnalyze:
            btAnalyze->setFocus();
            break;
        }
    }
}

void TfmKyrResults::sbKeyboardInputClick() { SetKeyboardInput(sbKeyboardInput->isChecked()); }

void TfmKyrResults::SetKeyboardInput(bool down)
{
    for (int n = 1; n <= 4; ++n)
        for (TResultsField field : {TResultsField::TestCurr, TResultsField::TestTrip, TResultsField::TestRecl})
            CellEdit({field, n})->setReadOnly(!down);
    ebTestMPU->setReadOnly(!down);
    ebResults->setReadOnly(!down);
}

void TfmKyrResults::btAnalyzeClick()
{
    ResultsAnalyzed = false;
    AnalyzeResults();
}

void TfmKyrResults::btSaveResultsClick()
{
    // The save waits with the windows alive: a second click meanwhile must not store
    // the row twice.
    if (saving_)
        return;
    saving_ = true;
    btSaveResults->setEnabled(false);
    try {
        SaveResults();
    } catch (...) {
        saving_ = false;
        btSaveResults->setEnabled(true);
        throw;
    }
    saving_ = false;
    btSaveResults->setEnabled(true);
}

void TfmKyrResults::SaveResults()
{
    TReclTables* tables = hub_.ReclTables();
    TTable* table = tables ? tables->tblRes : nullptr;
    const QString fileName = (table ? table->TableName : QStringLiteral("KyrRes")) + QStringLiteral(".dbf");
    if (!table || !FileExists(fileName)) {
        Application.MessageBox(QStringLiteral("Results file ") + fileName + QStringLiteral(" not found"),
                               QStringLiteral("Error"), MB_OK);
        return;
    }
    TResultsSaveInput in;
    in.IncludeInReport =
        Application.MessageBox(QStringLiteral("Include these results in report?"), QStringLiteral("Report"), MB_YESNO) !=
        IDNO;
    testSet_.ShowWaitWindow(1000, QStringLiteral("Saving Results file: ") + fileName);

    // The texts as the windows show them now, every field checked before anything is
    // stored: a text that does not convert leaves the table as it was.
    in.Prepared = hub_.PreparedTest();
    in.Results = ebResults->text();
    for (int n = 1; n <= 5; ++n) {
        in.MeasCurr[n] = MeasCurr[n];
        in.MeasTrip[n] = MeasTrip[n];
        in.MeasRecl[n] = MeasRecl[n];
    }
    in.MeasMPU = MeasMPU;
    in.MinMPU = ebMinMPU->text();
    in.MaxMPU = ebMaxMPU->text();
    in.OptMPU = ebOptMPU->text();
    for (int n = 1; n <= 4; ++n) {
        in.MinTrip[n] = CellEdit({TResultsField::MinTrip, n})->text();
        in.MaxTrip[n] = CellEdit({TResultsField::MaxTrip, n})->text();
        in.OptTrip[n] = CellEdit({TResultsField::OptTrip, n})->text();
    }
    in.OpCounter = ebOpCounter->text();
    in.Comments = ebComments->text();
    in.Now = QDateTime::currentDateTime();
    const TResultsRecord r = MakeResultsRecord(in);

    table->Open();
    try {
        table->InsertRecord(ResultsRecordValues(r, table->FieldNames()));
    } catch (...) {
        table->Close();
        throw;
    }
    table->Close();
    testSet_.SetDataSaved(true);
}

void TfmKyrResults::btViewResultsClick() { hub_.ShowDatabase(); }

void TfmKyrResults::btReportClick() { hub_.ShowReport(); }

void TfmKyrResults::btCloseClick() { close(); }

bool TfmKyrResults::FormCloseQuery()
{
    if (!testSet_.DataSaved()) {
        if (Application.MessageBox(QStringLiteral("Save Data?"), QStringLiteral("Results Form Close"), MB_YESNO) == IDYES)
            btSaveResultsClick();
    }
    ResultsAnalyzed = false;
    return true;
}

void TfmKyrResults::FormClose()
{
    {
        const QSignalBlocker block(sbKeyboardInput);
        sbKeyboardInput->setChecked(false);
    }
    testSet_.RestoreMainWindow();
}

