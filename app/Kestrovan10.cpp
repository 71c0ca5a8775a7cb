// The program block.
#include "Display.h"
#include "Kestrovan10.h"
#include "KyrRecords.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Without a display the user is told so in one line, not by Qt's abort.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString noDisplay = UnreachableDisplayText(args);
    if (!noDisplay.isEmpty()) {
        std::fprintf(stderr, "%s\n", noDisplay.toLocal8Bit().constData());
        return 1;
    }
    // The recloser records' windows and their start-up table check, which the core
    // reaches without linking the records.
    TKyrRecords records;
    InstallKyrRecords(&records);
    const int rc = Kestrovan10Main(argc, argv);
    InstallKyrRecords(nullptr);
    return rc;
}
