// Bringing the rows of an update file (a table made elsewhere, often by an office
// suite) into a table: checked whole before the table is touched, then appended in
// pieces of bounded size.
//
// An update file is refused, with a reason naming what is wrong, when it was cut short,
// when it holds more than kMaxUpdateRecords records, when it lacks the table's key field
// or shares no field with it, or when one of its rows cannot be stored as it stands: a
// byte its code page does not define, a character the table's code page cannot hold, a
// text (or memo) wider than its field, a value of the wrong kind, a row without a key.
// Rows whose fields are all empty are left out; so is a row identical in every field to
// one the table held before the merge (two such rows within the update file both go in).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "DbError.h"

struct UpdateMergeCount {
    int appended = 0;
    int duplicates = 0;  // rows the table held already
    int empty = 0;       // rows with every field empty
    int resumed = 0;     // rows an interrupted merge of the same file had appended already
    bool tableChanged = false;  // resumed on a table other than the one the merge began on
};

// The note a merge keeps beside its update file while it runs: the table file it began
// on (device, inode), its size and record count then, and whether the merge ended.
struct MergeNote {
    bool done = false;
    bool knowsFile = false;  // false for a note of an earlier version, which kept only the count
    quint64 dev = 0, ino = 0;
    qint64 size = 0;
    int count = 0;
};

// A merge whose failure could not be undone (the table held by another program past the
// wait, say): its own records may still be in the table, so it is left as an
// interrupted merge for Resume to end.
class EMergeNotUndone : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

namespace DbfMerge {

// The most records an update file may hold: past it the file is refused rather than
// read, whatever it holds.
constexpr qint64 kMaxUpdateRecords = 1000000;
// The records built and appended at a time.
inline int PieceRecords = 4096;

// Why the update file cannot be merged into the table (a sentence without its final
// point), or an empty text when it can. Raises EDatabaseError when either file cannot
// be opened as a table.
QString Refusal(const QString& update, const QString& table, const QString& keyField);

// The note for a merge into the table beginning now; its text, and the text read back
// (false when it is no such note). The first byte of the text is what marks it done.
MergeNote BeginNote(const QString& table);
QByteArray NoteText(const MergeNote& note);
bool ReadNote(const QByteArray& text, MergeNote& note);

// Appends the update file's rows to the table, keeping the program's own lock file
// beside the table meanwhile. When a piece cannot be written (or the file turns out
// refused after all), this merge's own records go again and EDatabaseError is raised:
// the last of them are cut off when nothing was written behind them, the rest are
// marked deleted, a piece at a time; a row another program wrote meanwhile stays. When
// that undo fails too, EMergeNotUndone is raised (naming both errors).
UpdateMergeCount Append(const QString& update, const QString& table, const QString& keyField);

// Ends a merge that was interrupted (the program killed inside it) by appending the rows
// of the update file that the table does not hold yet; nothing of the table is cut. On
// the table the note says the merge began on, the rows behind the noted count are the
// interrupted merge's own (or another writer's): each matches one row of the update
// file at most, so a row twice in the file comes in twice. On a table replaced or
// shortened since, or without a note, a row the table holds anywhere is not appended.
// The update file's checks and bounds are those of Append.
UpdateMergeCount Resume(const QString& update, const QString& table, const QString& keyField, const MergeNote* note);

// Called after each piece of a merge is written (the first record and the count); does
// nothing unless a test writes between the pieces.
inline std::function<void(int, int)> AfterPiece;

}  // namespace DbfMerge
