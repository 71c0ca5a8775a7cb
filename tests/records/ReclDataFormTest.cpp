// The recloser data form offscreen: its controls at start, the user-only change
// handlers, the operation rules through the boxes, the reclose time edit and Run Test.
#include "KyrData.h"

#include "Dialogs.h"
#include "KyrTestSet.h"
#include "Setup.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Collects the box's item texts in index order, so a test can compare the whole list in one check.
// An empty box gives an empty list.
QStringList Items(const QComboBox* b)
{
    QStringList out;
    for (int i = 0; i < b->count(); ++i)
        out << b->itemText(i);
    return out;
}

// The user picks an item from a box's list.
void Pick(QComboBox* b, const QString& text)
{
    // findText needs an exact match. If the text is missing, the assertion ends only this helper,
    // and the failure message shows the wanted text.
    const int i = b->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    b->setCurrentIndex(i);
    // setCurrentIndex alone does not emit activated, because Qt sends that signal only for user
    // interaction. Emitting it here makes the form's user-only handlers run as if the item had
    // been clicked.
    emit b->activated(i);
}

// The user replaces a box's text by typing.
void Type(QComboBox* b, const QString& text)
{
    // Selecting all first makes the keys replace the text instead of adding to it. keyClicks sends
    // one key event per character, so handlers that watch the edit text run after each character,
    // not just once at the end.
    b->lineEdit()->selectAll();
    QTest::keyClicks(b->lineEdit(), text);
}

// Each test runs inside its own TempCurrentDir; Run Test builds its setup file path from dir.file.
class ReclDataFormTest : public ::testing::Test {
protected:
    TempCurrentDir dir;
};

} // namespace

TEST_F(ReclDataFormTest, ControlsAtStart)
{
    TfmReclData f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Recloser Data"));
    EXPECT_GE(f.width(), 460);
    EXPECT_GE(f.height(), 560);
    EXPECT_EQ(f.cbTestType->currentText(), QStringLiteral("4X"));
    // The test-type list starts with MPU, followed by the current multiples in rising order.
    EXPECT_EQ(Items(f.cbTestType), (QStringList{"MPU", "2X", "3X", "4X", "5X", "6X", "8X", "10X"}));
    EXPECT_EQ(f.cbPhase->currentText(), QString());
    EXPECT_EQ(Items(f.cbPhase), (QStringList{"A (or Single)", "B", "C", "G (Gnd Trip)"}));
    EXPECT_EQ(f.cbReclFastOps->currentText(), QStringLiteral("2"));
    EXPECT_EQ(f.cbGndDelayOps->currentText(), QStringLiteral("2"));
    EXPECT_EQ(f.cbReclCoil->currentText(), QStringLiteral("5"));
    EXPECT_EQ(f.cbReclCoil->count(), 19);
    EXPECT_EQ(f.cbReclDelayCurve->currentText(), QStringLiteral("B"));
    EXPECT_EQ(f.cbReclGndCT->count(), 21);
    EXPECT_EQ(f.cbReclGndCT->itemText(0), QStringLiteral("None  Ser"));
    EXPECT_EQ(f.cbReclGndCT->itemText(20), QStringLiteral("600:5 Par"));
    EXPECT_EQ(f.cbReclGndCT->currentText(), QStringLiteral("100:5 Ser"));
    EXPECT_EQ(f.cbGndFastCurve->currentText(), QString());
    EXPECT_EQ(f.cbGndSlowCurve->currentText(), QString());
    EXPECT_EQ(f.cbTechID->toolTip(), QStringLiteral("Select Tech ID or enter new"));
    EXPECT_EQ(f.cbReclID->toolTip(), QStringLiteral("Select ID or enter new"));
    EXPECT_EQ(f.ebReclTime->toolTip(), QStringLiteral("Double Click or F2 to edit"));
    EXPECT_TRUE(f.ebReclTime->isReadOnly());
    // While the reclose time is locked, it is painted with the button colour. Once opened for a
    // change, it shows the normal base colour.
    EXPECT_EQ(f.ebReclTime->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
    EXPECT_TRUE(f.ebPhaseMPU->isReadOnly());
    EXPECT_TRUE(f.ebGndMPU->isReadOnly());
    EXPECT_EQ(f.PageControl1->toolTip(), QStringLiteral("Curve Data"));
    EXPECT_EQ(f.PageControl1->tabText(0), QStringLiteral("Phase Fast Curve"));
    EXPECT_EQ(f.PageControl1->tabText(3), QStringLiteral("Gnd Slow Curve"));
    EXPECT_EQ(f.PageControl2->tabText(1), QStringLiteral("Gnd Trip"));
    EXPECT_EQ(f.tsFast->toolTip(), QStringLiteral("Phase Fast Trip Curve Data"));
    EXPECT_EQ(f.lbGndSlowCurve->text(), QStringLiteral("1"));
    EXPECT_EQ(f.lbDelayCurve->toolTip(), QStringLiteral("Double Click to edit existing data"));
    // Every curve field is the form's edit of its kind and field, with the start texts.
    const char* const kinds[CurveKindCount] = {"Fast", "Delay", "GndFast", "GndSlow"};
    // Each of the CurveKindCount by CurveFieldCount pairs must exist and be named from its kind
    // and field name. For example, kind "GndSlow" and field "2x5" give ebGndSlowCurve2x5, which is
    // checked by name below.
    for (int k = 0; k < CurveKindCount; ++k)
        for (int i = 0; i < CurveFieldCount; ++i) {
            // ASSERT stops the test before the objectName check could dereference a null edit.
            ASSERT_NE(f.CurveEdit(k, i), nullptr) << k << i;
            EXPECT_EQ(f.CurveEdit(k, i)->objectName(),
                      QStringLiteral("eb%1Curve%2").arg(QLatin1String(kinds[k]), QLatin1String(CurveFieldNames[i])));
        }
    EXPECT_EQ(f.findChild<QLineEdit*>(QStringLiteral("ebGndSlowCurve2x5"))->text(), QStringLiteral("1.000"));
    EXPECT_EQ(f.findChild<QLineEdit*>(QStringLiteral("ebFastCurveTolMin"))->text(), QStringLiteral("100"));
    EXPECT_EQ(f.findChild<QLineEdit*>(QStringLiteral("ebDelayCurve6x"))->text(), QStringLiteral("0.450"));
    EXPECT_EQ(f.findChild<QLineEdit*>(QStringLiteral("ebGndFastCurveRef"))->text(), QStringLiteral("2.500"));
    EXPECT_EQ(f.CurveEdit(Fast, 0)->text(), QString());
    EXPECT_EQ(f.CurveEdit(Fast, 0)->toolTip(), QStringLiteral("Minimum Pickup Current"));
    EXPECT_EQ(f.CurveEdit(Fast, 13)->toolTip(), QStringLiteral("Upper limit of curve"));
    EXPECT_EQ(f.FastOps + f.TotalOps + f.CurrMultiple + f.PhaseCount, 0);
    // Because CurveVerified starts false, Run Test first asks whether to run with unverified curve
    // data.
    EXPECT_FALSE(f.CurveVerified);
}

TEST_F(ReclDataFormTest, OperationCountsFollowTheUsersBox)
{
    TfmReclData f;
    // The slow count drops so that fast plus slow stays at the total of 4 that the defaults (2
    // fast, 2 slow) give.
    Pick(f.cbReclFastOps, QStringLiteral("3"));  // fast 3 + slow 2: slow becomes 1
    EXPECT_EQ(f.cbReclDelayOps->currentText(), QStringLiteral("1"));
    EXPECT_EQ(f.TotalOps, 4);
    // The ground fast and slow counts are made to add up to the same total as the phase counts.
    EXPECT_EQ(f.GndFastOps + f.GndDelayOps, 4);
    Pick(f.cbReclDelayOps, QStringLiteral("3"));  // slow changed: fast becomes 1
    EXPECT_EQ(f.cbReclFastOps->currentText(), QStringLiteral("1"));
    EXPECT_EQ(f.FastOps, 1);
    Pick(f.cbReclFastOps, QStringLiteral("0"));
    Pick(f.cbReclDelayOps, QStringLiteral("0"));
    // With fast at 0, choosing slow 0 would leave no operation at all. The form moves fast back to
    // 1, so the total becomes 1.
    EXPECT_EQ(f.cbReclFastOps->currentText(), QStringLiteral("1"));
    EXPECT_EQ(f.cbReclDelayOps->currentText(), QStringLiteral("0"));
    EXPECT_EQ(f.TotalOps, 1);
    // Ground slow 3 with a total of 1: the ground counts stay within the lists.
    Pick(f.cbGndDelayOps, QStringLiteral("3"));
    EXPECT_EQ(f.GndFastOps, 0);
    EXPECT_EQ(f.GndDelayOps, 1);
    EXPECT_EQ(f.cbGndFastOps->currentText(), QStringLiteral("0"));
    EXPECT_EQ(f.cbGndDelayOps->currentText(), QStringLiteral("1"));
    // A typed count outside the list is held within it.
    Type(f.cbReclFastOps, QStringLiteral("9"));
    // The typed 9 is held at 4, and the slow count falls to 0 to match.
    EXPECT_EQ(f.FastOps, 4);
    EXPECT_EQ(f.cbReclFastOps->currentText(), QStringLiteral("4"));
    EXPECT_EQ(f.DelayOps, 0);
    // Not a number: the conversion error, shown once.
    ScriptedMessages s;
    Type(f.cbReclDelayOps, QStringLiteral("x"));
    EXPECT_TRUE(s.saw(QStringLiteral("'x' is not a valid integer value.")));
}

TEST_F(ReclDataFormTest, TheMultipleComesFromTheTypedOrPickedTestType)
{
    TfmReclData f;
    Pick(f.cbTestType, QStringLiteral("8X"));
    EXPECT_EQ(f.CurrMultiple, 8);
    // "7X" is not in the list, so the multiple falls back to 1.
    Type(f.cbTestType, QStringLiteral("7X"));
    EXPECT_EQ(f.CurrMultiple, 1);
    // "4x" also gives 1, which shows the match is case-sensitive. Only the exact item text "4X"
    // gives 4.
    Type(f.cbTestType, QStringLiteral("4x"));
    EXPECT_EQ(f.CurrMultiple, 1);
    Type(f.cbTestType, QStringLiteral("4X"));
    EXPECT_EQ(f.CurrMultiple, 4);
    // The phase box runs the same handler.
    f.CurrMultiple = 0;
    // Picking a phase recomputes the multiple from the test type already shown, 4X, so it becomes
    // 4 again.
    Pick(f.cbPhase, QStringLiteral("B"));
    EXPECT_EQ(f.CurrMultiple, 4);
    // A text the program sets runs nothing.
    f.CurrMultiple = 0;
    // A programmatic index change emits no activated or typing signal, so the zero stays.
    f.cbTestType->setCurrentIndex(0);
    EXPECT_EQ(f.CurrMultiple, 0);
}

TEST_F(ReclDataFormTest, TheRecloseTimeTakesOneChangePerDoubleClick)
{
    TfmReclData f;
    // The form is shown so the edit can receive the mouse and keyboard events.
    f.show();
    QTest::mouseDClick(f.ebReclTime, Qt::LeftButton);
    EXPECT_FALSE(f.ebReclTime->isReadOnly());
    EXPECT_EQ(f.ebReclTime->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    f.ebReclTime->setFocus();
    QTest::keyClicks(f.ebReclTime, QStringLiteral("12"));
    // After the double-click, only the first typed character, "1", is accepted. The edit then
    // locks again, so the "2" is dropped.
    EXPECT_EQ(f.ebReclTime->text(), QStringLiteral("1"));
    EXPECT_TRUE(f.ebReclTime->isReadOnly());
}

TEST_F(ReclDataFormTest, TheRecloseTimeOpensByF2AndReturnForOneChangeEach)
{
    // Keys go through the window system to the focused edit, as the keyboard sends them.
    TfmReclData f;
    f.show();
    f.activateWindow();
    // Waiting for the window to become active ensures the key events sent to the window reach the
    // focused edit.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.ebReclTime->setFocus();
    QWindow* win = f.windowHandle();
    // Sends one opening key, then a single character with no modifier.
    auto typed = [&](Qt::Key open, char c) {
        QTest::keyClick(win, open);
        QTest::keyClick(win, static_cast<Qt::Key>(c), Qt::NoModifier);
    };
    // Space and a letter do not open it; each of the opening keys gives one character.
    QTest::keyClick(win, Qt::Key_Space);
    QTest::keyClick(win, Qt::Key_A);
    EXPECT_TRUE(f.ebReclTime->isReadOnly());
    EXPECT_EQ(f.ebReclTime->text(), QString());
    struct Step {
        Qt::Key open;
        char c;
        const char* after;
    };
    // Each step adds one character at the end: F2 with "1" gives "1", Return with "." gives "1.",
    // and Enter with "5" gives "1.5".
    const Step steps[] = {{Qt::Key_F2, '1', "1"}, {Qt::Key_Return, '.', "1."}, {Qt::Key_Enter, '5', "1.5"}};
    for (const Step& st : steps) {
        typed(st.open, st.c);
        EXPECT_EQ(f.ebReclTime->text(), QString::fromLatin1(st.after)) << st.after;
        EXPECT_TRUE(f.ebReclTime->isReadOnly()) << st.after;
        EXPECT_EQ(f.ebReclTime->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
        // A second character without opening it again changes nothing.
        QTest::keyClick(win, Qt::Key_9);
        EXPECT_EQ(f.ebReclTime->text(), QString::fromLatin1(st.after)) << st.after;
    }
    // Opened, it waits for its change with the window colour; a paste is that change.
    QTest::keyClick(win, Qt::Key_F2);
    EXPECT_FALSE(f.ebReclTime->isReadOnly());
    EXPECT_EQ(f.ebReclTime->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    // Ctrl+A only selects the text; since the text does not change, the edit stays open for the
    // paste.
    QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(QStringLiteral("2.25"));
    // The paste replaces the selected "1.5" with "2.25", counts as the one change, and locks the
    // edit.
    QTest::keyClick(win, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.ebReclTime->text(), QStringLiteral("2.25"));
    EXPECT_TRUE(f.ebReclTime->isReadOnly());
}

TEST_F(ReclDataFormTest, PickupCurrentsFollowTheFastCounts)
{
    TfmReclData f;
    // Field 0 of each curve is the minimum pickup current, as its tooltip says.
    f.CurveEdit(Fast, 0)->setText(QStringLiteral("100"));
    f.CurveEdit(Delay, 0)->setText(QStringLiteral("110"));
    f.CurveEdit(GndFast, 0)->setText(QStringLiteral("50"));
    f.CurveEdit(GndSlow, 0)->setText(QStringLiteral("55"));
    // The pickup boxes are refreshed only by this explicit call, not by the setText calls above.
    f.UpdateMPUcurr();
    EXPECT_EQ(f.ebPhaseMPU->text(), QStringLiteral("100"));
    EXPECT_EQ(f.ebGndMPU->text(), QStringLiteral("50"));
    // With no fast operations, the phase pickup comes from the delay curve (110) and the ground
    // pickup from the ground slow curve (55).
    Pick(f.cbReclFastOps, QStringLiteral("0"));
    Pick(f.cbGndFastOps, QStringLiteral("0"));
    f.UpdateMPUcurr();
    EXPECT_EQ(f.ebPhaseMPU->text(), QStringLiteral("110"));
    EXPECT_EQ(f.ebGndMPU->text(), QStringLiteral("55"));
}

TEST_F(ReclDataFormTest, CurvePagesBringTheirTripPage)
{
    TfmReclData f;
    // Switching the curve page moves the trip page with it: ground curves bring the ground trip
    // page, and phase curves bring the phase trip page.
    f.PageControl1->setCurrentWidget(f.tsGndSlow);
    EXPECT_EQ(f.PageControl2->currentWidget(), f.tsGndTrip);
    f.PageControl1->setCurrentWidget(f.tsDelay);
    EXPECT_EQ(f.PageControl2->currentWidget(), f.tsPhaseTrip);
    // The user's change of the trip page brings its fast curve page.
    f.PageControl2->setCurrentWidget(f.tsGndTrip);
    // Switching to the ground trip page brings the ground fast curve page, not the ground slow
    // one.
    EXPECT_EQ(f.PageControl1->currentWidget(), f.tsGndFast);
}

TEST_F(ReclDataFormTest, RunTestWritesTheSetupItDerives)
{
    // The form reads and writes its limits through the global fmSetup, which is filled here with
    // known starting values.
    fmSetup = new TfmSetup;
    fmSetup->SetupFileName = dir.file(QStringLiteral("Kestrovan.ksf"));
    fmSetup->MaxOps = 5;
    fmSetup->MaxOffTime = 7;
    fmSetup->Range = 1;
    fmSetup->DataFileName = QStringLiteral("Kestrovan.kdf");
    fmSetup->SourceName = QStringLiteral("COM");
    fmSetup->ShuntAmperes = 1000;
    fmSetup->ShuntMillivolts = 100;
    // The program's test set, here with the setup window alone.
    TKyrTestSet testSet;
    TfmReclData f(nullptr, nullptr, &testSet);
    // A fast pickup of 100 A is the base of the range worked out below.
    f.CurveEdit(Fast, 0)->setText(QStringLiteral("100"));
    {
        // Declining either question changes nothing.
        ScriptedMessages s;
        // The first answer, IDNO, declines the unverified-curve question, so no second question is
        // asked.
        s.answer(IDNO);
        f.btRunTestClick();
        ASSERT_EQ(s.requests.size(), 1u);
        EXPECT_EQ(s.requests[0].text, QStringLiteral("Curve data not verified. Run anyway?"));
        EXPECT_EQ(s.requests[0].caption, QStringLiteral("Curve Data"));
        ScriptedMessages s2;
        // Yes to the curve question, then No to the run question. With no phase picked yet, the
        // prompt reads "Phase ?".
        s2.answer(IDYES).answer(IDNO);
        f.btRunTestClick();
        ASSERT_EQ(s2.requests.size(), 2u);
        EXPECT_EQ(s2.requests[1].text, QStringLiteral("Run 4X Test on Phase ?"));
        // Since both refusals happened before anything was written, no setup file exists yet.
        EXPECT_FALSE(QFile::exists(fmSetup->SetupFileName));
    }
    {
        ScriptedMessages s;
        s.answer(IDYES).answer(IDYES);
        Pick(f.cbPhase, QStringLiteral("G (Gnd Trip)"));
        f.btRunTestClick();
        EXPECT_TRUE(s.saw(QStringLiteral("Run 4X Test on Phase G (Gnd Trip)?")));
    }
    // 100 A x 4 x 1.2 / 2 = 240 A: range 3; ground at 4X: 50 s; no type yet: 5 s.
    EXPECT_EQ(fmSetup->Range, 3);
    EXPECT_EQ(fmSetup->MaxOps, 4);
    EXPECT_EQ(fmSetup->TestType, 0);
    EXPECT_EQ(fmSetup->MaxOnTime, 50);
    EXPECT_EQ(fmSetup->MaxOffTime, 5);
    // The file lines are, in order: range, on-time and off-time with two decimals, data file,
    // source, operations, test type, and then the shunt amperes and millivolts, right-aligned to
    // six characters ("  1000", "   100").
    EXPECT_EQ(LoadTextFile(fmSetup->SetupFileName),
              (QStringList{"3", "50.00", "5.00", "Kestrovan.kdf", "COM", "4", "0", "  1000", "   100"}));

    // A minimum pick-up test keeps the operations and off-time limits.
    fmSetup->MaxOps = 2;
    fmSetup->MaxOffTime = 9;
    {
        ScriptedMessages s;
        s.answer(IDYES).answer(IDYES);
        Pick(f.cbTestType, QStringLiteral("MPU"));
        f.btRunTestClick();
    }
    // For MPU, the on-time is 20.00 s, the test type is 1, and the operation and off-time limits
    // stay at 2 and 9.
    EXPECT_EQ(LoadTextFile(fmSetup->SetupFileName),
              (QStringList{"3", "20.00", "9.00", "Kestrovan.kdf", "COM", "2", "1", "  1000", "   100"}));
    // Freeing and clearing the global keeps later tests from reaching a deleted setup form.
    delete fmSetup;
    fmSetup = nullptr;
}

TEST_F(ReclDataFormTest, EnteringTheRecloserBoxKeepsItsText)
{
    TfmReclData f;
    f.show();
    // Making the form active lets the focus-in event reach the recloser box.
    QApplication::setActiveWindow(&f);
    f.cbReclID->setEditText(QStringLiteral("R42"));
    // Clearing the global first means only the focus-in can set it to "R42".
    LastReclIDEntered.clear();
    f.cbReclID->setFocus(Qt::TabFocusReason);
    // Delivers the pending focus event before the check.
    QApplication::processEvents();
    EXPECT_EQ(LastReclIDEntered, QStringLiteral("R42"));
}
