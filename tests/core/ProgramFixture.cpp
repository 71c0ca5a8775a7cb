/*
 * Test support for starting and stopping the program inside one test process. AnswerByText records
 * every message box request and answers it from prefix rules, falling back to the default answer.
 * ProgramFixture points the data folder at a temporary XDG folder in SetUp, then StartProgram
 * resets the program's globals, creates its windows and waits for the first initialisation, and
 * StopProgram frees them. WaitFor pumps events and, when TickOnArrival is on, drives the engine
 * itself once received data is present.
 */
#include "ProgramFixture.h"

#include "Comm.h"
#include "Debug.h"
#include "Forms.h"
#include "Kestrovan10.h"
#include "KyrMain.h"
#include "KyrUpdate.h"
#include "SysUtils.h"
#include "Waveform.h"

#if __has_include("Registry.h")
#include "Registry.h"
#define KV_TEST_REGISTRY 1
#endif

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QElapsedTimer>
#include <mutex>

AnswerByText::AnswerByText()
{
    // Each request is stored, passed to onRequest, then answered by the first rule whose prefix
    // starts its text. A rule's answers are used in turn and the last one repeats, so {IDNO,
    // IDYES} gives IDNO, then IDYES for every later match.
    SetMessageResponder([this](const MessageRequest& r) {
        requests.push_back(r);
        if (onRequest)
            onRequest(r);
        // Rules are tried in the order added, so an earlier prefix wins over a later, longer one.
        for (auto& rule : rules_) {
            if (r.text.startsWith(rule.first)) {
                const int a = rule.second.front();
                if (rule.second.size() > 1)
                    rule.second.erase(rule.second.begin());
                return a;
            }
        }
        return DefaultAnswer(r);
    });
}

// Runs on destruction because the responder installed above refers to this object.
AnswerByText::~AnswerByText() { InstallDefaultMessageScript(); }

AnswerByText& AnswerByText::on(const QString& prefix, std::vector<int> answers)
{
    rules_.emplace_back(prefix, std::move(answers));
    return *this;
}

bool AnswerByText::saw(const QString& text) const { return count(text) > 0; }

// Matches the whole text exactly, unlike find, which matches a prefix and returns the first
// request.
int AnswerByText::count(const QString& text) const
{
    int n = 0;
    for (const auto& r : requests)
        n += r.text == text ? 1 : 0;
    return n;
}

const MessageRequest* AnswerByText::find(const QString& prefix) const
{
    for (const auto& r : requests)
        if (r.text.startsWith(prefix))
            return &r;
    return nullptr;
}

void ProgramFixture::SetUp()
{
    tmp = std::make_unique<TempCurrentDir>();
    // Both whether the variable was set and its value are kept, so TearDown can tell an unset
    // variable from an empty one.
    hadXdg_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    oldXdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", tmp->file(QStringLiteral("xdg")).toLocal8Bit());
    dataFolder = tmp->file(QStringLiteral("xdg/Kestrovan"));
    answers = std::make_unique<AnswerByText>();
    // The demo files are made on the first start after the user agrees.
    answers->on(QStringLiteral("Writing Waveform File: "), {mrOk});
    // ... and the calibration defaults when there is no calibration file yet.
    answers->on(QStringLiteral("Setting Default Values"), {mrOk});
    answers->on(QStringLiteral("Writing to Cal File Kestrovan.kcf"), {mrOk});
    // Without a fileDialog function every dialog reports false.
    SetFileDialogResponder([this](TFileDialog& d) { return fileDialog ? fileDialog(d.FileName) : false; });
}

void ProgramFixture::TearDown()
{
    // The program is stopped before the variable and the temporary folder it uses go away.
    StopProgram();
    SetFileDialogResponder(nullptr);
    answers.reset();
    if (hadXdg_)
        qputenv("XDG_DATA_HOME", oldXdg_);
    else
        qunsetenv("XDG_DATA_HOME");
    tmp.reset();
    // Cleared so a program that ended in one test is not seen as ended in the next.
    Application.Terminated = false;
}

void ProgramFixture::StartProgram(const QStringList& params, const QString& progName)
{
#ifdef KV_TEST_REGISTRY
    // Only the ports the test names: the machine's own serial lines are never probed.
    auto registry = std::make_shared<TMemoryRegistry>();
    const QString map = QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM");
    registry->AddKey(HKEY_LOCAL_MACHINE, map);
    for (int i = 0; i < serialPorts.size(); ++i)
        registry->SetString(HKEY_LOCAL_MACHINE, map, QStringLiteral("\\Device\\Test%1").arg(i), serialPorts[i]);
    // machinePorts uses the real registry backend; otherwise only the ports in serialPorts are
    // listed under the serial map.
    if (machinePorts)
        SetRegistryBackend(std::make_shared<TLinuxRegistry>());
    else
        SetRegistryBackend(registry);
#endif
    // These globals outlive a stopped run, so each start sets them afresh.
    Application.Terminated = false;
    Application.ExeName = QCoreApplication::applicationFilePath();
    ProgName = progName;
    ParamList = params;
    // Taken before the program makes its data folder current.
    StartFolder = QDir::currentPath();
    DemoMode = false;
    MaxOps = 4;
    Painted = false;
    ProgInitDone = false;
    CreateProgramWindows();
    started = true;
    // Termination also ends the wait, so a start that fails early, such as on an unusable data
    // folder, returns without waiting the full 60 s.
    ASSERT_TRUE(WaitFor([] { return ProgInitDone || Application.Terminated; }, 60000)) << "no first initialisation";
}

void ProgramFixture::StopProgram()
{
    // Lets a test stop the program itself and TearDown call this again harmlessly.
    if (!started)
        return;
    started = false;
    tickOnArrival_ = false;
    afterTick = nullptr;
    FreeProgramWindows();
#ifdef KV_TEST_REGISTRY
    SetRegistryBackend(nullptr);
#endif
    ParamList.clear();
}

bool ProgramFixture::WaitFor(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
        // With ticking on, each round ticks the engine once if at least two bytes have arrived;
        // RxCount is read under CommLock.
        if (tickOnArrival_ && TestEngine && fmComm) {
            bool arrived;
            {
                std::lock_guard<std::mutex> g(*CommLock);
                arrived = fmComm->RxCount >= 2;
            }
            if (arrived) {
                TestEngine->TimerTick();
                if (afterTick)
                    afterTick();
            }
        }
    }
    return true;
}

void ProgramFixture::TickOnArrival(bool on)
{
    tickOnArrival_ = on;
    // The engine's own timer is stopped while ticking on arrival, so ticks come only from WaitFor;
    // turning it off restarts the timer.
    if (TestEngine) {
        if (on)
            TestEngine->Timer->stop();
        else
            TestEngine->Timer->start();
    }
}

bool ProgramFixture::TickUntilResult(int maxTicks)
{
    for (int i = 0; i < maxTicks; ++i) {
        // Stops early once a result is set and the engine is no longer running; after maxTicks a
        // result counts even if still running.
        if (TestEngine->Result != 0 && !TestEngine->Running)
            return true;
        TestEngine->TimerTick();
    }
    return TestEngine->Result != 0;
}

bool ProgramFixture::PlayDemo()
{
    QTest::mouseClick(fmKyr->BitBtnRunStopReset, Qt::LeftButton);
    return TickUntilResult();
}

QWidget* ProgramFixture::Control(const QString& name) const { return fmKyr->findChild<QWidget*>(name); }

QString ProgramFixture::Text(const QString& name) const
{
    if (auto* e = fmKyr->findChild<QLineEdit*>(name))
        return e->text();
    return {};
}

QString ProgramFixture::TraceText() const { return fmDebug ? fmDebug->TraceText() : QString(); }

std::string ProgramFixture::EngineState() const
{
    std::string s;
    if (TestEngine)
        s += "engine: armed " + std::to_string(TestEngine->Armed) + ", running " + std::to_string(TestEngine->Running) +
             ", result " + std::to_string(TestEngine->Result) + ", samples " + std::to_string(TestEngine->TotalSamples) +
             ", update errors " + std::to_string(TestEngine->UpdateErrorCount);
    if (fmKyr)
        s += ", operations " + std::to_string(fmKyr->OpCount);
    if (fmComm)
        s += "; link: port found " + std::to_string(fmComm->PortFound) + ", streaming " +
             std::to_string(fmComm->Streaming) + ", errors " + std::to_string(fmComm->ErrorCount);
    QStringList lines = TraceText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 40)
        lines = lines.mid(lines.size() - 40);
    return s + "\ntrace:\n" + lines.join(QLatin1Char('\n')).toStdString();
}
