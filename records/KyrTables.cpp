/*
 * Builds the database objects of the five record tables and runs the start-up check on their
 * files. The constructor gives each table a table object, a data source bound to it and a query,
 * and parents all of them to one owner object, so the destructor frees them in one step.
 * CheckDatabase first takes the data folder's check lock and removes stale lock files. It then
 * runs each table's recovery, merge and virtual-store steps in the order of TableNames, and ends
 * with one box listing every file whose check failed.
 */
#include "KyrTables.h"

#include "DbLocks.h"
#include "DbfFile.h"
#include "TableCheck.h"

#include "Forms.h"
#include "KyrGlobals.h"
#include "Shell.h"
#include "SysUtils.h"
#include "Trace.h"

// The default does nothing; only a replacement installed by a caller can stop or observe a merge
// step.
std::function<void(const char*)> CheckDatabaseStep = [](const char*) {};

// This order is the order in which CheckDatabase checks the tables.
const QString TableNames[5] = {QStringLiteral("KyrCust"), QStringLiteral("KyrRecl"), QStringLiteral("KyrRes"),
                               QStringLiteral("KyrTechs"), QStringLiteral("KyrTypes")};

TReclTables::TReclTables() : owner_(new QObject)
{
    // Each helper gives its object owner_ as parent, which is what lets the destructor free every
    // object by deleting owner_ alone.
    auto table = [this](const char* name, const char* tableName) {
        auto* t = new TTable(owner_);
        t->setObjectName(QLatin1String(name));
        t->TableName = QLatin1String(tableName);
        t->TableType = ttDBase;
        return t;
    };
    auto source = [this](const char* name, TDataSet* ds) {
        auto* s = new TDataSource(owner_);
        s->setObjectName(QLatin1String(name));
        s->DataSet = ds;
        return s;
    };
    auto query = [this](const char* name, const char* sql) {
        auto* q = new TQuery(owner_);
        q->setObjectName(QLatin1String(name));
        if (sql)
            q->SQL << QLatin1String(sql);
        return q;
    };
    tblTechs = table("tblTechs", "KyrTechs");
    dsTechs = source("dsTechs", tblTechs);
    qTechs = query("qTechs", "SELECT TECHID FROM KYRTECHS ORDER BY TECHID");
    tblReclosers = table("tblReclosers", "KyrRecl");
    dsReclosers = source("dsReclosers", tblReclosers);
    qReclosers = query("qReclosers", "SELECT * FROM KYRRECL ORDER BY RECLID");
    tblTypes = table("tblTypes", "KyrTypes");
    dsTypes = source("dsTypes", tblTypes);
    qTypes = query("qTypes", "SELECT *  FROM KYRTYPES ORDER BY TYPE");
    tblCust = table("tblCust", "KyrCust");
    dsCust = source("dsCust", tblCust);
    qCust = query("qCust", "SELECT * FROM KYRCUST ORDER BY CUSTID");
    tblRes = table("tblRes", "KyrRes");
    dsResults = source("dsResults", tblRes);
    // qRes gets no SQL at construction; only RequestLive is set here.
    qRes = query("qRes", nullptr);
    qRes->RequestLive = true;
}

// Deleting the parent also deletes every table, source and query made in the constructor.
TReclTables::~TReclTables() { delete owner_; }

void TReclTables::CheckDatabase()
{
    Trace(QStringLiteral("fmReclData.CheckDatabase"));
    // The buffer holds 100 characters plus the terminator, and size passes its capacity; if
    // GetUserNameA fails, userName stays empty and is traced as such.
    char buffer[101] = {};
    DWORD size = sizeof buffer;
    QString userName;
    if (GetUserNameA(buffer, &size))
        userName = QString::fromLocal8Bit(buffer);
    Trace(QStringLiteral("Username: ") + userName);

    // One check at a time in a data folder: two programs started together would both
    // merge the same update file. The second waits a while, then leaves the update files
    // to the one that checks.
    TFolderLock checkLock;
    // If the lock is not won within DbfFile::kLockWaitMs, no table is checked in this run, and the
    // box's caption names the folder.
    if (!checkLock.Acquire(DataFolder, DbfFile::kLockWaitMs)) {
        const QString text =
            QStringLiteral("Update files not merged: another program is checking the tables in this folder.");
        Application.MessageBox(text, DataFolder, MB_OK);
        Trace(text + QStringLiteral(" ") + DataFolder);
        return;
    }
    for (const QString& stale : RemoveStaleOfficeLocks(DataFolder))
        Trace(QStringLiteral("Removed stale lock file ") + stale);

    // Each table on its own: one whose check fails keeps its files and is named in the
    // box at the end, and the next table is checked.
    QList<TWaitingFile> waiting;
    // A TTableCheck shares the waiting list, so files it queues itself and the failures added
    // below end up in the same final box.
    for (const QString& T : TableNames) {
        TTableCheck check(T, owner_, userName, waiting);
        try {
            check.RecoverMerge();
            check.MergeUpdateFile();
            check.VirtualStore();
        } catch (const Exception& e) {
            QString why = e.Message;
            if (!why.endsWith(QLatin1Char('.')))
                why += QLatin1Char('.');
            why += QStringLiteral(" The file stays for the next start.");
            Trace(why + QStringLiteral(" ") + check.currentFile());
            waiting.append({check.currentFile(), why});
        }
    }
    ShowWaitingFiles(waiting);
}
