#include "DbfMerge.h"

#include "DbfCodePage.h"
#include "DbfFile.h"
#include "DbLocks.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// An unmarked file's text with a DOS code page's letter in it (read as Windows-1252 it
// would come in as other characters): where, and how to put it right. A long text (a
// memo) is shown around the byte only.
QString DosSetRefusal(const QString& text, int at)
{
    QByteArray bytes;
    DbfCodePage::Encode(1252, text.mid(at, 1), bytes);
    const int from = std::max(0, at - 20);
    const QString shown = (from > 0 ? QStringLiteral("...") : QString()) + text.mid(from, at - from + 21) +
                          (at + 21 < text.size() ? QStringLiteral("...") : QString());
    return QStringLiteral("byte 0x%1 between two letters in \"%2\" is a letter of a DOS character set, which the "
                          "file does not name: save it again with the character set Windows-1252 or UTF-8 in the "
                          "office suite's dBASE options")
        .arg(QString::asprintf("%02X", static_cast<unsigned char>(bytes.at(0))), shown);
}

// Builds the table's record for each row of the update file, fields matched by name.
class RowBuilder {
public:
    enum Kind { Row, Deleted, Empty, Refused };

    RowBuilder(const DbfFile& src, const DbfFile& dest, const QString& keyField) : src_(src), dest_(dest)
    {
        for (size_t i = 0; i < src.fields().size(); ++i) {
            const int di = dest.fieldIndex(src.fields()[i].name);
            if (di >= 0)
                map_.emplace_back(static_cast<int>(i), di);
        }
        key_ = dest.fieldIndex(keyField);
        QStringList missing;
        for (const DbfFieldDef& f : dest.fields())
            if (src.fieldIndex(f.name) < 0)
                missing << f.name;
        if (map_.empty() || (key_ >= 0 && src.fieldIndex(keyField) < 0)) {
            QStringList own;
            for (const DbfFieldDef& f : src.fields())
                own << f.name;
            fieldRefusal_ = QStringLiteral("it lacks the field%1 %2 of table %3 (its own fields: %4)")
                                .arg(missing.size() == 1 ? QString() : QStringLiteral("s"),
                                     missing.join(QStringLiteral(", ")), dest.path(), own.join(QStringLiteral(", ")));
            return;
        }
        // A column the table has no field for would be dropped with the file, and what
        // the user typed there with it (a header typed other than the table's field).
        QStringList unknown;
        for (const DbfFieldDef& f : src.fields())
            if (dest.fieldIndex(f.name) < 0)
                unknown << f.name;
        if (!unknown.isEmpty()) {
            QStringList fields;
            for (const DbfFieldDef& f : dest.fields())
                fields << f.name;
            fieldRefusal_ =
                QStringLiteral("its column%1 %2 %3 no field of table %4 (the table's fields: %5)")
                    .arg(unknown.size() == 1 ? QString() : QStringLiteral("s"), unknown.join(QStringLiteral(", ")),
                         unknown.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"), dest.path(),
                         fields.join(QStringLiteral(", ")));
        }
    }

    const QString& fieldRefusal() const { return fieldRefusal_; }

    Kind build(const QByteArray& rec, int recno, QByteArray& out, QString& problem) const
    {
        if (rec.at(0) == '*')
            return Deleted;
        out = dest_.blankRecord();
        bool any = false;
        bool keyEmpty = true;
        for (const auto& [si, di] : map_) {
            const DbfFieldDef& sf = src_.fields()[si];
            const DbfFieldDef& df = dest_.fields()[di];
            auto refuse = [&](const QString& why) {
                problem = QStringLiteral("row %1, field %2: %3").arg(recno + 1).arg(sf.name, why);
                return Refused;
            };
            QVariant v;
            if (std::strchr("NFDL", sf.type) == nullptr) {
                QString text;
                QString why;
                if (!src_.strictText(rec.constData(), si, text, why))
                    return refuse(why);
                if (src_.codePage() == 0) {
                    const int at = DbfCodePage::DosLetterAt(text);
                    if (at >= 0)
                        return refuse(DosSetRefusal(text, at));
                }
                if (!text.isEmpty())
                    v = text;
            } else {
                v = src_.value(rec.constData(), si);
            }
            if (!v.isValid())
                continue;
            any = true;
            if (di == key_)
                keyEmpty = v.toString().trimmed().isEmpty();
            if (v.typeId() == QMetaType::QString && df.type == 'C') {
                QByteArray bytes;
                int bad = 0;
                const QString text = v.toString();
                if (!DbfCodePage::Encode(dest_.writeCodePage(), text, bytes, &bad))
                    return refuse(QStringLiteral("the character '%1' cannot be held in the table's code page %2")
                                      .arg(text.mid(bad, text.at(bad).isHighSurrogate() ? 2 : 1))
                                      .arg(dest_.writeCodePage()));
                if (bytes.size() > df.width)
                    return refuse(QStringLiteral("the text of %1 characters does not fit the table's field (width %2)")
                                      .arg(text.size())
                                      .arg(df.width));
            }
            try {
                dest_.setValue(out, di, v);
            } catch (const EDatabaseError& e) {
                return refuse(e.Message);
            } catch (const EConvertError& e) {
                return refuse(e.Message);
            }
        }
        if (!any)
            return Empty;
        // A row the table could never find again by its key (the browser refuses one too).
        if (key_ >= 0 && keyEmpty) {
            problem =
                QStringLiteral("row %1, field %2: the key is empty").arg(recno + 1).arg(dest_.fields()[key_].name);
            return Refused;
        }
        return Row;
    }

private:
    const DbfFile& src_;
    const DbfFile& dest_;
    std::vector<std::pair<int, int>> map_;  // update file's field -> table's field
    int key_ = -1;
    QString fieldRefusal_;
};

// A row's values as the table reads them, so rows that are stored with other spacing
// or number forms but hold the same values compare equal. A blank number is 0 here: the
// office suite writes every blank number as 0, so the table's own rows come back so in a
// file made from the whole list.
QString RowValues(const DbfFile& f, const char* rec)
{
    QString key;
    for (size_t i = 0; i < f.fields().size(); ++i) {
        const QVariant v = f.value(rec, static_cast<int>(i));
        const char type = f.fields()[i].type;
        if (!v.isValid() && (type == 'N' || type == 'F'))
            key += QStringLiteral("n0");
        else if (!v.isValid())
            key += QLatin1Char('-');
        else if (v.typeId() == QMetaType::Double)
            key += QLatin1Char('n') + QString::number(v.toDouble(), 'g', 17);
        else if (v.typeId() == QMetaType::QDate)
            key += QLatin1Char('d') + v.toDate().toString(Qt::ISODate);
        else
            key += QLatin1Char('v') + v.toString();
        key += QChar(0x1F);
    }
    return key;
}

// The table's live rows first..last-1 by the hash of their values (with their record
// numbers), so a row is looked up among millions without holding their texts. Taken
// one at a time (consumed), a row matches one row of the update file only.
class RowIndex {
public:
    RowIndex(const DbfFile& dest, int first, int last) : dest_(dest)
    {
        {
            // Held for the whole scan: a table cut short under a mapping ends the process.
            const DbfFile::Locker locker(&dest, false);
            const int n = std::min(last, dest.recordCount());
            const DbfFile::Mapping map = dest.mapRecords(n);
            const size_t rl = static_cast<size_t>(dest.recordLength());
            for (int r = std::max(first, 0); r < n; ++r) {
                const char* rec = map.records() + static_cast<size_t>(r) * rl;
                if (*rec != '*')
                    rows_.emplace_back(qHash(RowValues(dest, rec)), r);
            }
        }
        std::sort(rows_.begin(), rows_.end());
        taken_.assign(rows_.size(), false);
    }
    bool holds(const QByteArray& record, bool take = false)
    {
        const QString values = RowValues(dest_, record.constData());
        const size_t h = qHash(values);
        auto it = std::lower_bound(rows_.begin(), rows_.end(), std::make_pair(h, -1));
        for (; it != rows_.end() && it->first == h; ++it) {
            const size_t at = static_cast<size_t>(it - rows_.begin());
            if (take && taken_[at])
                continue;
            const QByteArray held = dest_.readRecord(it->second);
            if (held.at(0) != '*' && RowValues(dest_, held.constData()) == values) {
                if (take)
                    taken_[at] = true;
                return true;
            }
        }
        return false;
    }

private:
    const DbfFile& dest_;
    std::vector<std::pair<size_t, int>> rows_;
    std::vector<bool> taken_;
};

QString FileRefusal(const DbfFile& src)
{
    const qint64 declared = src.declaredRecordCount();
    const qint64 held = src.heldRecordCount();
    if (declared > held)
        return QStringLiteral("its header counts %1 records but the file holds only %2: %3 records are missing "
                              "(the file was cut short, as an interrupted copy leaves it)")
            .arg(declared)
            .arg(held)
            .arg(declared - held);
    if (declared > DbfMerge::kMaxUpdateRecords)
        return QStringLiteral("it holds %1 records, more than the %2 an update file may hold")
            .arg(declared)
            .arg(DbfMerge::kMaxUpdateRecords);
    return QString();
}

}  // namespace

QString DbfMerge::Refusal(const QString& update, const QString& table, const QString& keyField)
{
    DbfFile src(update);
    QString why = FileRefusal(src);
    if (!why.isEmpty())
        return why;
    DbfFile dest(table);
    RowBuilder rows(src, dest, keyField);
    if (!rows.fieldRefusal().isEmpty())
        return rows.fieldRefusal();
    const int n = src.recordCount();
    QByteArray out;
    for (int r = 0; r < n; ++r)
        if (rows.build(src.readRecord(r), r, out, why) == RowBuilder::Refused)
            return why;
    return QString();
}

namespace {

// What a merge appended, for its undo: the pieces (first record, count) and the file's
// stamp after the last of them.
struct OwnRecords {
    std::vector<std::pair<int, int>> pieces;
    DbfFile::Stamp lastWrite;
};

// Takes this merge's own records away again and nothing else: the run of them at the
// end of the table is cut off while nothing was appended behind it, the others are
// marked deleted a piece at a time.
void UndoOwn(DbfFile& dest, OwnRecords& own, const DbfFile::AppendPoint& start)
{
    if (own.pieces.empty())
        return;
    const int end = own.pieces.back().first + own.pieces.back().second;
    int first = end;
    size_t keep = own.pieces.size();
    while (keep > 0 && own.pieces[keep - 1].first + own.pieces[keep - 1].second == first)
        first = own.pieces[--keep].first;
    if (dest.cutOwnAppend(first, end, own.lastWrite, &start))
        own.pieces.resize(keep);
    const int step = std::max(DbfMerge::PieceRecords, 1);
    for (const auto& [pieceFirst, size] : own.pieces)
        for (int r = pieceFirst; r < pieceFirst + size; r += step)
            dest.markDeleted(r, std::min(step, pieceFirst + size - r));
}

// The rows of the update file that the table's rows before `heldEnd` (-1: all of them)
// do not hold go to the table in pieces; `resuming`, the rows from `heldEnd` on are an
// interrupted merge's, each matching one row of the file at most.
UpdateMergeCount AppendRows(const QString& update, const QString& table, const QString& keyField, int heldEnd,
                            bool resuming)
{
    DbfFile src(update);
    DbfFile dest(table);
    auto refused = [&](const QString& why) {
        return EDatabaseError(QStringLiteral("Cannot append %1 to %2: %3").arg(update, table, why));
    };
    QString why = FileRefusal(src);
    if (!why.isEmpty())
        throw refused(why);
    RowBuilder rows(src, dest, keyField);
    if (!rows.fieldRefusal().isEmpty())
        throw refused(rows.fieldRefusal());
    // The program's own lock file stands beside the table for the merge's whole time: an
    // office suite opening the table meanwhile says it is in use, and its save can drop
    // no merged row.
    const TOfficeLockHold officeLock(table);
    const DbfFile::AppendPoint point = dest.appendPoint();
    RowIndex held(dest, 0, heldEnd < 0 ? point.count : heldEnd);
    RowIndex resumed(dest, heldEnd < 0 ? point.count : heldEnd, resuming ? point.count : 0);
    UpdateMergeCount count;
    OwnRecords own;
    try {
        std::vector<QByteArray> piece;
        piece.reserve(static_cast<size_t>(std::max(DbfMerge::PieceRecords, 1)));
        auto flush = [&] {
            if (piece.empty())
                return;
            DbfFile::Stamp after;
            const int first = dest.appendRecords(piece, nullptr, &after);
            own.pieces.emplace_back(first, static_cast<int>(piece.size()));
            own.lastWrite = after;
            count.appended += static_cast<int>(piece.size());
            piece.clear();
            if (DbfMerge::AfterPiece)
                DbfMerge::AfterPiece(first, own.pieces.back().second);
        };
        const int n = src.recordCount();
        for (int r = 0; r < n; ++r) {
            QByteArray out;
            switch (rows.build(src.readRecord(r), r, out, why)) {
            case RowBuilder::Refused: throw refused(why);
            case RowBuilder::Empty: ++count.empty; break;
            case RowBuilder::Deleted: break;
            case RowBuilder::Row:
                if (held.holds(out)) {
                    ++count.duplicates;
                } else if (resuming && resumed.holds(out, true)) {
                    ++count.resumed;
                } else {
                    piece.push_back(std::move(out));
                    if (static_cast<int>(piece.size()) >= DbfMerge::PieceRecords)
                        flush();
                }
                break;
            }
        }
        flush();
    } catch (const Exception& e) {
        try {
            UndoOwn(dest, own, point);
        } catch (const Exception& undo) {
            throw EMergeNotUndone(e.Message + QStringLiteral("; its rows could not be taken back: ") + undo.Message);
        }
        throw;
    } catch (...) {
        UndoOwn(dest, own, point);
        throw;
    }
    return count;
}

}  // namespace

MergeNote DbfMerge::BeginNote(const QString& table)
{
    const DbfFile dest(table);
    const DbfFile::Locker locker(&dest, false);
    const DbfFile::Stamp s = dest.stamp();
    MergeNote note;
    note.knowsFile = true;
    note.dev = s.dev;
    note.ino = s.ino;
    note.size = s.size;
    note.count = dest.recordCount();
    return note;
}

QByteArray DbfMerge::NoteText(const MergeNote& note)
{
    return QStringLiteral("%1 %2 %3 %4 %5 file\n")
        .arg(note.done ? QLatin1Char('D') : QLatin1Char('B'))
        .arg(note.count)
        .arg(note.size)
        .arg(note.dev)
        .arg(note.ino)
        .toLatin1();
}

bool DbfMerge::ReadNote(const QByteArray& text, MergeNote& note)
{
    // "B count size [tail]" from an earlier version; "B count size dev ino file" now.
    const QList<QByteArray> parts = text.trimmed().split(' ');
    if (parts.size() < 3 || (parts[0] != "B" && parts[0] != "D"))
        return false;
    note = MergeNote();
    note.done = parts[0] == "D";
    bool okCount = false, okSize = false;
    note.count = parts[1].toInt(&okCount);
    note.size = parts[2].toLongLong(&okSize);
    if (!okCount || !okSize || note.count < 0)
        return false;
    if (parts.size() == 6 && parts[5] == "file") {
        bool okDev = false, okIno = false;
        note.dev = parts[3].toULongLong(&okDev);
        note.ino = parts[4].toULongLong(&okIno);
        if (!okDev || !okIno)
            return false;
        note.knowsFile = true;
    }
    return true;
}

UpdateMergeCount DbfMerge::Append(const QString& update, const QString& table, const QString& keyField)
{
    return AppendRows(update, table, keyField, -1, false);
}

UpdateMergeCount DbfMerge::Resume(const QString& update, const QString& table, const QString& keyField,
                                  const MergeNote* note)
{
    bool same = false;
    {
        const DbfFile dest(table);
        const DbfFile::Locker locker(&dest, false);
        const DbfFile::Stamp s = dest.stamp();
        same = note && note->knowsFile && s.dev == note->dev && s.ino == note->ino && s.size >= note->size &&
               dest.recordCount() >= note->count;
    }
    UpdateMergeCount count = AppendRows(update, table, keyField, same ? note->count : INT_MAX, same);
    count.tableChanged = !same;
    return count;
}
