// A data folder of the test's own for the start-up table check: the trace window it
// writes to, the user name "kvuser" and a drive C: for the virtual store, all put back
// after the test.
#pragma once

#include "Debug.h"
#include "KyrGlobals.h"
#include "Shell.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

class DataFolderFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        fmDebug = new TfmDebug();
        savedFolder_ = DataFolder;
        DataFolder = data_.path();
        savedUser_ = UserNameSource;
        UserNameSource = [] { return QByteArray("kvuser"); };
        SetDriveFolder('C', drive_.path());
    }
    void TearDown() override
    {
        SetDriveFolder('C', QString());
        UserNameSource = savedUser_;
        DataFolder = savedFolder_;
        delete fmDebug;
        fmDebug = nullptr;
    }
    QString DataFile(const QString& name) const { return DataFolder + '/' + name; }

protected:
    TempCurrentDir data_;
    QTemporaryDir drive_;

private:
    QString savedFolder_;
    std::function<QByteArray()> savedUser_;
};
