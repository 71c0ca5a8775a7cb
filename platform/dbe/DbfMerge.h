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

#include <QString>

#include "DbError.h"

struct UpdateMergeCount {
    int appended = 0;
    int duplicates = 0;  // rows the table held already
    int empty = 0;       // rows with every field empty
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

// Appends the update file's rows to the table. When a piece cannot be written (or the
// file turns out refused after all), the table goes back to what it was and
// EDatabaseError is raised.
UpdateMergeCount Append(const QString& update, const QString& table, const QString& keyField);

}  // namespace DbfMerge
