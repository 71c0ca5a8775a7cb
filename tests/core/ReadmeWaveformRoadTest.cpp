// The README's line that starts the program with a waveform file, taken as it stands: the
// name it gives, made in the caller's folder from the demo test at half its current, and
// what the README says of that start checked on the running program: no welcome, no
// search, the file's test type, RUN playing the demo test, Check TCC handing over.
#include "ProgramFixture.h"

#include "Comm.h"
#include "FakeRecords.h"
#include "Forms.h"
#include "Kestrovan10.h"
#include "KyrGlobals.h"
#include "KyrMain.h"
#include "KyrUpdate.h"
#include "Setup.h"
#include "WaveFile.h"

#include <QFile>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <vector>

namespace {

// The argument of the README's indented line "./run NAME.kwf"; empty when there is none.
QString ReadmeWaveformArgument()
{
    QFile f(QStringLiteral(KV_SOURCE_DIR "/README.md"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (line.startsWith(QLatin1String("    ")) && l.startsWith(QLatin1String("./run ")) &&
            l.endsWith(QLatin1String(".kwf")))
            return l.mid(6).trimmed();
    }
    return {};
}

class ReadmeWaveformRoad : public ProgramFixture {
protected:
    FakeRecords records;
    ScopedRecords installed{&records};
};

TEST_F(ReadmeWaveformRoad, TheNamedFileGivesTheTestTypeRunPlaysTheDemoAndCheckTccHandsOver)
{
    const QString name = ReadmeWaveformArgument();
    ASSERT_FALSE(name.isEmpty()) << "README gives no waveform line";
    ASSERT_FALSE(name.contains(QLatin1Char('/')));

    // A first start makes the demo files; the demo test's first trip current for later.
    StartProgram();
    ASSERT_TRUE(PlayDemo());
    const double demoCurrent = TestEngine->TripCurr[1];
    ASSERT_GT(demoCurrent, 100);
    QFile norm(DataFile(QStringLiteral("KestrovanNorm.kwf")));
    ASSERT_TRUE(norm.open(QIODevice::ReadOnly));
    const QByteArray demo = norm.readAll();
    // The set-up saved with a minimum pick-up test.
    fmSetup->TestType = 1;
    fmSetup->WriteSetupFile();
    StopProgram();

    // The file the user names: the demo test at half its current, in the caller's folder.
    const WaveFileHeader header = UnpackWaveHeader(demo);
    ASSERT_EQ(header.WaveType, 'N');
    std::vector<int16_t> samples(WaveFileSamples);
    ASSERT_EQ(UnpackWaveSamples(demo.mid(WaveHeaderSize), samples.data()), WaveFileSamples);
    for (int16_t& s : samples)
        s = static_cast<int16_t>(s / 2);
    const QString caller = tmp->file(QStringLiteral("caller"));
    ASSERT_TRUE(QDir().mkpath(caller));
    QFile given(caller + QLatin1Char('/') + name);
    ASSERT_TRUE(given.open(QIODevice::WriteOnly));
    ASSERT_EQ(given.write(WaveFileBytes(header, samples.data())), WaveHeaderSize + 2 * WaveFileSamples);
    given.close();

    answers->clear();
    ASSERT_TRUE(QDir::setCurrent(caller));
    StartProgram({name});

    // No welcome picture, no search for the instrument: demo mode.
    EXPECT_FALSE(WelcomeWanted(ProgName, ParamList));
    EXPECT_FALSE(answers->saw(QStringLiteral("Hardware Not Found. Try again?")));
    EXPECT_FALSE(TraceText().contains(QStringLiteral("Checking Hardware")));
    EXPECT_FALSE(fmComm->PortFound);
    EXPECT_TRUE(DemoMode);
    EXPECT_FALSE(answers->saw(QStringLiteral("Error loading: ") + name));
    // The file's mark gives the test type, whatever the saved set-up had.
    EXPECT_EQ(fmSetup->TestType, 0);

    // RUN plays the demo test, not the file: the demo's current, not half of it.
    ASSERT_TRUE(PlayDemo());
    EXPECT_NEAR(TestEngine->TripCurr[1], demoCurrent, demoCurrent * 0.02);

    // Check TCC: no results window; the data file is written and the program ends.
    ASSERT_TRUE(fmKyr->BtnCheckTCC->isEnabled());
    const QString dataFile = DataFile(QStringLiteral("Kestrovan.kdf"));
    QFile::remove(dataFile);
    QTest::mouseClick(fmKyr->BtnCheckTCC, Qt::LeftButton);
    EXPECT_EQ(records.ResultsRecreated, 0);
    EXPECT_TRUE(Application.Terminated);
    EXPECT_TRUE(QFile::exists(dataFile));
}

}  // namespace
