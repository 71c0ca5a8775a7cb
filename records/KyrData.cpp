/*
 * Runs the recloser data form: it binds the form's widgets, wires change handlers to the user's
 * own edits and picks, fills the ID, type and setting lists from the shared tables and queries,
 * and keeps the curve pages in step with a locked curve file. Picking a type, coil, CT or curve
 * builds a curve key; UpdateOrEnableEdit looks it up in CurveList and either fills that page's
 * edits, locked, or unlocks them for entry. SaveCurveClick checks every value, then replaces the
 * whole file. UpdateTimes turns the shown times into square roots in data_->CurveSqrtTimes, which
 * the curve view and the test read. FormActivate reloads everything only while KyrDataRefresh is
 * set, and LastReclIDEntered and loadedReclID_ carry the recloser ID between the focus, edit and
 * list handlers.
 */
#include "KyrData.h"

#include "ui_KyrData.h"

#include "Trace.h"
#include "Dialogs.h"
#include "Forms.h"
#include "InputBox.h"
#include "PaintBox.h"
#include "KyrGlobals.h"
#include "KyrSqlText.h"
#include "SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <iterator>

// The one data form the program reaches by name.
TfmReclData* fmReclData = nullptr;
// While true, the next activation reloads every list and page. FormActivate clears it before
// reloading, and the destructor sets it again so a new form loads afresh.
bool KyrDataRefresh = true;
// The recloser ID shown when the ID box last took the focus; it is put back when the user declines
// to add a typed ID as new.
QString LastReclIDEntered;

namespace {

// Resolved against the working folder at the moment the store is opened, not at start.
const QString kCurveFileName = QStringLiteral("Kestrovan.rcf");

// Locked edits and the read-only reclose time use the button colour; editable ones use the base
// colour.
QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }
QColor WindowColour() { return QApplication::palette().color(QPalette::Base); }

// The colour is set for all three groups, so a disabled edit keeps it instead of taking the
// style's disabled colour.
void SetBaseColour(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Base, c);
    w->setPalette(p);
}

// Program-set texts, lists and selections run no change handler.
void SetBoxText(QComboBox* box, const QString& text)
{
    // Blocked, so the edit text is set without any text or index signal reaching a handler.
    const QSignalBlocker block(box);
    box->setEditText(text);
}

// An index outside the list, -1 included, also empties the edit text, so the box shows neither a
// stale text nor a selection.
void SetBoxIndex(QComboBox* box, int index)
{
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
    if (index < 0 || index >= box->count())
        box->setEditText(QString());
}

// A new list; the text stays.
void SetBoxItems(QComboBox* box, const QStringList& items)
{
    // The text is saved first because clear() drops it; the index is set to -1 so that no item is
    // selected and the saved text is restored as plain text.
    const QSignalBlocker block(box);
    const QString text = box->currentText();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

// Empty for an index outside the list, so an empty list gives an empty text rather than an error.
QString Item(const QComboBox* box, int i) { return i >= 0 && i < box->count() ? box->itemText(i) : QString(); }

bool ListHolds(const QComboBox* box, const QString& text)
{
    return box->findText(text, Qt::MatchFixedString) >= 0;  // without regard to case
}

} // namespace

// ====================================================================== creation

TfmReclData::TfmReclData(IReclDataSource* Hub, TKyrRecordsData* Data, IKyrTestSet* TestSet, QWidget* parent)
    : QWidget(parent), ui(new Ui::TfmReclData), hub_(Hub ? *Hub : NoReclDataSource()),
      testSet_(TestSet ? *TestSet : NoKyrTestSet()), ownData_(Data ? nullptr : std::make_unique<TKyrRecordsData>()),
      data_(Data ? Data : ownData_.get())
{
    // Tables are made only when the shared data has none, so forms handed the same data work on
    // the same tables and queries.
    if (!data_->Tables)
        data_->Tables = std::make_unique<TReclTables>();
    // The form reaches the tables only through these member copies; the shared data keeps
    // ownership.
    TReclTables& t = *data_->Tables;
    tblTechs = t.tblTechs;
    dsTechs = t.dsTechs;
    qTechs = t.qTechs;
    tblReclosers = t.tblReclosers;
    dsReclosers = t.dsReclosers;
    qReclosers = t.qReclosers;
    tblTypes = t.tblTypes;
    dsTypes = t.dsTypes;
    qTypes = t.qTypes;
    tblCust = t.tblCust;
    dsCust = t.dsCust;
    qCust = t.qCust;
    tblRes = t.tblRes;
    dsResults = t.dsResults;
    qRes = t.qRes;

    // The form must be built before its widgets can be bound to the members below.
    ui->setupUi(this);
    setObjectName(QStringLiteral("fmReclData"));
    cbTechID = ui->cbTechID;
    cbReclID = ui->cbReclID;
    cbCustID = ui->cbCustID;
    cbReclType = ui->cbReclType;
    ebReclTime = ui->ebReclTime;
    btSaveSettings = ui->btSaveSettings;
    cbTestType = ui->cbTestType;
    cbPhase = ui->cbPhase;
    PageControl2 = ui->PageControl2;
    tsPhaseTrip = ui->tsPhaseTrip;
    tsGndTrip = ui->tsGndTrip;
    cbReclFastOps = ui->cbReclFastOps;
    cbReclDelayOps = ui->cbReclDelayOps;
    cbReclCoil = ui->cbReclCoil;
    cbReclDelayCurve = ui->cbReclDelayCurve;
    ebPhaseMPU = ui->ebPhaseMPU;
    cbReclGndCT = ui->cbReclGndCT;
    cbGndFastCurve = ui->cbGndFastCurve;
    cbGndFastOps = ui->cbGndFastOps;
    cbGndDelayOps = ui->cbGndDelayOps;
    cbGndSlowCurve = ui->cbGndSlowCurve;
    ebGndMPU = ui->ebGndMPU;
    PageControl1 = ui->PageControl1;
    tsFast = ui->tsFast;
    tsDelay = ui->tsDelay;
    tsGndFast = ui->tsGndFast;
    tsGndSlow = ui->tsGndSlow;
    lbFastCurve = ui->lbFastCurve;
    lbDelayCurve = ui->lbDelayCurve;
    lbGndFastCurve = ui->lbGndFastCurve;
    lbGndSlowCurve = ui->lbGndSlowCurve;
    btSaveFast = ui->btSaveFast;
    btSaveDelay = ui->btSaveDelay;
    btSaveGndFast = ui->btSaveGndFast;
    btSaveGndSlow = ui->btSaveGndSlow;
    btViewCurves = ui->btViewCurves;
    btRunTest = ui->btRunTest;
    // Each curve page's fourteen edits in record order, bound once from the form: an edit
    // renamed in the form fails the build, not a run.
    QLineEdit* const curves[CurveKindCount][CurveFieldCount] = {
        {ui->ebFastCurveMPU, ui->ebFastCurveRef, ui->ebFastCurve2x, ui->ebFastCurve2x5, ui->ebFastCurve3x,
         ui->ebFastCurve4x, ui->ebFastCurve5x, ui->ebFastCurve6x, ui->ebFastCurve7x, ui->ebFastCurve8x,
         ui->ebFastCurve10x, ui->ebFastCurve15x, ui->ebFastCurveTolMin, ui->ebFastCurveTolMax},
        {ui->ebDelayCurveMPU, ui->ebDelayCurveRef, ui->ebDelayCurve2x, ui->ebDelayCurve2x5, ui->ebDelayCurve3x,
         ui->ebDelayCurve4x, ui->ebDelayCurve5x, ui->ebDelayCurve6x, ui->ebDelayCurve7x, ui->ebDelayCurve8x,
         ui->ebDelayCurve10x, ui->ebDelayCurve15x, ui->ebDelayCurveTolMin, ui->ebDelayCurveTolMax},
        {ui->ebGndFastCurveMPU, ui->ebGndFastCurveRef, ui->ebGndFastCurve2x, ui->ebGndFastCurve2x5,
         ui->ebGndFastCurve3x, ui->ebGndFastCurve4x, ui->ebGndFastCurve5x, ui->ebGndFastCurve6x, ui->ebGndFastCurve7x,
         ui->ebGndFastCurve8x, ui->ebGndFastCurve10x, ui->ebGndFastCurve15x, ui->ebGndFastCurveTolMin,
         ui->ebGndFastCurveTolMax},
        {ui->ebGndSlowCurveMPU, ui->ebGndSlowCurveRef, ui->ebGndSlowCurve2x, ui->ebGndSlowCurve2x5,
         ui->ebGndSlowCurve3x, ui->ebGndSlowCurve4x, ui->ebGndSlowCurve5x, ui->ebGndSlowCurve6x, ui->ebGndSlowCurve7x,
         ui->ebGndSlowCurve8x, ui->ebGndSlowCurve10x, ui->ebGndSlowCurve15x, ui->ebGndSlowCurveTolMin,
         ui->ebGndSlowCurveTolMax}};
    // After this copy, CurveEdit(kind, field) reaches any edit by kind and field number, in the
    // order of the curve record's fields.
    for (int kind = 0; kind < CurveKindCount; ++kind)
        std::copy(std::begin(curves[kind]), std::end(curves[kind]), curveEdits_[kind]);

    // Texts at start that a list does not give by its first item.
    SetBoxIndex(cbTestType, cbTestType->findText(QStringLiteral("4X")));
    // An index of -1 leaves a box empty. The ID and type boxes start empty and are filled by the
    // first activation.
    SetBoxIndex(cbPhase, -1);
    SetBoxIndex(cbReclFastOps, 2);
    SetBoxIndex(cbReclDelayOps, 2);
    SetBoxIndex(cbReclCoil, 0);
    SetBoxIndex(cbReclDelayCurve, 0);
    SetBoxIndex(cbReclGndCT, -1);
    SetBoxText(cbReclGndCT, QStringLiteral("100:5 Ser"));  // a text the list does not hold
    SetBoxIndex(cbGndFastCurve, -1);
    SetBoxIndex(cbGndFastOps, 2);
    SetBoxIndex(cbGndDelayOps, 2);
    SetBoxIndex(cbGndSlowCurve, -1);
    SetBoxIndex(cbTechID, -1);
    SetBoxIndex(cbCustID, -1);
    SetBoxIndex(cbReclID, -1);
    SetBoxIndex(cbReclType, -1);
    // Every combo box of the form is included. A typed text is never added to a list or completed;
    // FMEditUserName decides whether a new ID is added.
    for (QComboBox* box : findChildren<QComboBox*>()) {
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        // An editable box that finishes editing (loses the focus, opens its list, takes
        // Enter) with a text that some item holds selects that item and reports it as
        // picked. After the program set a list or a text that is no pick of the user's:
        // it would run the box's change handler on a mere focus move. The user's own
        // picks (from the list, with the arrow keys or the wheel) still report.
        if (QLineEdit* edit = box->lineEdit())
            disconnect(edit, &QLineEdit::editingFinished, box, nullptr);
    }
    // Only the colour is set here; the reclose time is opened by a double-click, F2 or Return and
    // locked again by its first change.
    SetBaseColour(ebReclTime, ButtonFace());
    // These page changes run no show handler, because the change signals are not connected until
    // ConnectHandlers below.
    PageControl2->setCurrentWidget(tsPhaseTrip);
    PageControl1->setCurrentWidget(tsFast);
    // The curve pages' texts at start are written with a point: they show in the
    // system's format, as a stored curve does.
    for (int kind = 0; kind < CurveKindCount; ++kind)
        for (QLineEdit* e : curveEdits_[kind])
            e->setText(CurveValueShown(e->text()));

    // Connected only after the start state is set, so none of the settings above ran a handler.
    ConnectHandlers();
    Trace(QStringLiteral("fmReclData FormCreate"));
    // A failure here is reported but the form is still made; SaveCurveClick checks the store
    // before writing.
    OpenCurveStore();
}

TfmReclData::~TfmReclData()
{
    // Closing the curve file gives its lock back to other programs.
    CloseCurveStore();
    KyrDataRefresh = true;
    delete ui;
}

// activated fires only for a pick by the user and textEdited only for typing, so SetBoxText,
// SetBoxIndex and SetBoxItems never start these handlers.
void TfmReclData::ConnectHandlers()
{
    // A change handler runs on the user's typing or picking only.
    auto onUserChange = [this](QComboBox* box, void (TfmReclData::*handler)()) {
        connect(box, &QComboBox::activated, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
        connect(box->lineEdit(), &QLineEdit::textEdited, this,
                [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    onUserChange(cbReclType, &TfmReclData::cbReclTypeChange);
    onUserChange(cbReclCoil, &TfmReclData::cbReclCoilChange);
    onUserChange(cbReclGndCT, &TfmReclData::cbReclGndCTChange);
    onUserChange(cbReclDelayCurve, &TfmReclData::cbReclDelayCurveChange);
    onUserChange(cbGndFastCurve, &TfmReclData::cbGndFastCurveChange);
    onUserChange(cbGndSlowCurve, &TfmReclData::cbGndSlowCurveChange);
    onUserChange(cbTestType, &TfmReclData::cbTestTypeChange);
    // A phase change recomputes the current multiple as a test type change does.
    onUserChange(cbPhase, &TfmReclData::cbTestTypeChange);
    onUserChange(cbReclID, &TfmReclData::cbReclIDChange);
    onUserChange(cbCustID, &TfmReclData::cbCustIDChange);
    // The box that changed is passed to UpdateOps, which lets the operation rules know which count
    // the user set.
    for (QComboBox* box : {cbReclFastOps, cbReclDelayOps, cbGndFastOps, cbGndDelayOps}) {
        auto run = [this, box] { Guarded([&] { UpdateOps(box); }); };
        connect(box, &QComboBox::activated, this, run);
        connect(box->lineEdit(), &QLineEdit::textEdited, this, run);
    }
    // Every program change of PageControl2 is made with its signals blocked.
    connect(PageControl2, &QTabWidget::currentChanged, this, [this] { Guarded([&] { PageControl2Change(); }); });
    // A curve page made active, by the user or the program, runs its show handler.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        // Each page runs the handler that fills it, which also turns PageControl2 to the matching
        // trip tab.
        Guarded([&] {
            QWidget* page = PageControl1->currentWidget();
            if (page == tsFast)
                tsFastShow();
            else if (page == tsDelay)
                tsDelayShow();
            else if (page == tsGndFast)
                tsGndFastShow();
            else if (page == tsGndSlow)
                tsGndSlowShow();
        });
    });
    connect(btSaveSettings, &QPushButton::clicked, this, [this] { Guarded([&] { btSaveSettingsClick(); }); });
    connect(btRunTest, &QPushButton::clicked, this, [this] { Guarded([&] { btRunTestClick(); }); });
    connect(btViewCurves, &QPushButton::clicked, this, [this] { Guarded([&] { btViewCurvesClick(); }); });
    for (QPushButton* b : {btSaveFast, btSaveDelay, btSaveGndFast, btSaveGndSlow})
        connect(b, &QPushButton::clicked, this, [this, b] { Guarded([&] { SaveCurveClick(b); }); });
    // textChanged also fires on texts set by the program, so any change of the time, typed or set,
    // makes it read-only again.
    connect(ebReclTime, &QLineEdit::textChanged, this, [this] { Guarded([&] { ebReclTimeChange(); }); });

    // Enter, exit, Enter-key and double-click events come through the event filter.
    for (QComboBox* box : {cbTechID, cbCustID, cbReclID, cbReclType}) {
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }
    ebReclTime->installEventFilter(this);
    // A label double-click unlocks its curve page, and leaving the reference current refreshes the
    // time hints.
    for (int k = 0; k < CurveKindCount; ++k) {
        CurveLabel(k)->installEventFilter(this);
        CurveEdit(k, 1)->installEventFilter(this);
    }
}

// Activation is handled before the base class, each time the window becomes active.
bool TfmReclData::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        Guarded([&] { FormActivate(); });
    return QWidget::event(e);
}

void TfmReclData::closeEvent(QCloseEvent* e)
{
    // Closing only hides the form.
    e->accept();
    // The event is accepted first, so the window closes even when the handler raises.
    Guarded([&] { FormCloseEvent(); });
}

bool TfmReclData::eventFilter(QObject* watched, QEvent* e)
{
    // Focus leaving for a drop-down list or another window is no exit.
    auto realFocusChange = [](QEvent* ev) {
        // Only real focus moves count as leaving a box; a list pop-up or a switch of window keeps
        // the edit open.
        const auto r = static_cast<QFocusEvent*>(ev)->reason();
        return r != Qt::PopupFocusReason && r != Qt::ActiveWindowFocusReason;
    };
    // The event may come from one of the four boxes or from its line edit; box is null for any
    // other widget.
    QComboBox* box = nullptr;
    for (QComboBox* b : {cbTechID, cbCustID, cbReclID, cbReclType})
        if (watched == b || watched == b->lineEdit())
            box = b;
    if (box) {
        switch (e->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            // Enter has the same effect as leaving the box: the type box refreshes its list, and
            // an ID box may add its text as new.
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                // The key is swallowed and acts as leaving the box.
                Guarded([&] {
                    if (box == cbReclType)
                        UpdateReclTypes();
                    else
                        PostEditUserName(box);
                });
                // Swallowed, so the key does not also reach the box.
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            // Tested on the box itself so that an entry, whose focus events may reach both the box
            // and its line edit, is recorded once.
            if (watched == box && box == cbReclID && realFocusChange(e))
                Guarded([&] { cbReclIDEnter(); });
            break;
        case QEvent::FocusOut:
            // Again only the box's own focus loss counts, so the exit work runs once per exit.
            if (watched == box && realFocusChange(e)) {
                Guarded([&] {
                    if (box == cbReclType)
                        UpdateReclTypes();
                    else
                        PostEditUserName(box);
                });
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (box == cbReclType)
                Guarded([&] { cbReclTypeDblClick(); });
            break;
        default:
            break;
        }
        // The box still gets the event for its own handling.
        return QWidget::eventFilter(watched, e);
    }
    if (watched == ebReclTime) {
        if (e->type() == QEvent::MouseButtonDblClick) {
            Guarded([&] { ebReclTimeDblClick(); });
        } else if (e->type() == QEvent::KeyPress && ebReclTime->isReadOnly()) {
            // F2 and Return open the time for its one change as the double-click does,
            // so the analysis's reclose time can be given without a mouse.
            const int key = static_cast<QKeyEvent*>(e)->key();
            // The keys open the time only while it is read-only; once opened they reach the edit
            // as usual.
            if (key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter) {
                Guarded([&] { ebReclTimeDblClick(); });
                return true;
            }
        } else if (e->type() == QEvent::FocusOut && realFocusChange(e)) {
            // Leaving the time locks it again, whether it was changed or not.
            Guarded([&] { ebReclTimeExit(); });
        }
        return QWidget::eventFilter(watched, e);
    }
    // Double-clicking a page's label unlocks that page even when a stored curve was shown. Leaving
    // the reference current re-runs EnableEdit so that the time hints follow the new value.
    for (int k = 0; k < CurveKindCount; ++k) {
        if (watched == CurveLabel(k) && e->type() == QEvent::MouseButtonDblClick) {
            Guarded([&] { EnableEdit(k); });
            return true;
        }
        if (watched == CurveEdit(k, 1) && e->type() == QEvent::FocusOut && realFocusChange(e))
            Guarded([&] { EnableEdit(k); });
    }
    return QWidget::eventFilter(watched, e);
}

// ====================================================================== lookup helpers

QWidget* TfmReclData::CurvePage(int kind) const
{
    // Takes kinds 0 to 3 in the order Fast, Delay, GndFast, GndSlow, the same order as the edit
    // table; other kinds are not checked.
    QWidget* pages[] = {tsFast, tsDelay, tsGndFast, tsGndSlow};
    return pages[kind];
}

QLabel* TfmReclData::CurveLabel(int kind) const
{
    QLabel* labels[] = {lbFastCurve, lbDelayCurve, lbGndFastCurve, lbGndSlowCurve};
    return labels[kind];
}

QPushButton* TfmReclData::SaveButton(int kind) const
{
    QPushButton* buttons[] = {btSaveFast, btSaveDelay, btSaveGndFast, btSaveGndSlow};
    return buttons[kind];
}

QComboBox* TfmReclData::CurveCombo(int kind) const
{
    // The fast curve has no box; callers use the curve name "A" for kind 0 instead of calling
    // this.
    QComboBox* boxes[] = {nullptr, cbReclDelayCurve, cbGndFastCurve, cbGndSlowCurve};
    return boxes[kind];
}

// A locked edit is disabled as well as recoloured, so the user cannot type into a stored curve
// until it is unlocked.
void TfmReclData::SetLocked(QLineEdit* e, bool locked)
{
    SetBaseColour(e, locked ? ButtonFace() : WindowColour());
    e->setEnabled(!locked);
}

void TfmReclData::SetPage1(QWidget* page)
{
    // The page's show handler runs through the page control's change signal.
    PageControl1->setCurrentWidget(page);
}


// ====================================================================== curve data store

bool TfmReclData::OpenCurveStore()
{
    // Cleared first, so a store that fails to open leaves no curves from an earlier opening.
    CurveList.clear();
    curvePath_ = QDir::current().absoluteFilePath(kCurveFileName);
    // Writing is denied to others while the form exists.
    QString reason;
    // On failure the form works without a store: every lookup misses and every page stays open for
    // entry.
    if (!curveFile_.Open(curvePath_, reason)) {
        Application.ShowException(QStringLiteral("Cannot open file \"%1\". %2").arg(curvePath_, reason));
        return false;
    }
    // An empty file leaves the list empty. A non-empty one is sorted as SaveCurveClick keeps the
    // file sorted.
    const QStringList lines = curveFile_.ReadLines();
    if (!lines.isEmpty()) {
        CurveList = lines;
        SortCurveList(CurveList);
    }
    return true;
}

void TfmReclData::CloseCurveStore()
{
    curveFile_.Close();
    CurveList.clear();
}

// Gives the line's index in CurveList, or a negative value when the key has no record.
int TfmReclData::FindRecord(const QString& key)
{
    Trace(QStringLiteral("fmReclData.FindRecord( ") + key + QStringLiteral(")"));
    return FindCurveLine(CurveList, key);
}

// Phase kinds 0 and 1 key on the coil and ground kinds 2 and 3 on the ground CT. A found record
// fills the page locked; a missing one opens it for entry. CurveVerified holds the outcome of the
// last call only, and btRunTestClick reads it.
void TfmReclData::UpdateOrEnableEdit(int kind)
{
    Trace(QStringLiteral("fmReclData.UpdateOrEnableEdit"));
    const QString coil = kind < 2 ? cbReclCoil->currentText() : cbReclGndCT->currentText();
    const QString curve = kind == Fast ? QStringLiteral("A") : CurveCombo(kind)->currentText();
    CurveKey = MakeCurveKey(cbReclType->currentText(), coil, curve);
    const int i = FindRecord(CurveKey);
    if (i < 0) {
        CurveVerified = false;
        EnableEdit(kind);
    } else {
        CurveVerified = true;
        // A short line must not leave the previous record's values behind.
        CurveRecordBuffer = QString(CurveRecordLength, QLatin1Char(' '));
        // The whole stored line is copied into the blank buffer; UpdateValues then reads
        // seven-character fields after the key.
        StrToField(CurveList.at(i), CurveRecordBuffer, 0, CurveRecordLength - 1);
        UpdateValues(kind);
    }
}

// Fills every edit of one page from CurveRecordBuffer, locks them, and disables saving until the
// page is unlocked.
void TfmReclData::UpdateValues(int kind)
{
    Trace(QStringLiteral("fmReclData.UpdateValues"));
    SaveButton(kind)->setEnabled(false);
    CurveLabel(kind)->setText(kind == Fast ? QStringLiteral("A") : CurveCombo(kind)->currentText());
    for (int i = 0; i < CurveFieldCount; ++i) {
        QLineEdit* e = CurveEdit(kind, i);
        // Field i starts at CurveKeyLength + 7 * i, so for example field 2 starts 14 characters
        // after the key.
        const QString value = CurveValueShown(CurveRecordBuffer.mid(CurveKeyLength + 7 * i, 7));
        // Fields 12 and 13, the tolerances, are shown as whole numbers, for example 2.5 as "  3"
        // because halves round away from zero. A tolerance text that is no number raises here, and
        // the page's remaining fields are not filled.
        if (i >= 12)
            e->setText(Format("%3.0f", StrToFloatEitherSeparator(value)));
        else
            e->setText(value);
        SetLocked(e, true);
    }
    // All four kinds' square-root times are recomputed, not only this page's.
    UpdateTimes();
}

// Opens every field of one page for entry and enables its save button; CurveRecordBuffer is left
// untouched.
void TfmReclData::EnableEdit(int kind)
{
    Trace(QStringLiteral("fmReclData.EnableEdit"));
    SaveButton(kind)->setEnabled(true);
    CurveLabel(kind)->setText(kind == Fast ? QStringLiteral("A") : CurveCombo(kind)->currentText());
    // Every field is unlocked; the time hints follow the reference current when it is a
    // number and stay as they were otherwise.
    double ref = 0;
    const bool refOk = TryStrToFloatEitherSeparator(CurveEdit(kind, 1)->text(), ref);
    for (int i = 0; i < CurveFieldCount; ++i) {
        QLineEdit* e = CurveEdit(kind, i);
        SetLocked(e, false);
        // Fields 2 to 11 hold the times at the ten multiples: a reference of 100 and a multiple of
        // 2 give the hint "Time for 200.00 amps".
        if (i >= 2 && i <= 11 && refOk)
            e->setToolTip(Format("Time for %6.2f amps", ref * CurveMultiples[i - 2]));
    }
}

// The file is replaced as a whole through the locked handle; it is never written in place.
bool TfmReclData::WriteCurveFile(const QStringList& lines) { return curveFile_.Save(lines); }

// Saves the page whose button sent the click. The key is built from the type, the coil or ground
// CT, and the curve; the user confirms an overwrite; every field is checked; then the whole file
// is written. The list in memory changes only after the write succeeds.
void TfmReclData::SaveCurveClick(QObject* sender)
{
    Trace(QStringLiteral("fmReclData.SaveCurveClick"));
    if (cbReclType->currentText().isEmpty()) {
        MessageDlg(QStringLiteral("Must select recloser type"), mtWarning, Btn(mbOK));
        return;
    }
    if (cbReclCoil->currentText().isEmpty()) {
        MessageDlg(QStringLiteral("Must select recloser coil size"), mtWarning, Btn(mbOK));
        return;
    }
    if (!CurveStoreOpen()) {
        MessageDlg(QStringLiteral("The curve file ") + kCurveFileName +
                       QStringLiteral(" could not be opened; the curve is not saved"),
                   mtError, Btn(mbOK));
        return;
    }
    // The buffer starts blank with an all-underscore key, so key positions that no field covers
    // are underscores.
    CurveRecordBuffer = QString(CurveRecordLength, QLatin1Char(' '));
    for (int i = 0; i < CurveKeyLength; ++i)
        CurveRecordBuffer[i] = QLatin1Char('_');
    StrToField(cbReclType->currentText(), CurveRecordBuffer, 0, 4);
    int kind = -1;
    if (sender == btSaveFast) {
        StrToField(cbReclCoil->currentText(), CurveRecordBuffer, 5, 6);
        StrToField(QStringLiteral("A"), CurveRecordBuffer, 12, 2);
        kind = Fast;
    } else if (sender == btSaveDelay) {
        StrToField(cbReclCoil->currentText(), CurveRecordBuffer, 5, 6);
        StrToField(cbReclDelayCurve->currentText(), CurveRecordBuffer, 12, 2);
        kind = Delay;
    } else if (sender == btSaveGndFast) {
        StrToField(cbReclGndCT->currentText(), CurveRecordBuffer, 5, 6);
        StrToField(cbGndFastCurve->currentText(), CurveRecordBuffer, 12, 2);
        kind = GndFast;
    } else if (sender == btSaveGndSlow) {
        StrToField(cbReclGndCT->currentText(), CurveRecordBuffer, 5, 6);
        StrToField(cbGndSlowCurve->currentText(), CurveRecordBuffer, 12, 2);
        kind = GndSlow;
    } else {
        return;
    }
    // Sorted before the lookup, the same way the file is kept.
    SortCurveList(CurveList);
    const int i = FindRecord(CurveRecordBuffer.left(CurveKeyLength));
    // The overwrite question comes before the values are checked, so a refusal after it still
    // leaves the file unchanged.
    if (i >= 0 && MessageDlg(QStringLiteral("Previous Data Found. Overwrite?"), mtWarning, mbOKCancel) != mrOk)
        return;
    // Every value is checked before anything is stored: a text that is no number raises
    // the conversion error; a value the file cannot hold is refused.
    QString record = CurveRecordBuffer;
    for (int j = 0; j < CurveFieldCount; ++j) {
        QLineEdit* e = CurveEdit(kind, j);
        // Each value is narrowed to float precision before it is checked and written, so what is
        // stored is what a float holds. A text that is no number raises the conversion error and
        // ends the save.
        const double v = static_cast<float>(StrToFloatEitherSeparator(e->text()));
        QString problem;
        if (!std::isfinite(v))
            problem = QStringLiteral("is not a finite number");
        else if (j <= 11 && v < 0)
            problem = QStringLiteral("is negative");
        // An empty text means the value cannot be written in the field's seven characters.
        const QString text = CurveValueText(v);
        if (problem.isEmpty() && text.isEmpty())
            problem = QStringLiteral("does not fit the curve file's seven characters");
        if (!problem.isEmpty()) {
            // For example a negative time gives the field's name, the typed text and "is negative:
            // the curve is not saved".
            MessageDlg(QStringLiteral("%1 %2 %3: the curve is not saved")
                           .arg(QLatin1String(CurveFieldNames[j]), e->text().trimmed(), problem),
                       mtWarning, Btn(mbOK));
            return;
        }
        // Written into a copy first, so a refusal on a later field leaves CurveRecordBuffer with
        // the key only.
        StrToField(text, record, CurveKeyLength + 7 * j, 6);
    }
    CurveRecordBuffer = record;
    // The times are refreshed from the checked edits before the file is written.
    UpdateTimes();
    // The new line replaces the record found or is appended, and the list is sorted again before
    // it is written.
    QStringList lines = CurveList;
    if (i >= 0)
        lines[i] = CurveRecordBuffer;
    else
        lines << CurveRecordBuffer;
    SortCurveList(lines);
    if (!WriteCurveFile(lines)) {
        MessageDlg(QStringLiteral("Error writing file: ") + kCurveFileName, mtError, Btn(mbOK));
        return;
    }
    // The list in memory takes the new lines only once they are on disk, so it always matches the
    // file.
    CurveList = lines;
    CurveVerified = true;
    // The saved page is shown locked again, in the stored format.
    UpdateValues(kind);
}

// For each kind, the ten time fields (2 to 11) are stored as square roots, for example 0.25 s as
// 0.5. A text that is no number raises the conversion error, and a negative time raises before the
// root is taken; either way the entries already done keep their new values.
void TfmReclData::UpdateTimes()
{
    Trace(QStringLiteral("fmReclData.UpdateTimes"));
    for (int kind = 0; kind < CurveKindCount; ++kind) {
        for (int m = 0; m < 10; ++m) {
            const double t = StrToFloatEitherSeparator(CurveEdit(kind, m + 2)->text());
            if (t < 0)
                throw Exception(QStringLiteral("Invalid floating point operation"));
            data_->CurveSqrtTimes[kind][m] = std::sqrt(t);
        }
    }
}

// ====================================================================== operation rules

void TfmReclData::UpdateOps(QObject* sender)
{
    // An empty count box is set to "0" first so that StrToInt has a number; any other text that is
    // no number raises the conversion error.
    Trace(QStringLiteral("fmReclData.UpdateOps"));
    QComboBox* boxes[] = {cbReclFastOps, cbReclDelayOps, cbGndFastOps, cbGndDelayOps};
    int counts[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (boxes[i]->currentText().isEmpty())
            SetBoxText(boxes[i], QStringLiteral("0"));
        counts[i] = StrToInt(boxes[i]->currentText());
    }
    // Any sender other than the four boxes, such as the form itself, runs the rules with no box
    // counted as changed.
    TOpsSender s = osNone;
    if (sender == cbReclFastOps)
        s = osFast;
    else if (sender == cbReclDelayOps)
        s = osDelay;
    else if (sender == cbGndFastOps)
        s = osGndFast;
    else if (sender == cbGndDelayOps)
        s = osGndDelay;
    // The rules may change any of the four counts; the form keeps what they return, and the launch
    // and the prepared test read those values.
    const TOpCounts c = ApplyOpsRules(counts[0], counts[1], counts[2], counts[3], s);
    FastOps = c.FastOps;
    DelayOps = c.DelayOps;
    GndFastOps = c.GndFastOps;
    GndDelayOps = c.GndDelayOps;
    TotalOps = c.TotalOps;
    // Each count is shown by selecting the item at its index, with no handler run; a count beyond
    // the list leaves the box empty.
    SetBoxIndex(cbReclFastOps, FastOps);
    SetBoxIndex(cbReclDelayOps, DelayOps);
    SetBoxIndex(cbGndFastOps, GndFastOps);
    SetBoxIndex(cbGndDelayOps, GndDelayOps);
}

void TfmReclData::AdjustCurrMultiple()
{
    Trace(QStringLiteral("fmReclData.AdjustCurrMultiple"));
    // Taken from the test type's text every time, so it follows the box, not the last pick.
    CurrMultiple = CurrMultipleOf(cbTestType->currentText());
}

void TfmReclData::UpdateMPUcurr()
{
    Trace(QStringLiteral("fmReclData.UpdateMPUcurr"));
    // The phase pickup comes from the fast page while fast operations are not "0", else from the
    // delay page; the ground pickup is chosen the same way.
    const QLineEdit* phase = CurveEdit(cbReclFastOps->currentText() != QLatin1String("0") ? Fast : Delay, 0);
    const QLineEdit* gnd = CurveEdit(cbGndFastOps->currentText() != QLatin1String("0") ? GndFast : GndSlow, 0);
    ebPhaseMPU->setText(phase->text());
    ebGndMPU->setText(gnd->text());
}

// ====================================================================== activation

void TfmReclData::FormActivate()
{
    Trace(QStringLiteral("fmReclData FormActivate"));
    // The link is paused at every activation, even when nothing is reloaded.
    testSet_.PauseLink();
    if (!KyrDataRefresh) {
        Trace(QStringLiteral("KyrDataRefresh = FALSE"));
        return;
    }
    // Cleared first: the boxes below may bring activations of their own.
    KyrDataRefresh = false;
    // IDs first, then the type list and the type's own lists, so the curve lookups below find the
    // coil, CT and curve texts of the shown type.
    UpdateIDs(cbCustID);
    UpdateIDs(cbTechID);
    UpdateIDs(cbReclID);
    UpdateReclTypes();
    UpdateReclTypeData();
    UpdateOrEnableEdit(2);
    UpdateOrEnableEdit(1);
    UpdateOrEnableEdit(0);
    UpdateOps(cbReclFastOps);
    AdjustCurrMultiple();
    // The last result sets the technician and recloser and loads that recloser's row, its customer
    // included.
    UpdateLastTest();
    ebGndMPU->clear();
    ebPhaseMPU->clear();
    UpdateMPUcurr();
    // Listed again, because the loaded row may have changed the customer whose reclosers the list
    // holds.
    UpdateIDs(cbReclID);
    SelectShownReclID();
}

void TfmReclData::FormCloseEvent()
{
    // Only hidden; the form and its lock on the curve file stay until it is destroyed.
    hide();
    testSet_.ResumeLink();
}

// ====================================================================== selections

void TfmReclData::cbReclTypeChange()
{
    Trace(QStringLiteral("fmReclData.cbReclTypeChange"));
    // The type's lists are refilled first, so all four curve lookups use the new type's coil, CT
    // and curves.
    UpdateReclTypeData();
    UpdateOrEnableEdit(3);
    UpdateOrEnableEdit(2);
    UpdateOrEnableEdit(1);
    UpdateOrEnableEdit(0);
    UpdateMPUcurr();
    // Turning to the fast page runs its show handler only when that page was not already current.
    SetPage1(tsFast);
}

void TfmReclData::cbReclCoilChange()
{
    Trace(QStringLiteral("fmReclData.cbReclCoilChange"));
    UpdateOrEnableEdit(0);
    UpdateOrEnableEdit(1);
    UpdateMPUcurr();
    SetPage1(tsFast);
}

void TfmReclData::cbReclGndCTChange()
{
    Trace(QStringLiteral("fmReclData.cbReclGndCTChange"));
    UpdateOrEnableEdit(2);
    UpdateOrEnableEdit(3);
    UpdateMPUcurr();
    SetPage1(tsGndFast);
}

void TfmReclData::cbReclDelayCurveChange()
{
    Trace(QStringLiteral("fmReclData.cbReclDelayCurveChange"));
    // Delay curve "A" is the fast curve, so the fast page is shown and looked up instead of the
    // delay page.
    if (cbReclDelayCurve->currentText() != QLatin1String("A")) {
        lbDelayCurve->setText(cbReclDelayCurve->currentText());
        SetPage1(tsDelay);
        UpdateOrEnableEdit(1);
    } else {
        SetPage1(tsFast);
        UpdateOrEnableEdit(0);
    }
    UpdateMPUcurr();
}

void TfmReclData::cbGndFastCurveChange()
{
    Trace(QStringLiteral("fmReclData.cbGndFastCurveChange"));
    SetPage1(tsGndFast);
    UpdateOrEnableEdit(2);
    // The ground fast and slow curves are kept at the same index; the other box is set without
    // running its handler.
    if (cbGndSlowCurve->currentIndex() != cbGndFastCurve->currentIndex())
        SetBoxIndex(cbGndSlowCurve, cbGndFastCurve->currentIndex());
    UpdateMPUcurr();
}

void TfmReclData::cbGndSlowCurveChange()
{
    Trace(QStringLiteral("fmReclData.cbGndSlowCurveChange"));
    SetPage1(tsGndSlow);
    UpdateOrEnableEdit(3);
    if (cbGndFastCurve->currentIndex() != cbGndSlowCurve->currentIndex())
        SetBoxIndex(cbGndFastCurve, cbGndSlowCurve->currentIndex());
    UpdateMPUcurr();
}

void TfmReclData::PageControl2Change()
{
    UpdateMPUcurr();
    // A tab change by the user shows the first curve page of that trip: the phase tab gives the
    // fast page, the ground tab the ground fast page.
    SetPage1(PageControl2->currentWidget() == tsPhaseTrip ? tsFast : tsGndFast);
}

namespace {
// Signals are blocked so that a page handler setting the trip tab does not run PageControl2Change,
// which would turn PageControl1 again.
void SetPage2(QTabWidget* pc, QWidget* page)
{
    const QSignalBlocker block(pc);
    pc->setCurrentWidget(page);
}
} // namespace

void TfmReclData::tsFastShow()
{
    SetPage2(PageControl2, tsPhaseTrip);
    lbFastCurve->setText(QStringLiteral("A"));
    UpdateOrEnableEdit(0);
}

void TfmReclData::tsDelayShow()
{
    SetPage2(PageControl2, tsPhaseTrip);
    lbDelayCurve->setText(cbReclDelayCurve->currentText());
    UpdateOrEnableEdit(1);
}

void TfmReclData::tsGndFastShow()
{
    SetPage2(PageControl2, tsGndTrip);
    lbGndFastCurve->setText(cbGndFastCurve->currentText());
    UpdateOrEnableEdit(2);
}

void TfmReclData::tsGndSlowShow()
{
    SetPage2(PageControl2, tsGndTrip);
    lbGndSlowCurve->setText(cbGndSlowCurve->currentText());
    UpdateOrEnableEdit(3);
}

void TfmReclData::cbTestTypeChange() { AdjustCurrMultiple(); }

// ====================================================================== reclose time

void TfmReclData::ebReclTimeDblClick()
{
    // Opens the time for editing; its first change makes it read-only again through
    // ebReclTimeChange.
    ebReclTime->setReadOnly(false);
    SetBaseColour(ebReclTime, WindowColour());
}

void TfmReclData::ebReclTimeChange()
{
    ebReclTime->setReadOnly(true);
    SetBaseColour(ebReclTime, ButtonFace());
}

void TfmReclData::ebReclTimeExit() { ebReclTimeChange(); }

// ====================================================================== IDs

void TfmReclData::cbReclIDEnter() { LastReclIDEntered = cbReclID->currentText(); }

// The call is queued on the form, so it runs only while the form exists.
void TfmReclData::PostEditUserName(QComboBox* box)
{
    // Handled after the exit and the focus change have completed.
    QMetaObject::invokeMethod(
        this, [this, box] { Guarded([&] { FMEditUserName(box); }); }, Qt::QueuedConnection);
}

// The shown settings in the recloser table's column order: btSaveSettingsClick writes them to
// fields by position and FMEditUserName inserts them as a new row.
QStringList TfmReclData::ReclRowValues() const
{
    return {cbReclID->currentText(),       cbCustID->currentText(),      cbReclType->currentText(),
            cbReclCoil->currentText(),     cbReclFastOps->currentText(), cbReclDelayOps->currentText(),
            cbReclDelayCurve->currentText(), cbReclGndCT->currentText(), cbGndFastOps->currentText(),
            cbGndFastCurve->currentText(), cbGndDelayOps->currentText(), cbGndSlowCurve->currentText()};
}

// A text the list already holds, in any case, adds nothing. A new customer or technician ID needs
// a full name, and an empty name or a cancel adds nothing. A recloser ID already in the table
// loads that recloser instead of adding one.
void TfmReclData::FMEditUserName(QComboBox* box)
{
    Trace(QStringLiteral("fmReclData.FMEditUserName"));
    const QString text = box->currentText();
    if (ListHolds(box, text))
        return;
    TTable* table = nullptr;
    QString fullName;
    if (box == cbCustID || box == cbTechID) {
        // A row without a key could never be picked again: an empty ID is ignored.
        if (text.isEmpty())
            return;
        if (box == cbCustID) {
            fullName = InputBox(QStringLiteral("Customer Name"), QStringLiteral("Enter Full Name"), QString());
            table = tblCust;
        } else {
            fullName = InputBox(QStringLiteral("Technician Name"), QStringLiteral("Enter Full Name"), QString());
            table = tblTechs;
        }
        if (fullName.isEmpty())
            return;
    } else if (box == cbReclID) {
        if (text.isEmpty())
            return;
        // An ID of another customer is not new: load that recloser instead.
        tblReclosers->Open();
        // Searched in the whole recloser table, not only the shown customer's list, so an ID
        // already given to another customer is found.
        const bool known = tblReclosers->Locate(QStringLiteral("RECLID"), text, loCaseInsensitive);
        if (known) {
            LoadReclRow(tblReclosers);
            tblReclosers->Close();
            UpdateIDs(cbReclID);
            SelectShownReclID();
            UpdateMPUcurr();
            return;
        }
        tblReclosers->Close();
        if (MessageBoxEx(QStringLiteral("Enter new Recloser ID: ") + text + QStringLiteral("?"),
                         QStringLiteral("New Recloser ID"), MB_OKCANCEL) != IDOK) {
            // Declining puts back the ID shown when the box took the focus, with no handler run.
            SetBoxText(cbReclID, LastReclIDEntered);
            return;
        }
        table = tblReclosers;
    } else {
        return;
    }
    table->Open();
    // A recloser row takes all the shown settings; a customer or technician row takes its ID and
    // the full name.
    if (box->objectName() == QLatin1String("cbReclID"))
        table->InsertRecord(ReclRowValues());
    else
        table->InsertRecord({text, fullName});
    table->Close();
    {
        // The new ID is added and shown without running the box's handlers, then the list is
        // refilled from its query.
        const QSignalBlocker block(box);
        box->addItem(text);
        box->setEditText(text);
    }
    UpdateIDs(box);
}

// Fills one ID box from its query. For the recloser box, the query first lists the shown
// customer's reclosers ordered by ID, or keeps its last SQL when no customer is shown, and the
// shown ID's row is loaded.
void TfmReclData::UpdateIDs(QComboBox* box)
{
    Trace(QStringLiteral("fmReclData.UpdateIDs"));
    TQuery* source = nullptr;
    QString field;
    try {
        if (box == cbCustID) {
            source = qCust;
            field = QStringLiteral("CUSTID");
        } else if (box == cbTechID) {
            source = qTechs;
            field = QStringLiteral("TECHID");
        } else if (box == cbReclID) {
            source = qReclosers;
            field = QStringLiteral("RECLID");
            const QString cust = cbCustID->currentText();
            if (!cust.isEmpty()) {
                qReclosers->Close();
                qReclosers->SQL = QStringList{QStringLiteral("SELECT * FROM KYRRECL"),
                                              QStringLiteral("WHERE CUSTID=") + SqlQuoted(cust),
                                              QStringLiteral("ORDER BY RECLID")};
            }
            // The row is loaded while the query is closed, before the list is refilled.
            UpdateReclIDData();
        } else {
            return;
        }
    } catch (...) {
        // An exception while the source is chosen or the row is loaded leaves the box's list as it
        // was.
        return;
    }
    source->Open();
    QStringList items;
    source->First();
    while (!source->Eof()) {
        items << source->FieldByName(field)->AsString();
        source->Next();
    }
    // The list is replaced and the box keeps its text, which need not be among the new items.
    SetBoxItems(box, items);
    source->Close();
}

void TfmReclData::LoadReclRow(TDataSet* ds)
{
    auto text = [ds](const char* f) { return ds->FieldByName(QLatin1String(f))->AsString(); };
    // The type is set and its lists are loaded before the coil and curve texts, so those texts are
    // set on the new type's lists.
    SetBoxText(cbReclType, text("TYPE"));
    UpdateReclTypeData();
    SetBoxText(cbReclCoil, text("COIL"));
    UpdateMPUcurr();
    SetBoxText(cbReclFastOps, text("FASTOPS"));
    SetBoxText(cbReclDelayOps, text("DELAYOPS"));
    SetBoxText(cbReclDelayCurve, text("CURVE"));
    SetBoxText(cbReclGndCT, text("GNDCT"));
    SetBoxText(cbGndFastOps, text("GNDOPS_F"));
    SetBoxText(cbGndFastCurve, text("GNDCURV_F"));
    SetBoxText(cbGndDelayOps, text("GNDOPS_S"));
    SetBoxText(cbGndSlowCurve, text("GNDCURV_S"));
    SetBoxText(cbCustID, text("CUSTID"));
    // Remembered so SelectShownReclID can select the loaded recloser in a refilled list.
    loadedReclID_ = text("RECLID");
    SetBoxText(cbReclID, loadedReclID_);
    // The counts that the test launch and the analysis read are those the boxes now
    // show: the operation rules run on the loaded texts, no box counted as changed.
    UpdateOps(this);
}

// Loads the row of the shown ID when the query finds it, case ignored, and then looks up the
// ground fast, delay and fast curves whether it was found or not.
void TfmReclData::UpdateReclIDData()
{
    Trace(QStringLiteral("fmReclData.UpdateReclIDData"));
    qReclosers->Open();
    if (qReclosers->Locate(QStringLiteral("RECLID"), cbReclID->currentText(), loCaseInsensitive)) {
        const QString shown = cbReclID->currentText();
        LoadReclRow(qReclosers);
        // The box keeps the text as typed or picked.
        SetBoxText(cbReclID, shown);
    }
    qReclosers->Close();
    UpdateOrEnableEdit(2);
    UpdateOrEnableEdit(1);
    UpdateOrEnableEdit(0);
}

// For example a loaded "R12" listed third is selected without a reload; an ID that is not listed
// gives way to the first item, which is loaded. An empty list leaves everything as it is.
void TfmReclData::SelectShownReclID()
{
    // The shown ID and the shown settings agree: the loaded recloser when it is listed,
    // else the first listed one, loaded.
    const int i = loadedReclID_.isEmpty() ? -1 : cbReclID->findText(loadedReclID_, Qt::MatchFixedString);
    if (i >= 0) {
        SetBoxIndex(cbReclID, i);
        return;
    }
    if (cbReclID->count() == 0)
        return;
    SetBoxIndex(cbReclID, 0);
    UpdateReclIDData();
    UpdateMPUcurr();
}

void TfmReclData::cbReclIDChange()
{
    Trace(QStringLiteral("fmReclData.cbReclIDChange"));
    // Only a listed ID loads a recloser, so typing part of an ID loads nothing.
    if (ListHolds(cbReclID, cbReclID->currentText())) {
        UpdateReclIDData();
        UpdateMPUcurr();
    }
}

void TfmReclData::cbCustIDChange()
{
    // A new customer changes the recloser list, so the shown recloser is chosen again from it.
    UpdateIDs(cbReclID);
    SelectShownReclID();
}

void TfmReclData::UpdateLastTest()
{
    Trace(QStringLiteral("fmReclData.UpdateLastTest"));
    // Only the last results row is read. A technician or recloser that is missing from it is
    // marked "?" in the row and the box keeps its text.
    tblRes->Open();
    if (!tblRes->IsEmpty()) {
        tblRes->Last();
        auto take = [this](const QString& name, QComboBox* box) {
            TField* f = tblRes->FieldByName(name);
            if (f->IsNull() || f->AsString().isEmpty()) {
                tblRes->Edit();
                f->SetAsString(QStringLiteral("?"));
                tblRes->Refresh();
            } else {
                SetBoxText(box, f->AsString());
            }
        };
        take(QStringLiteral("TECHID"), cbTechID);
        take(QStringLiteral("RECLID"), cbReclID);
    }
    // The shown recloser's row is loaded whether or not the results held one.
    UpdateReclIDData();
    tblRes->Close();
}

// ====================================================================== types

void TfmReclData::UpdateReclTypes()
{
    Trace(QStringLiteral("fmReclData.UpdateReclTypes"));
    qTypes->Open();
    QStringList items;
    qTypes->First();
    while (!qTypes->Eof()) {
        items << qTypes->FieldByName(QStringLiteral("TYPE"))->AsString();
        qTypes->Next();
    }
    SetBoxItems(cbReclType, items);
    qTypes->Close();
    // An empty type takes the first listed type; with an empty list it stays empty.
    if (cbReclType->currentText().isEmpty())
        SetBoxText(cbReclType, Item(cbReclType, 0));
}

void TfmReclData::cbReclTypeDblClick()
{
    // The fixed type list replaces the table's types; the typed text stays.
    SetBoxItems(cbReclType, CommaTextToList(QLatin1String(FixedTypeList)));
}

// Each list is refilled only when the type gives one: coil and CT lists select their first item,
// the curve lists their second. The reclose time, the phase list and the ground pages follow the
// type as well.
void TfmReclData::UpdateReclTypeData()
{
    Trace(QStringLiteral("fmReclData.UpdateReclTypeData"));
    qTypes->Open();
    if (qTypes->Locate(QStringLiteral("TYPE"), cbReclType->currentText(), loCaseInsensitive)) {
        auto text = [this](const char* f) { return qTypes->FieldByName(QLatin1String(f))->AsString(); };
        auto fill = [](QComboBox* box, const QString& commaText, int item) {
            SetBoxItems(box, CommaTextToList(commaText));
            SetBoxText(box, Item(box, item));
        };
        if (!text("TRIPCOILS").isEmpty())
            fill(cbReclCoil, text("TRIPCOILS"), 0);
        UpdateMPUcurr();
        if (!text("GNDCTS").isEmpty())
            fill(cbReclGndCT, text("GNDCTS"), 0);
        if (!text("TRIPCURVES").isEmpty())
            fill(cbReclDelayCurve, text("TRIPCURVES"), 1);
        if (!text("GCURVES_F").isEmpty())
            fill(cbGndFastCurve, text("GCURVES_F"), 1);
        if (!text("GCURVES_S").isEmpty())
            fill(cbGndSlowCurve, text("GCURVES_S"), 1);
        TField* recl = qTypes->FieldByName(QStringLiteral("RECLTIME"));
        if (!recl->IsNull() && !recl->AsString().trimmed().isEmpty()) {
            {
                const QSignalBlocker block(ebReclTime);
                // For example a stored "1.5" shows as "1.50" with DecimalSeparator. StrToFloat
                // takes DecimalSeparator only, so a stored text with the other separator raises
                // here.
                ebReclTime->setText(Format("%4.2f", StrToFloat(recl->AsString())));
            }
            ebReclTimeChange();  // read-only again
        }
        const QString phases = text("PHASES");
        if (!phases.isEmpty()) {
            // A three-phase type offers phases A, B, C and the ground trip; any other phase count
            // offers the single phase only.
            if (phases == QLatin1String("3")) {
                PhaseCount = 3;
                SetBoxItems(cbPhase, CommaTextToList(QStringLiteral("\"A\",\"B\",\"C\",\"G(Gnd Trip)\"")));
            } else {
                PhaseCount = 1;
                SetBoxItems(cbPhase, QStringList{QStringLiteral("A(Single)")});
            }
        }
        // The first phase is selected whenever the type was found, even when the type gives no
        // phases.
        SetBoxIndex(cbPhase, 0);
    }
    qTypes->Close();
    // The ground tab and pages follow the type's text, even when the type was not found in the
    // query.
    const bool ground = TypeHasGroundPages(cbReclType->currentText());
    PageControl2->setTabVisible(PageControl2->indexOf(tsGndTrip), ground);
    PageControl1->setTabVisible(PageControl1->indexOf(tsGndFast), ground);
    PageControl1->setTabVisible(PageControl1->indexOf(tsGndSlow), ground);
}

// ====================================================================== settings

void TfmReclData::btSaveSettingsClick()
{
    // Only an existing recloser row is updated; its first fields are overwritten by position with
    // ReclRowValues. An ID not in the table is reported and nothing is written.
    Trace(QStringLiteral("fmReclData.btSaveSettingsClick"));
    const QString id = cbReclID->currentText();
    if (MessageBoxEx(QStringLiteral("Save settings for Recloser ID: ") + id + QStringLiteral("?"),
                     QStringLiteral("Saving Recloser Settings"), MB_OKCANCEL) != IDOK)
        return;
    tblReclosers->Open();
    if (tblReclosers->Locate(QStringLiteral("RECLID"), id, loCaseInsensitive)) {
        const QStringList values = ReclRowValues();
        tblReclosers->Edit();
        // Bounded by both counts, so a table with fewer columns takes only its first ones.
        for (int i = 0; i < values.size() && i < tblReclosers->FieldCount(); ++i)
            tblReclosers->Fields(i)->SetAsString(values.at(i));
        tblReclosers->Post();
        tblReclosers->Close();
    } else {
        tblReclosers->Close();
        MessageBoxEx(QStringLiteral("Recloser ID: ") + id +
                         QStringLiteral(" is not in the recloser table; the settings are not saved"),
                     QStringLiteral("Saving Recloser Settings"), MB_OK);
    }
}

// ====================================================================== test launch

void TfmReclData::btRunTestClick()
{
    Trace(QStringLiteral("fmReclData.btRunTestClick"));
    // An unverified curve needs a second yes, and the test itself needs one more.
    if (!CurveVerified &&
        MessageBoxEx(QStringLiteral("Curve data not verified. Run anyway?"), QStringLiteral("Curve Data"),
                     MB_YESNO) != IDYES)
        return;
    if (MessageBoxEx(QStringLiteral("Run ") + cbTestType->currentText() + QStringLiteral(" Test on Phase ") +
                         cbPhase->currentText() + QStringLiteral("?"),
                     QStringLiteral("Run Test"), MB_YESNO) != IDYES)
        return;
    // The pickup, the multiple and the counts are refreshed from the boxes just before they are
    // read, so the launch uses what is shown.
    UpdateMPUcurr();
    AdjustCurrMultiple();
    // The operation rules run with no box counted as changed.
    UpdateOps(this);
    const TTestLaunch t = DeriveTestLaunch(ebPhaseMPU->text(), CurrMultiple, cbTestType->currentText(),
                                           cbPhase->currentText(), TotalOps, PhaseCount);
    testSet_.LaunchTest(t);
}

void TfmReclData::btViewCurvesClick()
{
    Trace(QStringLiteral("fmReclData.btViewCurvesClick"));
    // The ground tab chooses the ground curves; row 0 takes the fast curve and row 1 the slow or
    // delay one, each as the square roots UpdateTimes stored.
    const bool ground = PageControl2->currentWidget() != tsPhaseTrip;
    double plot[2][10];
    for (int m = 0; m < 10; ++m) {
        plot[0][m] = data_->CurveSqrtTimes[ground ? GndFast : Fast][m];
        plot[1][m] = data_->CurveSqrtTimes[ground ? GndSlow : Delay][m];
    }
    hub_.ShowCurves(plot);
}

// A snapshot of the shown texts, unconverted, and of the derived counts; the tolerances are each
// kind's last two fields.
TReclTestData TfmReclData::PreparedTest() const
{
    TReclTestData d;
    d.Shown = isVisible();
    d.ReclID = cbReclID->currentText();
    d.TechID = cbTechID->currentText();
    d.CustID = cbCustID->currentText();
    d.ReclType = cbReclType->currentText();
    d.ReclCoil = cbReclCoil->currentText();
    d.ReclGndCT = cbReclGndCT->currentText();
    d.Phase = cbPhase->currentText();
    d.TestType = cbTestType->currentText();
    d.FastOpsText = cbReclFastOps->currentText();
    d.DelayOpsText = cbReclDelayOps->currentText();
    d.DelayCurve = cbReclDelayCurve->currentText();
    d.GndFastOpsText = cbGndFastOps->currentText();
    d.GndFastCurve = cbGndFastCurve->currentText();
    d.GndDelayOpsText = cbGndDelayOps->currentText();
    d.GndSlowCurve = cbGndSlowCurve->currentText();
    d.PhaseMPU = ebPhaseMPU->text();
    d.GndMPU = ebGndMPU->text();
    d.ReclTime = ebReclTime->text();
    for (int k = 0; k < CurveKindCount; ++k) {
        d.CurveRef[k] = CurveEdit(k, 1)->text();
        d.CurveTolMin[k] = CurveEdit(k, CurveFieldCount - 2)->text();
        d.CurveTolMax[k] = CurveEdit(k, CurveFieldCount - 1)->text();
    }
    d.CurrMultiple = CurrMultiple;
    d.FastOps = FastOps;
    d.GndFastOps = GndFastOps;
    d.TotalOps = TotalOps;
    d.CurveVerified = CurveVerified;
    return d;
}
