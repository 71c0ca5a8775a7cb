/*
 * Gives the program's data sets their rows. A TDataSet keeps a cursor, a state (inactive, browse,
 * edit or insert) and an edit buffer, and reaches its rows only through a RowSource: TTable fills
 * it with a TableSource over one dBASE file, and TQuery fills it with a QuerySource over
 * RunSelect's result. Reads go through RowSource::value by row position, while Post, Delete and
 * Refresh hand the buffer or the position to the source, which writes by record number. Each
 * table's list of undeleted record numbers is shared through a cache keyed by file path and
 * guarded by IndexLock, used while the file's stamp matches. Moving the cursor first ends a
 * pending edit, a source that finds its file replaced makes the data set read its rows again, and
 * TBatchMove copies rows between tables by field name.
 */
#include "DbTables.h"

#include "DbLocks.h"
#include "DbSql.h"
#include "DbfFile.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

// The session used when nothing else is set; Session starts out pointing at it.
static TSession DefaultSession;
TSession* Session = &DefaultSession;

// ---- Row sources: where a data set's rows come from and go to ----

namespace {

// A data set's view of one column: the dBASE type letter, width and decimals, and fileField, the
// table file's field that receives writes (-1 for a query column with no source field).
struct FieldInfo {
    QString name;
    char type = 'C';
    int width = 0;
    int decimals = 0;
    int fileField = -1;  // the field in the table file that takes the value, -1 for none
};

// Maps a dBASE type letter to a field kind. N with no decimals is an integer, N with decimals and
// F are floats, and C or any other letter reads as a string.
TFieldType KindOf(const FieldInfo& f)
{
    switch (f.type) {
    case 'N':
        return f.decimals == 0 ? ftInteger : ftFloat;
    case 'F':
        return ftFloat;
    case 'D':
        return ftDate;
    case 'L':
        return ftBoolean;
    default:
        return ftString;
    }
}

// The display text of a value. Null or invalid gives an empty string, a date (or the date part of
// a date-time) uses the short date format, a boolean gives True or False, and a whole number gives
// plain digits.
QString TextOf(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
        return FloatToStr(v.toDouble());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(v.toLongLong());
    case QMetaType::QDate:
        return DateToStr(v.toDate());
    case QMetaType::QDateTime:
        return DateToStr(v.toDateTime().date());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

// Rows are addressed by position 0..count()-1. physical gives the record number behind a position,
// or -1 where there is none; Refresh uses it to find the same row again after a reload.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int count() = 0;
    virtual QVariant value(int row, int field) = 0;
    virtual int physical(int row) = 0;
    virtual bool canModify() = 0;
    virtual void update(int row, const std::vector<QVariant>& values) = 0;
    virtual int append(const std::vector<QVariant>& values) = 0;  // the new row
    virtual void remove(int row) = 0;
    virtual void reload() = 0;
    // Checks that a value fits its field; raises when it does not.
    virtual void check(int field, const QVariant& v) = 0;
    // The file under the table's name is no longer the one the rows were read from.
    virtual bool stale() { return false; }
    // The table file written into, empty for none.
    virtual QString path() { return QString(); }
    // The bytes a text takes in the table's code page (its characters where nothing is written).
    virtual qsizetype textBytes(const QString& text) { return text.size(); }
};

// The record numbers of a table's rows (its records not deleted), kept per file while
// the file's stamp says nothing changed, so that opening a large table to append one
// row does not read the whole file each time.
struct RowIndex {
    // The file's stamp when rows was taken. An entry is used only while the file's stamp still
    // equals it.
    DbfFile::Stamp stamp;
    std::vector<int> rows;
};
// Guards every access to IndexCache, which all TableSources share.
std::mutex IndexLock;
// A function-local static map keyed by the table file's path.
std::map<QString, RowIndex>& IndexCache()
{
    static std::map<QString, RowIndex> cache;
    return cache;
}

// A table: the file's records that are not deleted, in record order.
class TableSource : public RowSource {
public:
    // Fills the caller's field list from the file's field definitions, each field writing to its
    // own position in the file. The row list is read last, after any lock hold has been made.
    TableSource(const QString& path, std::vector<FieldInfo>& fields) : file_(path)
    {
        // While the table is open another program's office suite opens it read-only.
        if (file_.writable())
            hold_ = std::make_unique<TOfficeLockHold>(file_.path());
        fields.clear();
        for (size_t i = 0; i < file_.fields().size(); ++i) {
            const DbfFieldDef& d = file_.fields()[i];
            fields.push_back({d.name, d.type, d.width, d.decimals, static_cast<int>(i)});
        }
        reload();
    }
    int count() override { return static_cast<int>(rows_.size()); }
    // Goes through record(), so asking for several fields of one row reads the file only once.
    QVariant value(int row, int field) override { return file_.value(record(row).constData(), field); }
    int physical(int row) override { return rows_[row]; }
    bool canModify() override { return true; }
    // Reads the record fresh, changes only the fields given, and writes it back. forget drops this
    // file's shared index and clears stamp_ before the write, so a list is never paired with a
    // stamp from before the write.
    void update(int row, const std::vector<QVariant>& values) override
    {
        renew();
        QByteArray r = file_.readRecord(rows_[row]);
        // values is indexed by field position, which for a table is also the file's field index.
        for (size_t i = 0; i < values.size(); ++i)
            file_.setValue(r, static_cast<int>(i), values[i]);
        cached_ = -1;
        forget();
        file_.writeRecord(rows_[row], r);
    }
    // Builds a blank record, sets the given fields and appends it. It then decides whether the
    // shared index can be carried forward to the new stamp or must be dropped.
    int append(const std::vector<QVariant>& values) override
    {
        renew();
        QByteArray r = file_.blankRecord();
        for (size_t i = 0; i < values.size(); ++i)
            file_.setValue(r, static_cast<int>(i), values[i]);
        DbfFile::Stamp before, after;
        const int recno = file_.appendRecords({r}, &before, &after);
        // current holds only when the stamp before the write equals stamp_ and the new record
        // takes the number known_. For example, after a read of 10 records (known_ 10), an append
        // that returns 10 with an unchanged stamp keeps rows_ plus record 10 as the cache entry.
        const bool current = before == stamp_ && recno == known_;
        rows_.push_back(recno);
        // known_ and stamp_ now describe the file after this append, so a second append in a row
        // can take the same path.
        known_ = recno + 1;
        stamp_ = after;
        // Only when nobody else wrote since this data set read the file does its row
        // list describe the file after the append.
        std::lock_guard<std::mutex> g(IndexLock);
        if (current)
            IndexCache()[file_.path()] = RowIndex{after, rows_};
        else
            IndexCache().erase(file_.path());
        // The new row always takes the last position in this data set.
        return static_cast<int>(rows_.size()) - 1;
    }
    // Marks the record deleted in the file and drops its position, so every later position shifts
    // down by one. The shared index is dropped first because the list changes.
    void remove(int row) override
    {
        renew();
        forget();
        file_.markDeleted(rows_[row]);
        cached_ = -1;
        rows_.erase(rows_.begin() + row);
    }
    void reload() override
    {
        cached_ = -1;
        rows_.clear();
        // Held to the scan's end (the mapping holds it too): a table cut short under a
        // mapping ends the process.
        const DbfFile::Locker locker(&file_, false);
        // n, stamp_ and known_ are all taken under the same lock, so they describe one state of
        // the file.
        const int n = file_.recordCount();
        stamp_ = file_.stamp();
        known_ = n;
        {
            std::lock_guard<std::mutex> g(IndexLock);
            const auto it = IndexCache().find(file_.path());
            // A cached list is used only with the same stamp and no record number at or past the
            // current count; an empty list passes. For example, a list ending at record 41 with n
            // 40 is refused, and the file is scanned.
            if (it != IndexCache().end() && it->second.stamp == stamp_ &&
                (it->second.rows.empty() || it->second.rows.back() < n)) {
                rows_ = it->second.rows;
                return;
            }
        }
        // Maps the n records and keeps each record whose first byte, the deleted flag, is not '*'.
        const DbfFile::Mapping map = file_.mapRecords(n);
        rows_.reserve(n);
        const int rl = file_.recordLength();
        for (int i = 0; i < n; ++i)
            if (map.records()[static_cast<size_t>(i) * rl] != '*')
                rows_.push_back(i);
        std::lock_guard<std::mutex> g(IndexLock);
        IndexCache()[file_.path()] = RowIndex{stamp_, rows_};
    }
    // Writes the value into a scratch blank record, so setValue raising is the whole check and
    // nothing reaches the file.
    void check(int field, const QVariant& v) override
    {
        QByteArray r = file_.blankRecord();
        file_.setValue(r, field, v);
    }
    bool stale() override { return !file_.isCurrent(); }
    QString path() override { return file_.path(); }
    qsizetype textBytes(const QString& text) override { return file_.textBytes(text); }
    // Used by TTable::EmptyTable, which calls forget before emptying the file.
    DbfFile& file() { return file_; }
    // Drops the shared row index for this path and clears stamp_, which append compares with the
    // file's stamp before it writes.
    void forget()
    {
        std::lock_guard<std::mutex> g(IndexLock);
        IndexCache().erase(file_.path());
        stamp_ = DbfFile::Stamp();
    }

private:
    // A one-record cache. cached_ holds the record number whose bytes are in cache_, and it is set
    // to -1 after each write, so a read after update or remove never returns the old bytes.
    const QByteArray& record(int row)
    {
        if (cached_ != rows_[row]) {
            cache_ = file_.readRecord(rows_[row]);
            cached_ = rows_[row];
        }
        return cache_;
    }
    // Renews the office lock hold before each write, when one was made.
    void renew()
    {
        if (hold_)
            hold_->Renew();
    }
    DbfFile file_;
    std::unique_ptr<TOfficeLockHold> hold_;
    // The record numbers of the undeleted records: position i shows record rows_[i].
    std::vector<int> rows_;
    QByteArray cache_;
    int cached_ = -1;
    DbfFile::Stamp stamp_;  // the file as rows_ describes it
    int known_ = 0;         // its record count then
};

// A query. A result that is not live holds the rows of the last run in memory. A live
// result holds only its rows' record numbers and reads a row from the table file when
// it is asked for (a grid asks for the rows it shows), so a selection of a large table
// opens at once and costs a few bytes a row; a change of a row under it is seen at the
// next read, a row that no longer matches leaves at the next run. It writes back into
// its table by record number.
class QuerySource : public RowSource {
public:
    // Runs the selection at once. The columns it returns become the data set's fields, each
    // writing to the table field it came from, or to none.
    QuerySource(const QStringList& sql, const QString& folder, bool live, std::vector<FieldInfo>& fields)
        : sql_(sql), folder_(folder), wantLive_(live)
    {
        run();
        fields.clear();
        for (const SqlColumn& c : res_.columns)
            fields.push_back({c.name, c.type, c.width, c.decimals, c.field});
    }
    int count() override { return static_cast<int>(res_.live ? res_.recnos.size() : res_.rows.size()); }
    QVariant value(int row, int field) override
    {
        if (!res_.live)
            return res_.rows[row][field];
        // Read anew at every ask (one short read): a change of the row by another writer
        // is seen at once, however soon it follows.
        const QByteArray r = file_->readRecord(res_.recnos[row]);
        return file_->value(r.constData(), res_.columns[field].field);
    }
    // A result that is not live has no record numbers, so Refresh cannot find its row again and
    // keeps the old position, clipped to the row count.
    int physical(int row) override { return res_.live ? res_.recnos[row] : -1; }
    // Only a live result takes changes.
    bool canModify() override { return res_.live; }
    // Reads the record again before writing. A record that reads empty, or that another writer
    // marked deleted (first byte '*'), stops the update instead of being brought back. Only
    // columns with a source field are written; the other fields keep the bytes just read.
    void update(int row, const std::vector<QVariant>& values) override
    {
        DbfFile& f = file();
        QByteArray r = f.readRecord(res_.recnos[row]);
        if (r.isEmpty() || r.at(0) == '*')
            throw EDatabaseError(QStringLiteral("Record %1 of table %2 was deleted by another user")
                                     .arg(res_.recnos[row] + 1)
                                     .arg(f.path()));
        for (size_t i = 0; i < values.size(); ++i)
            if (res_.columns[i].field >= 0)
                f.setValue(r, res_.columns[i].field, values[i]);
        f.writeRecord(res_.recnos[row], r);
    }
    // The new record number is added at the end of this result whether or not the record would
    // match the selection. It stays until the next run.
    int append(const std::vector<QVariant>& values) override
    {
        DbfFile& f = file();
        QByteArray r = f.blankRecord();
        for (size_t i = 0; i < values.size(); ++i)
            if (res_.columns[i].field >= 0)
                f.setValue(r, res_.columns[i].field, values[i]);
        const int recno = f.appendRecord(r);
        res_.recnos.push_back(recno);
        return count() - 1;
    }
    void remove(int row) override
    {
        file().markDeleted(res_.recnos[row]);
        res_.recnos.erase(res_.recnos.begin() + row);
    }
    // Runs the text again and only checks that the number of columns is unchanged. The data set's
    // field list is not rebuilt here, so a run that returns another number of columns is refused.
    void reload() override
    {
        const std::vector<SqlColumn> before = res_.columns;
        run();
        if (res_.columns.size() != before.size())
            throw EDatabaseError(QStringLiteral("The query's fields changed"));
    }
    bool stale() override { return file_ && !file_->isCurrent(); }
    QString path() override { return file_ ? file_->path() : QString(); }
    qsizetype textBytes(const QString& text) override { return file_ ? file_->textBytes(text) : text.size(); }
    // A column with no source field refuses every value. Any other column is checked in a blank
    // record of the file, and nothing is written.
    void check(int field, const QVariant& v) override
    {
        if (res_.columns[field].field < 0)
            throw EDatabaseError(QStringLiteral("Field %1 cannot be modified").arg(res_.columns[field].name));
        QByteArray r = file().blankRecord();
        file().setValue(r, res_.columns[field].field, v);
    }

private:
    void run()
    {
        // RunSelect gives a live result only when one is asked for and the text allows it, so
        // res_.live decides how rows are read and whether they can be changed.
        res_ = RunSelect(sql_, folder_, wantLive_);
        // The rows are read from and written to the very file the selection ran on.
        file_ = res_.file;
        // The new hold is made before the old one goes: the lock file stays through a run again.
        hold_ = file_ && file_->writable() ? std::make_unique<TOfficeLockHold>(file_->path()) : nullptr;
    }
    DbfFile& file()
    {
        if (!file_)
            throw EDatabaseError(QStringLiteral("Records cannot be modified: the query is not live"));
        return *file_;
    }
    QStringList sql_;
    QString folder_;
    bool wantLive_;
    // The last run's result: its columns, and either its rows or its record numbers.
    SqlResult res_;
    std::shared_ptr<DbfFile> file_;
    std::unique_ptr<TOfficeLockHold> hold_;
};

} // namespace

// State shared by the data set and its TField objects. fields describes the columns, fieldObjs
// holds one TField per position, and src is null exactly while the data set is closed.
struct TDataSet::Impl {
    std::vector<FieldInfo> fields;
    std::vector<std::unique_ptr<TField>> fieldObjs;
    std::unique_ptr<RowSource> src;
    TDataSetState state = dsInactive;
    // The current row position, -1 when there is none. bof and eof are set by each cursor move.
    int cur = -1;
    bool eof = true;
    bool bof = true;
    // The row being edited or inserted, with one value per field. Edit and StartInsert fill it,
    // and it is emptied when the edit ends.
    std::vector<QVariant> buf;
    // Set by any SetValue during an edit. BrowseMode posts when it is set and cancels when it is
    // not.
    bool modified = false;
    int insertAt = -1;  // where a new row shows, while inserting

    void checkActive(const TDataSet* ds) const
    {
        if (!src)
            throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset (%1)")
                                     .arg(ds->objectName()));
    }
    // During an edit or insert the buffer answers, so controls see what was typed before it is
    // posted. Otherwise the current row is read from the source, and a position out of range gives
    // null.
    QVariant current(int field) const
    {
        if (!src)
            return QVariant();
        if (state == dsEdit || state == dsInsert)
            return buf[field];
        if (cur < 0 || cur >= src->count())
            return QVariant();
        return src->value(cur, field);
    }
};

// ---- TField ----

QString TField::FieldName() const { return ds_->d->fields[index_].name; }
TFieldType TField::DataType() const { return KindOf(ds_->d->fields[index_]); }
int TField::Size() const { return ds_->d->fields[index_].width; }
// While the data set is open, the table's code page gives the byte count. While it is closed,
// characters are counted.
qsizetype TField::TextBytes(const QString& text) const
{
    return ds_->d->src ? ds_->d->src->textBytes(text) : text.size();
}
int TField::Decimals() const { return ds_->d->fields[index_].decimals; }
int TField::Index() const { return index_; }
QVariant TField::Value() const { return ds_->d->current(index_); }
// The row as stored, ignoring the edit buffer. A row being inserted has no stored values, so it
// gives null.
QVariant TField::OldValue() const
{
    const TDataSet::Impl& d = *ds_->d;
    if (!d.src || d.state == dsInsert || d.cur < 0 || d.cur >= d.src->count())
        return QVariant();
    return d.src->value(d.cur, index_);
}
// An empty string counts as null, like an invalid or null value.
bool TField::IsNull() const
{
    const QVariant v = Value();
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}
QString TField::AsString() const { return TextOf(Value()); }
// Null gives 0, a string is parsed, and a date gives its day number.
double TField::AsFloat() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString)
        return StrToFloat(v.toString());
    if (v.typeId() == QMetaType::QDate)
        return DateToDayNumber(v.toDate());
    return v.toDouble();
}
// A double goes through Round rather than being truncated. A string is parsed and a date gives its
// day number.
int TField::AsInteger() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString)
        return StrToInt(v.toString());
    if (v.typeId() == QMetaType::Double)
        return static_cast<int>(Round(v.toDouble()));
    if (v.typeId() == QMetaType::QDate)
        return DateToDayNumber(v.toDate());
    return v.toInt();
}
// A string is trimmed and read in the short date format. Any other kind, and text that does not
// parse, gives an invalid date.
QDate TField::AsDate() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QString)
        return QDate::fromString(v.toString().trimmed(), ShortDateFormat());
    return QDate();
}

// Turns the value into the field's kind, lets the source check that it fits, and only then stores
// it in the buffer, so a refused value leaves the buffer as it was.
void TField::SetValue(const QVariant& value)
{
    TDataSet::Impl& d = *ds_->d;
    if (d.state != dsEdit && d.state != dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    const FieldInfo& f = d.fields[index_];
    QVariant v = value;
    // An empty string, like null, clears the field.
    const bool empty = !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
    if (empty) {
        v = QVariant();
    } else {
        switch (KindOf(f)) {
        case ftInteger:
        case ftFloat: {
            // Text for an integer field must be whole: '12.0' passes as 12 and '12.5' is refused.
            // A number passed as a double is rounded instead.
            const double x = v.typeId() == QMetaType::QString ? StrToFloat(v.toString()) : v.toDouble();
            if (KindOf(f) == ftInteger && v.typeId() == QMetaType::QString && x != std::trunc(x))
                throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
            // Values of 9e15 or more in size stay doubles; 9e15 is below 2^53, past which a double
            // no longer holds every integer. For example, 1e16 stays a double.
            v = KindOf(f) == ftInteger && std::fabs(x) < 9.0e15 ? QVariant(static_cast<qlonglong>(std::llround(x)))
                                                                 : QVariant(x);
            break;
        }
        case ftDate:
            if (v.typeId() == QMetaType::QString) {
                const QDate dt = QDate::fromString(v.toString().trimmed(), ShortDateFormat());
                if (!dt.isValid())
                    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(v.toString()));
                v = dt;
            } else if (v.typeId() == QMetaType::QDateTime) {
                v = v.toDateTime().date();
            }
            break;
        case ftString:
            // Any value that is not text is stored in a character field as its display text, so
            // true becomes 'True'.
            if (v.typeId() != QMetaType::QString)
                v = TextOf(v);
            break;
        default:
            break;
        }
    }
    // The check comes before the buffer and the flag are touched, so a value the source refuses
    // changes nothing.
    d.src->check(index_, v);
    d.buf[index_] = v;
    d.modified = true;
    emit ds_->RecordChanged();
}

void TField::SetAsString(const QString& text) { SetValue(QVariant(text)); }
void TField::SetAsFloat(double v) { SetValue(QVariant(v)); }
void TField::SetAsInteger(int v) { SetValue(QVariant(static_cast<qlonglong>(v))); }
void TField::SetAsDate(const QDate& dt) { SetValue(dt.isValid() ? QVariant(dt) : QVariant()); }
void TField::Clear() { SetValue(QVariant()); }

// ---- TDataSet ----

TDataSet::TDataSet(QObject* owner) : QObject(owner), d(std::make_unique<Impl>()) {}
TDataSet::~TDataSet() = default;

// InternalOpen, provided by TTable or TQuery, sets src and fields. The TField objects are made
// only after that, one per field position.
void TDataSet::Open()
{
    if (d->src)
        return;
    InternalOpen();
    d->fieldObjs.clear();
    for (size_t i = 0; i < d->fields.size(); ++i)
        d->fieldObjs.emplace_back(new TField(this, static_cast<int>(i)));
    d->state = dsBrowse;
    d->cur = d->src->count() > 0 ? 0 : -1;
    d->bof = true;
    d->eof = d->cur < 0;
    emit DataSetChanged();
}

void TDataSet::Close()
{
    if (!d->src)
        return;
    // DataSetChanged is emitted before fieldObjs and fields are cleared, so listeners can still
    // reach field objects while reacting.
    d->src.reset();
    d->state = dsInactive;
    d->buf.clear();
    d->modified = false;
    d->insertAt = -1;
    d->cur = -1;
    d->bof = d->eof = true;
    emit DataSetChanged();
    d->fieldObjs.clear();
    d->fields.clear();
}

bool TDataSet::Active() const { return d->src != nullptr; }
void TDataSet::SetActive(bool on)
{
    if (on)
        Open();
    else
        Close();
}

namespace {
// Moving the cursor ends a pending edit, as the framework does: what the controls hold
// is written into the fields first; a changed row is posted, a row left as it was
// (a new row nobody typed into) is cancelled.
void BrowseMode(TDataSet* ds)
{
    // Raises whatever a control reported while writing its value, and then the caller's move does
    // not happen.
    ds->UpdateRecord();
    if (ds->State() != dsEdit && ds->State() != dsInsert)
        return;
    if (ds->Modified())
        ds->Post();
    else
        ds->Cancel();
}
} // namespace

void TDataSet::First()
{
    d->checkActive(this);
    BrowseMode(this);
    d->cur = d->src->count() > 0 ? 0 : -1;
    d->bof = true;
    d->eof = d->cur < 0;
    emit RecordChanged();
}

// At the last row the position stays and eof is set. Only Prior, SetRecNo, Locate and a post or
// read that lands on a row clear it again.
void TDataSet::Next()
{
    d->checkActive(this);
    BrowseMode(this);
    if (d->cur + 1 < d->src->count()) {
        ++d->cur;
        d->bof = false;
    } else {
        d->eof = true;
    }
    emit RecordChanged();
}

void TDataSet::Prior()
{
    d->checkActive(this);
    BrowseMode(this);
    if (d->cur > 0) {
        --d->cur;
        d->eof = false;
    } else {
        d->bof = true;
    }
    emit RecordChanged();
}

void TDataSet::Last()
{
    d->checkActive(this);
    BrowseMode(this);
    d->cur = d->src->count() - 1;
    d->eof = true;
    d->bof = d->cur < 0;
    emit RecordChanged();
}

bool TDataSet::Eof() const { return !d->src || d->eof; }
bool TDataSet::Bof() const { return !d->src || d->bof; }
// A set with no rows does not count as empty while a row is being inserted into it.
bool TDataSet::IsEmpty() const { return !d->src || (d->src->count() == 0 && d->state != dsInsert); }
int TDataSet::RecordCount() const { return d->src ? d->src->count() : 0; }
// The 1-based position, or 0 while inserting or when there is no current row.
int TDataSet::RecNo() const { return d->src && d->cur >= 0 && d->state != dsInsert ? d->cur + 1 : 0; }

void TDataSet::SetRecNo(int recNo)
{
    d->checkActive(this);
    BrowseMode(this);
    // A number out of range is ignored, after the pending edit has already been ended.
    if (recNo < 1 || recNo > d->src->count())
        return;
    d->cur = recNo - 1;
    d->bof = d->eof = false;
    emit RecordChanged();
}

// Scans every row in order and compares each value's display text, so a date is matched in the
// short date format and a number as TextOf writes it. With loPartialKey the text only needs to
// start with keyValue. An unknown field raises, and when nothing matches the position stays.
bool TDataSet::Locate(const QString& keyField, const QString& keyValue, TLocateOptions options)
{
    d->checkActive(this);
    BrowseMode(this);
    const int f = FieldByName(keyField)->Index();
    const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const int n = d->src->count();
    for (int r = 0; r < n; ++r) {
        const QString text = TextOf(d->src->value(r, f));
        const bool hit = (options & loPartialKey) ? text.startsWith(keyValue, cs) : text.compare(keyValue, cs) == 0;
        if (hit) {
            d->cur = r;
            d->bof = d->eof = false;
            emit RecordChanged();
            return true;
        }
    }
    return false;
}

int TDataSet::FieldCount() const { return static_cast<int>(d->fieldObjs.size()); }

TField* TDataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("Field index out of range"));
    return d->fieldObjs[index].get();
}

// Compares names without regard to case, and the first field with that name wins.
TField* TDataSet::FindField(const QString& name) const
{
    for (size_t i = 0; i < d->fields.size(); ++i)
        if (d->fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return d->fieldObjs[i].get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* f = FindField(name);
    if (!f)
        throw EDatabaseError(objectName().isEmpty() ? QStringLiteral("Field '%1' not found").arg(name)
                                                    : QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return f;
}

QStringList TDataSet::FieldNames() const
{
    QStringList names;
    for (const FieldInfo& f : d->fields)
        names << f.name;
    return names;
}

TDataSetState TDataSet::State() const { return d->state; }
bool TDataSet::CanModify() const { return d->src && d->src->canModify(); }
bool TDataSet::Modified() const { return (d->state == dsEdit || d->state == dsInsert) && d->modified; }

// Edit with no current row becomes an insert. The buffer starts as a copy of the row's values, and
// modified stays false until a field is set.
void TDataSet::Edit()
{
    d->checkActive(this);
    // A data set already editing or inserting keeps its buffer as it is.
    if (d->state == dsEdit || d->state == dsInsert)
        return;
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    if (d->cur < 0 || d->cur >= d->src->count()) {
        Insert();
        return;
    }
    d->buf.resize(d->fields.size());
    for (size_t i = 0; i < d->fields.size(); ++i)
        d->buf[i] = d->src->value(d->cur, static_cast<int>(i));
    d->state = dsEdit;
    d->modified = false;
    emit RecordChanged();
}

// insertAt is only where the new row is shown; Post always appends the row at the end of the
// source, whatever the position.
void TDataSet::StartInsert(bool atEnd)
{
    d->checkActive(this);
    BrowseMode(this);
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    d->buf.assign(d->fields.size(), QVariant());
    d->state = dsInsert;
    d->modified = false;
    // Insert places the new row before the current one, or at 0 when there is none; Append places
    // it after the last row.
    d->insertAt = atEnd ? d->src->count() : std::max(d->cur, 0);
    emit RecordChanged();
}

void TDataSet::Insert() { StartInsert(false); }
void TDataSet::Append() { StartInsert(true); }

// Listeners write their values in through UpdateData and report a failure through the pointer. The
// failure is raised here, after the signal returns, so it reaches the caller.
void TDataSet::UpdateRecord()
{
    if (!d->src)
        return;
    std::exception_ptr error;
    emit UpdateData(&error);
    if (error)
        std::rethrow_exception(error);
}

int TDataSet::InsertPosition() const { return d->src && d->state == dsInsert ? d->insertAt : -1; }

void TDataSet::Post()
{
    d->checkActive(this);
    UpdateRecord();
    if (d->state != dsEdit && d->state != dsInsert)
        return;
    // BeforePost may raise to stop the post, and the buffer is then left intact.
    if (BeforePost)
        BeforePost(this);
    try {
        if (d->state == dsEdit) {
            d->src->update(d->cur, d->buf);
        } else if (d->state == dsInsert) {
            // append returns the new row's position, which becomes the current row.
            d->cur = d->src->append(d->buf);
            d->bof = d->eof = false;
        } else {
            return;
        }
    } catch (const ETableChanged&) {
        ReadAgainAfterChange();
    }
    d->state = dsBrowse;
    d->buf.clear();
    d->modified = false;
    d->insertAt = -1;
    emit DataSetChanged();
    emit RecordChanged();
}

// Drops the buffer. Nothing was written, so no row changes.
void TDataSet::Cancel()
{
    if (d->state != dsEdit && d->state != dsInsert)
        return;
    d->state = dsBrowse;
    d->buf.clear();
    d->modified = false;
    d->insertAt = -1;
    emit RecordChanged();
}

void TDataSet::Delete()
{
    d->checkActive(this);
    // Deleting a row that is being inserted only cancels it.
    if (d->state == dsInsert) {
        Cancel();
        return;
    }
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    if (d->cur < 0 || d->cur >= d->src->count())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    // The state goes to browse before the remove, so an unposted edit of this row is dropped.
    d->state = dsBrowse;
    try {
        d->src->remove(d->cur);
    } catch (const ETableChanged&) {
        ReadAgainAfterChange();
    }
    // Deleting the last row moves the position to the new last row. Deleting the only row leaves
    // -1 and sets eof.
    if (d->cur >= d->src->count())
        d->cur = d->src->count() - 1;
    d->eof = d->cur < 0;
    emit DataSetChanged();
    emit RecordChanged();
}

// Sets the fields by position from text and posts, and any failure cancels, so the set is never
// left in insert mode. Values beyond the field count are ignored.
void TDataSet::InsertRecord(const QStringList& values)
{
    Insert();
    try {
        for (int i = 0; i < values.size() && i < FieldCount(); ++i)
            Fields(i)->SetAsString(values[i]);
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

// Appends too, since a post always appends the new row.
void TDataSet::AppendRecord(const QStringList& values) { InsertRecord(values); }

// A replaced file is read again from scratch. Otherwise the rows are reloaded and the current row
// is found again by record number. For example, if position 5 shows record 12 and another writer
// deletes record 3, the reload finds record 12 at position 4. If the record is gone, the old
// position is kept, clipped to the last row.
void TDataSet::Refresh()
{
    d->checkActive(this);
    BrowseMode(this);
    if (d->src->stale()) {
        ReadAgain();
        return;
    }
    const int rec = d->cur >= 0 && d->cur < d->src->count() ? d->src->physical(d->cur) : -1;
    const int oldCur = d->cur;
    d->src->reload();
    const int n = d->src->count();
    int found = -1;
    if (rec >= 0)
        for (int r = 0; r < n; ++r)
            if (d->src->physical(r) == rec) {
                found = r;
                break;
            }
    d->cur = found >= 0 ? found : std::min(oldCur, n - 1);
    if (n > 0 && d->cur < 0)
        d->cur = 0;
    d->bof = d->cur <= 0;
    // eof here marks only an empty set.
    d->eof = n == 0;
    emit DataSetChanged();
    emit RecordChanged();
}

// Drops the source and any edit, then opens again through InternalOpen. The old position is kept,
// clamped to the new row count.
void TDataSet::ReadAgain()
{
    const int oldCur = d->cur;
    d->src.reset();
    d->state = dsBrowse;
    d->buf.clear();
    d->modified = false;
    d->insertAt = -1;
    try {
        InternalOpen();
    } catch (...) {
        // No table under the name any more: the data set closes.
        d->src.reset();
        d->state = dsInactive;
        d->cur = -1;
        d->bof = d->eof = true;
        emit DataSetChanged();
        d->fieldObjs.clear();
        d->fields.clear();
        throw;
    }
    // The field objects stay valid for the positions the new file still has.
    const size_t n = d->fields.size();
    if (d->fieldObjs.size() > n)
        d->fieldObjs.resize(n);
    for (size_t i = d->fieldObjs.size(); i < n; ++i)
        d->fieldObjs.emplace_back(new TField(this, static_cast<int>(i)));
    const int count = d->src->count();
    d->cur = count == 0 ? -1 : std::clamp(oldCur, 0, count - 1);
    d->bof = d->cur <= 0;
    d->eof = count == 0;
    emit DataSetChanged();
    emit RecordChanged();
}

void TDataSet::ReadAgainAfterChange()
{
    // The path is taken before ReadAgain replaces the source, for the message.
    const QString file = d->src ? d->src->path() : QString();
    ReadAgain();
    // Its record numbers described another file: the change is not carried over to rows
    // it was not made on, and the user sees the current rows before making it again.
    throw ETableChanged(
        QStringLiteral("The table %1was changed by another program while it was open here. Its rows have been read "
                       "again: please make your change again.")
            .arg(file.isEmpty() ? QString() : file + QLatin1Char(' ')));
}

// The current row's record number. It is -1 while inserting, when there is no current row, and for
// a result that is not live.
int TDataSet::PhysicalRecNo() const
{
    if (!d->src || d->state == dsInsert || d->cur < 0 || d->cur >= d->src->count())
        return -1;
    return d->src->physical(d->cur);
}

// A grid's text for any row. Only the current row under edit, not a row being inserted, is shown
// from the buffer.
QString TDataSet::RowText(int row, int field) const
{
    if (!d->src || row < 0 || row >= d->src->count() || field < 0 || field >= FieldCount())
        return QString();
    if (row == d->cur && (d->state == dsEdit))
        return TextOf(d->buf[field]);
    return TextOf(d->src->value(row, field));
}

// ---- TTable ----

TTable::TTable(QObject* owner) : TDataSet(owner) {}
TTable::~TTable() = default;

// A matching file in the folder is used first. Otherwise the name becomes a path by itself, with
// .dbf added when it has no suffix, relative to DatabaseName or the current folder. For example,
// TableName 'orders' with no such file gives orders.dbf in that folder.
QString TTable::FileName() const
{
    const QString resolved = ResolveTableFile(TableName, DatabaseName);
    if (!resolved.isEmpty())
        return resolved;
    QString base = TableName;
    if (QFileInfo(base).suffix().isEmpty())
        base += QStringLiteral(".dbf");
    return QFileInfo(QDir(DatabaseName.isEmpty() ? QDir::currentPath() : DatabaseName), base).absoluteFilePath();
}

bool TTable::Exists() const { return QFileInfo(FileName()).isFile(); }

void TTable::EmptyTable()
{
    // With the table open, the shared row index is dropped before the file is emptied, and Refresh
    // then reads the now empty file.
    if (Active()) {
        BrowseMode(this);
        static_cast<TableSource*>(d->src.get())->forget();
        static_cast<TableSource*>(d->src.get())->file().empty();
        Refresh();
    } else {
        DbfFile(FileName()).empty();
    }
}

void TTable::InternalOpen()
{
    if (TableName.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: Missing TableName property").arg(objectName()));
    d->src = std::make_unique<TableSource>(FileName(), d->fields);
}

// ---- TQuery ----

TQuery::TQuery(QObject* owner) : TDataSet(owner) {}
TQuery::~TQuery() = default;

// Needs both RequestLive and a live source.
bool TQuery::CanModify() const { return RequestLive && TDataSet::CanModify(); }

// SQL, DatabaseName and RequestLive are read at each open, so a change to them takes effect at the
// next Open or ReadAgain.
void TQuery::InternalOpen() { d->src = std::make_unique<QuerySource>(SQL, DatabaseName, RequestLive, d->fields); }

// ---- TBatchMove ----

// The destination records the source's rows make, fields matched by name. The rows
// are built in memory first, so a value that does not fit stops the move before the
// destination is touched.
std::vector<QByteArray> TBatchMove::BuildRecords(const DbfFile& dest)
{
    // Source fields with no destination field of the same name are dropped. Destination fields
    // that no source field names keep the blank record's values.
    std::vector<std::pair<int, int>> map;  // source field -> destination field
    for (int i = 0; i < Source->FieldCount(); ++i) {
        const int di = dest.fieldIndex(Source->Fields(i)->FieldName());
        if (di >= 0)
            map.emplace_back(i, di);
    }
    std::vector<QByteArray> records;
    records.reserve(Source->RecordCount());
    for (int r = 0; r < Source->RecordCount(); ++r) {
        QByteArray rec = dest.blankRecord();
        for (const auto& [si, di] : map) {
            // Reads through the source directly, so the cursor and the edit buffer are not touched
            // and a pending edit is not included.
            const QVariant v = Source->d->src->value(r, si);
            try {
                dest.setValue(rec, di, v);
            } catch (const EConvertError& e) {
                throw EDatabaseError(QStringLiteral("Cannot append to %1: %2").arg(dest.path(), e.Message));
            }
        }
        records.push_back(std::move(rec));
    }
    return records;
}

void TBatchMove::Execute()
{
    MovedCount = 0;
    WithSourceOpen([&] {
        DbfFile dest(Destination->FileName());
        const std::vector<QByteArray> records = BuildRecords(dest);
        // All the built records go into the file in one appendRecords call.
        dest.appendRecords(records);
        MovedCount = static_cast<int>(records.size());
    });
    // An open destination reads its rows again so that it shows the new ones.
    if (Destination->Active())
        Destination->Refresh();
}

// True when the source's rows, built as Execute would build them, already stand as one consecutive
// run of records in the destination; an empty source counts as appended. For example, 3 built
// records against a file of 10 are tried at positions 0 through 7, compared byte for byte with the
// deleted flag included.
bool TBatchMove::AlreadyAppended()
{
    bool found = false;
    WithSourceOpen([&] {
        DbfFile dest(Destination->FileName());
        const std::vector<QByteArray> records = BuildRecords(dest);
        found = records.empty();
        if (!found) {
            // Held for the whole scan: a table cut short under a mapping ends the process.
            const DbfFile::Locker locker(&dest, false);
            const int n = dest.recordCount();
            const DbfFile::Mapping map = dest.mapRecords(n);
            const size_t rl = static_cast<size_t>(dest.recordLength());
            const int k = static_cast<int>(records.size());
            for (int at = 0; at + k <= n && !found; ++at) {
                int i = 0;
                while (i < k && std::memcmp(map.records() + (at + i) * rl, records[i].constData(), rl) == 0)
                    ++i;
                found = i == k;
            }
        }
    });
    return found;
}

// Closes the source again on success and on failure alike, but only when this call opened it.
void TBatchMove::WithSourceOpen(const std::function<void()>& work)
{
    if (!Source || !Destination)
        throw EDatabaseError(QStringLiteral("Batch move without a source or a destination"));
    // A source the caller left closed is opened for the move alone.
    const bool wasActive = Source->Active();
    if (!wasActive)
        Source->Open();
    try {
        work();
    } catch (...) {
        if (!wasActive)
            Source->Close();
        throw;
    }
    if (!wasActive)
        Source->Close();
}
