// The start-up check of one table (TReclTables::CheckDatabase runs it for each of the
// five): a merge an earlier start left unfinished is ended, the update file beside the
// table is merged, the virtual-store copy is taken in. A file that cannot be taken now
// is kept whole and added to the waiting list, which the check shows in one box at its
// end; the steps raise only what ends this table's check.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

// A file the check left where it was, and why.
struct TWaitingFile {
    QString file;
    QString why;
};

class TTableCheck {
public:
    TTableCheck(const QString& table, QObject* owner, const QString& userName, QList<TWaitingFile>& waiting);

    // The file the running step works on, for a message when the step raises.
    const QString& currentFile() const { return current_; }

    void RecoverMerge();
    void MergeUpdateFile();
    void VirtualStore();

private:
    void Wait(const QString& file, const QString& why);

    QString table_;
    QString updateFile_, mergeFile_, tableFile_, noteFile_;
    QObject* owner_;
    QString userName_;
    QList<TWaitingFile>& waiting_;
    QString current_;
};

// The one box for everything the check left waiting; nothing when the list is empty.
void ShowWaitingFiles(const QList<TWaitingFile>& waiting);
