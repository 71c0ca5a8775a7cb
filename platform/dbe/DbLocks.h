// Locks between programs that share the data folder, beside the advisory locks on the
// table files themselves (DbfFile::lock):
// - the folder's check lock, so that one program at a time runs the start-up table
//   check (and merges update files) in a data folder;
// - the office suite's lock files. A desktop office suite that opens a file keeps
//   ".~lock.<file name>#" beside it, one line "author,system user,host,date,profile;"
//   (fields with ',' ';' '\' escaped by '\'), and takes no OS lock; it saves by writing
//   a new file. Such a file makes a table in use for the engine's writes; while the
//   program has a table open it keeps a lock file of its own there (its profile field
//   names the process), which the office suite answers by opening the table read-only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The folder's check lock (an advisory lock on the folder itself, so no file is made
// in it). Given back when the object goes.
class TFolderLock {
public:
    TFolderLock() = default;
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    // Waits at most waitMs while another program holds the folder's lock. False only
    // when it was still held then; a folder that cannot be opened or a file system
    // without such locks has nobody to share the lock with, and counts as taken.
    bool Acquire(const QString& folder, int waitMs);
    void Release();

private:
    int fd_ = -1;
};

// ".~lock.<name>#" beside the file.
QString OfficeLockFile(const QString& file);
// Another program's lock file beside the file: who holds it, for messages ("root on vm
// since 12.12.2026 19:54, lock file /data/.~lock.KyrCust.dbf#"). Empty when there is
// none, or when it is one of this program's own (made by any of its processes: those
// share the table through the file locks).
QString OfficeLockHolder(const QString& file);
// Raises EDatabaseError ("Table <file> is in use: another program has it open (...).
// Close ...") when another program's lock file is still beside the file after waitMs.
// A lock file that names this system user on this host may be left over from an office
// program that was killed: with a question set, the user is asked first whether that
// program is still open (once per wait); on No the lock file is removed and the wait
// ends. A lock file of another user or host is never removed.
void WaitForOfficeLock(const QString& file, int waitMs);

// Asks the user a Yes/No question (text, caption); true for Yes. The program sets one
// that shows a box; with none set (headless, tests) nothing is asked and a lock file is
// only waited for. Must not raise.
using OfficeLockQuestion = std::function<bool(const QString& text, const QString& caption)>;
void SetOfficeLockQuestion(OfficeLockQuestion question);

// While one lives, a lock file the user said is still held (the same file with the same
// line) is not asked about again: one check of the tables asks once per lock file.
class TOfficeLockAnswers {
public:
    TOfficeLockAnswers();
    ~TOfficeLockAnswers();
    TOfficeLockAnswers(const TOfficeLockAnswers&) = delete;
    TOfficeLockAnswers& operator=(const TOfficeLockAnswers&) = delete;
};

// Removes the lock files in the folder that this program made on this host for a
// process that is gone (killed, or the machine stopped); returns their paths.
QStringList RemoveStaleOfficeLocks(const QString& folder);

// Keeps the program's own lock file beside a table while the object lives; objects of
// one process on one file share it. Where another program's lock file is there, or the
// folder takes no new file, nothing is made; Renew tries again.
class TOfficeLockHold {
public:
    explicit TOfficeLockHold(const QString& file);
    ~TOfficeLockHold();
    TOfficeLockHold(const TOfficeLockHold&) = delete;
    TOfficeLockHold& operator=(const TOfficeLockHold&) = delete;
    void Renew();

private:
    QString lockFile_;
};
