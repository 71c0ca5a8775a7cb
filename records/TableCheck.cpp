#include "TableCheck.h"

#include "DbLocks.h"
#include "DbTables.h"
#include "DbfFile.h"
#include "DbfMerge.h"

#include "Forms.h"
#include "KyrGlobals.h"
#include "KyrTables.h"
#include "Shell.h"
#include "SysUtils.h"
#include "Trace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The framework's date-time text: short date and long time; the time is left out at
// midnight exactly.
QString DateTimeText(const QDateTime& t)
{
    if (t.time() == QTime(0, 0))
        return DateToStr(t.date());
    return DateToStr(t.date()) + QLatin1Char(' ') + TimeToStr(t.time());
}

// "<title><path>", its last-write time and its size; the file is opened to take the
// size, and a file that cannot be opened raises the runtime's input/output error.
QString FileReport(const QString& title, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("I/O error: %1: %2").arg(path, f.errorString()));
    const qint64 size = f.size();
    const QDateTime written = QFileInfo(path).lastModified();
    f.close();
    return title + path + QStringLiteral("\r\n") + QStringLiteral("Date: ") + DateTimeText(written) +
           QStringLiteral("\r\n") + QStringLiteral("Size: ") + QString::number(size) + QStringLiteral(" Bytes");
}

// Copies a file over an older copy; the older copy stays whole when the copy fails.
bool CopyOver(const QString& from, const QString& to) { return CopyFileWhole(from, to); }

// Appends every row of the table `from` to the table `to`, fields by name, through two
// table objects owned by the form that are freed also when the move fails.
void AppendTable(QObject* owner, const QString& from, const QString& to)
{
    std::unique_ptr<TTable> source(new TTable(owner));
    std::unique_ptr<TTable> dest(new TTable(owner));
    source->TableName = from;
    source->TableType = ttDBase;
    dest->TableName = to;
    dest->TableType = ttDBase;
    TBatchMove move;
    move.Source = source.get();
    move.Destination = dest.get();
    move.Mode = batAppend;
    move.Execute();
    source->Close();
    dest->Close();
}

// The note marked done: one byte, written in place and on the disk before the call returns.
void MarkJournalDone(const QString& path)
{
    QString reason;
    if (!WriteInPlaceSynced(path, 0, QByteArrayLiteral("D"), reason))
        throw EInOutError(QStringLiteral("I/O error: %1: %2")
                              .arg(path, reason.isEmpty() ? QStringLiteral("cannot be written") : reason));
}

// Removes a merged update file, saying so in the trace, or in a box when it cannot.
void RemoveMerged(const QString& file, const QString& tracedName)
{
    if (QFile::remove(file)) {
        // Gone for good before anything that counts on it being gone.
        SyncFolder(QFileInfo(file).absolutePath());
        Trace(QStringLiteral("Deleted ") + tracedName);
    } else {
        Application.MessageBox(QStringLiteral("Error Deleting File"), file, MB_OK);
        Trace(QStringLiteral("Error Deleting File") + file);
    }
}

// The field every row of a table is found by; an update file's row must carry it.
QString KeyField(const QString& table)
{
    if (table == QLatin1String("KyrCust"))
        return QStringLiteral("CUSTID");
    if (table == QLatin1String("KyrTechs"))
        return QStringLiteral("TECHID");
    if (table == QLatin1String("KyrTypes"))
        return QStringLiteral("TYPE");
    return QStringLiteral("RECLID");  // KyrRecl, and KyrRes, whose rows belong to a recloser
}

// An update file's memo texts (the office suite writes them beside it) go with it.
void RemoveMemoFile(const QString& updateFile)
{
    const QFileInfo fi(updateFile);
    for (const char* ext : {".dbt", ".DBT"}) {
        const QString memo = fi.dir().filePath(fi.completeBaseName() + QLatin1String(ext));
        if (QFileInfo(memo).isFile())
            RemoveMerged(memo, memo);
    }
}

// Traces what a merge left out.
void TraceCounts(const UpdateMergeCount& c)
{
    if (c.resumed > 0)
        Trace(QStringLiteral("Rows the interrupted merge appended already: %1").arg(c.resumed));
    if (c.duplicates > 0)
        Trace(QStringLiteral("Rows the table holds already, not appended again: %1").arg(c.duplicates));
    if (c.empty > 0)
        Trace(QStringLiteral("Empty rows not appended: %1").arg(c.empty));
}

}  // namespace

TTableCheck::TTableCheck(const QString& table, QObject* owner, const QString& userName, QList<TWaitingFile>& waiting)
    : table_(table), updateFile_(DataFolder + QLatin1Char('/') + table + QStringLiteral("1.dbf")),
      mergeFile_(DataFolder + QLatin1Char('/') + table + QStringLiteral("1.dbm")),
      tableFile_(DataFolder + QLatin1Char('/') + table + QStringLiteral(".dbf")),
      noteFile_(DataFolder + QLatin1Char('/') + table + QStringLiteral("1.dbs")), owner_(owner), userName_(userName),
      waiting_(waiting)
{
}

void TTableCheck::Wait(const QString& file, const QString& why)
{
    Trace(why + QStringLiteral(" ") + file);
    waiting_.append({file, why});
}

// A merge that an earlier start began and did not end (killed, or the file could not be
// removed) is ended: the rows of its file that the table does not hold yet come in, and
// nothing the table holds is cut, whoever wrote it.
void TTableCheck::RecoverMerge()
{
    current_ = mergeFile_;
    if (FileExists(mergeFile_) && FileExists(tableFile_)) {
        const bool noted = QFileInfo(noteFile_).exists() || QFileInfo(noteFile_).isSymLink();
        MergeNote note;
        QByteArray text;
        QString error;
        if (noted && !(ReadRegularFile(noteFile_, 256 * 1024, text, error) && DbfMerge::ReadNote(text, note))) {
            Wait(mergeFile_,
                 QStringLiteral("Update file not merged: the note %1 of its interrupted merge into %2 cannot "
                                "be read. Both files are kept as they are.")
                     .arg(noteFile_, tableFile_));
            return;
        }
        if (!noted || !note.done) {
            // Without a note (a merge of an earlier version) the file takes the update
            // file's checks and bounds, and rows the table holds are not appended again.
            const UpdateMergeCount c =
                DbfMerge::Resume(mergeFile_, tableFile_, KeyField(table_), noted ? &note : nullptr);
            if (noted && c.tableChanged)
                Trace(QStringLiteral("Table %1 changed since the merge began: rows it holds are not appended again")
                          .arg(tableFile_));
            TraceCounts(c);
            if (noted)
                MarkJournalDone(noteFile_);
            Trace(QStringLiteral("Importing data: ") + mergeFile_);
        }
        RemoveMerged(mergeFile_, mergeFile_);
        RemoveMemoFile(mergeFile_);
    }
    // A note without its merge file belongs to a merge that ended or never began.
    if (!FileExists(mergeFile_) && FileExists(noteFile_))
        QFile::remove(noteFile_);
}

void TTableCheck::MergeUpdateFile()
{
    current_ = updateFile_;
    if (!FileExists(updateFile_))
        return;
    Trace(FileReport(QStringLiteral("New File: "), updateFile_));
    if (!FileExists(tableFile_))
        return;
    // Moved over a merge file that is still there, the earlier merge's rows would be lost.
    if (FileExists(mergeFile_)) {
        Wait(updateFile_, QStringLiteral("Update file not merged: the file %1 of an earlier merge is still there. "
                                         "The file stays for the next start.")
                              .arg(mergeFile_));
        return;
    }
    // An update file that is no table raises here, under the file's own name; it is read
    // a record at a time, never held whole. One that cannot be merged stays, whole, and
    // the table is not touched.
    const QString why = DbfMerge::Refusal(updateFile_, tableFile_, KeyField(table_));
    if (!why.isEmpty()) {
        Wait(updateFile_,
             QStringLiteral("Update file not merged: ") + why + QStringLiteral(". The file stays for correcting."));
        return;
    }
    Trace(FileReport(QStringLiteral("Original File: "), tableFile_));
    Trace(QStringLiteral("Importing data: ") + updateFile_);
    if (!CopyOver(tableFile_, table_ + QStringLiteral(".dbk"))) {
        const QString text = QStringLiteral("Error Copying File to: ") + table_ + QStringLiteral(".dbk");
        Application.MessageBox(text, tableFile_, MB_OK);
        Trace(text);
    }
    // A table or update file open in an office suite is in use: merged now, the suite's
    // next save of either would drop or bring back the rows.
    WaitForOfficeLock(tableFile_, DbfFile::kLockWaitMs);
    WaitForOfficeLock(updateFile_, DbfFile::kLockWaitMs);
    // The update file's rows join the table (after its copy was taken); when the append
    // fails its own rows go again, the error ends this table's check and the update file
    // stays for the next start. The file takes a name of its own first: found under that
    // name, it is a merge begun before, and the note says on which table and where.
    CheckDatabaseStep("move");
    const bool noted = SaveBinaryFile(noteFile_, DbfMerge::NoteText(DbfMerge::BeginNote(tableFile_)));
    if (noted &&
        std::rename(QFile::encodeName(updateFile_).constData(), QFile::encodeName(mergeFile_).constData()) == 0) {
        // The new name is on the disk before the rows are: after a power cut the update
        // file never comes back under its old name beside a table that holds its rows.
        SyncFolder(DataFolder);
        CheckDatabaseStep("append");
        try {
            TraceCounts(DbfMerge::Append(mergeFile_, tableFile_, KeyField(table_)));
        } catch (const EMergeNotUndone&) {
            // Some of its rows may be in the table still: the merge file and its note stay,
            // and the next start ends the merge as one that was interrupted.
            current_ = mergeFile_;
            throw;
        } catch (...) {
            // None of the merge's rows is left: the update file gets its name back.
            std::rename(QFile::encodeName(mergeFile_).constData(), QFile::encodeName(updateFile_).constData());
            SyncFolder(DataFolder);
            QFile::remove(noteFile_);
            throw;
        }
        MarkJournalDone(noteFile_);
        CheckDatabaseStep("remove");
        RemoveMerged(mergeFile_, updateFile_);
        RemoveMemoFile(mergeFile_);
        QFile::remove(noteFile_);
    } else {
        const int cause = errno;
        QFile::remove(noteFile_);
        // A file that cannot be moved aside cannot be removed either: merged, its rows
        // would come in again at every start, over the user's edits. It is left for a
        // start where it can be moved; the table stays as it is.
        const QString reason = QString::fromLocal8Bit(std::strerror(cause));
        Wait(updateFile_, QStringLiteral("Update file not merged: it cannot be moved aside for the merge (") + reason +
                              QStringLiteral("). The table is left as it was."));
    }
}

void TTableCheck::VirtualStore()
{
    if (userName_.size() == 0)
        return;
    const QString virtualFolder = QStringLiteral("C:\\Users\\") + userName_ +
                                  QStringLiteral("\\AppData\\Local\\VirtualStore\\ProgramData\\Kestrovan\\");
    const QString virtualFile = virtualFolder + table_ + QStringLiteral(".dbf");
    const QString localFile = WindowsPathToLocal(virtualFile);
    if (localFile.isEmpty() || !FileExists(localFile))
        return;
    current_ = localFile;
    Trace(QStringLiteral("Virtual File ") + virtualFile);
    Application.MessageBox(QStringLiteral("Virtual file found: ") + virtualFile + QStringLiteral("\r\n") +
                               QStringLiteral("Make sure UAC for ") + QStringLiteral("\r\n") + DataFolder +
                               QStringLiteral("\r\n") + QStringLiteral("is set for Modify/Write for user: ") +
                               userName_,
                           QStringLiteral("Virtual File"), MB_OK);
    AppendTable(owner_, WindowsPathToLocal(virtualFolder + table_), table_);
    // A rename never replaces an older copy of that name: it fails, and the rows come in
    // again at the next check, as on the system it was made for.
    if (QFile::rename(localFile, WindowsPathToLocal(virtualFolder + table_ + QStringLiteral(".dbk")))) {
        // Renamed for good: brought back by a power cut, its rows would come in again.
        SyncFolder(QFileInfo(localFile).absolutePath());
        Trace(QStringLiteral("Renamed File ") + table_ + QStringLiteral(".dbk"));
    } else {
        Application.MessageBox(virtualFile, QStringLiteral("Error Renaming File"), MB_OK);
    }
}

void ShowWaitingFiles(const QList<TWaitingFile>& waiting)
{
    if (waiting.isEmpty())
        return;
    if (waiting.size() == 1) {
        Application.MessageBox(waiting[0].why, waiting[0].file, MB_OK);
        return;
    }
    QStringList lines;
    for (const TWaitingFile& w : waiting)
        lines << w.file + QStringLiteral("\r\n") + w.why;
    Application.MessageBox(lines.join(QStringLiteral("\r\n\r\n")), QStringLiteral("Files not merged"), MB_OK);
}
