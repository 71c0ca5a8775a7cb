// The whole program in a test: every window created in the program's order, a fresh
// data folder under a temporary XDG data folder, no serial port unless a test gives
// one, message boxes answered by text and file dialogs by a script.
#pragma once

#include "Dialogs.h"
#include "TestSupport.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// Answers boxes whose text starts with a registered prefix; everything else gets the
// test main's default answer (Cancel, else No, else OK). Every request is recorded.
class AnswerByText {
public:
    AnswerByText();
    ~AnswerByText();
    // Answer for boxes whose text starts with prefix: once each from the queue, then
    // the last answer again.
    AnswerByText& on(const QString& prefix, std::vector<int> answers);
    std::vector<MessageRequest> requests;
    // Runs for every request before it is answered (a test's "user" acting meanwhile).
    std::function<void(const MessageRequest&)> onRequest;
    bool saw(const QString& text) const;
    int count(const QString& text) const;
    const MessageRequest* find(const QString& prefix) const;
    void clear() { requests.clear(); }

private:
    std::vector<std::pair<QString, std::vector<int>>> rules_;
};

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program as its block does after the welcome wait, with this command
    // line, and waits for the first initialisation (run from the first paint).
    void StartProgram(const QStringList& params = {}, const QString& progName = QStringLiteral("Kestrovan10"));
    void StopProgram();
    // Processes events until cond holds or ms pass.
    bool WaitFor(const std::function<bool()>& cond, int ms = 5000);
    // On: the engine's timer stops and WaitFor ticks the engine whenever the link holds
    // a received pair, then runs afterTick. A simulated instrument is a thread or process
    // that a loaded machine may hold back for longer than the four empty ticks after
    // which the engine gives the link up, which no real instrument does; ticked by
    // arrival, a held-back stream only takes longer. Off: the timer runs again.
    void TickOnArrival(bool on);
    std::function<void()> afterTick;
    // Runs engine ticks (without waiting for the timer) until the test has a result.
    bool TickUntilResult(int maxTicks = 2000);
    // Clicks RUN and plays the demo to its result.
    bool PlayDemo();
    // A main-window control by name.
    QWidget* Control(const QString& name) const;
    QString Text(const QString& name) const;
    QString TraceText() const;
    // The engine's and the link's state with the trace's last lines, for a wait that failed.
    std::string EngineState() const;
    QString DataFile(const QString& name) const { return QDir(dataFolder).filePath(name); }

    // Serial ports the program sees (device paths); empty: none.
    QStringList serialPorts;
    // The machine's own port list instead (KESTROVAN_SERIAL_PORTS and sysfs).
    bool machinePorts = false;
    std::unique_ptr<TempCurrentDir> tmp;
    QString dataFolder;
    std::unique_ptr<AnswerByText> answers;
    // The file dialogs' answer: nullptr cancels; otherwise sets the dialog's FileName.
    std::function<bool(QString& fileName)> fileDialog;
    bool started = false;

private:
    bool tickOnArrival_ = false;
    QByteArray oldXdg_;
    bool hadXdg_ = false;
};
