// One dBASE III file as the engine reads and writes it: the structure comes from
// shapelib, the records are read and written whole at their offsets, each write under an
// advisory lock (so two program instances never interleave records), checked, and on
// the disk before the call returns. A new record reaches the disk marked deleted, then
// the header count takes it in, then its mark is cleared: a program killed (or a
// machine stopped) at any moment leaves a table with every row posted before, that
// readers going by the count and readers going by the end-of-file mark read alike
// (an append cut short leaves, at most, deleted records behind the last row).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVariant>
#include <vector>

struct DbfFieldDef {
    QString name;
    char type = 'C';  // C, N, F, D, L, M (a memo: the text in the .dbt beside the table)
    int width = 0;
    int decimals = 0;
    int offset = 0;   // within the record, after the deletion flag
};

class DbfFile {
public:
    // Opens the file for reading and, when allowed, writing; raises EDatabaseError
    // naming the file and the reason.
    explicit DbfFile(const QString& path);
    ~DbfFile();
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    const QString& path() const { return path_; }
    const std::vector<DbfFieldDef>& fields() const { return fields_; }
    int fieldIndex(const QString& name) const;  // without regard to case, -1 when absent
    int recordLength() const { return recordLength_; }
    int headerLength() const { return headerLength_; }

    // The record count as the header holds it now.
    int recordCount() const;
    // What the header counts and what the file holds whole, also when the file was cut
    // short (recordCount() gives the smaller).
    qint64 declaredRecordCount() const;
    qint64 heldRecordCount() const;
    // A whole record (deletion flag first); raises when it cannot be read.
    QByteArray readRecord(int recno) const;
    // The records 0..count-1 mapped for a scan. A mapping carries the table's shared lock
    // and gives it back when it goes: a file cut short under a mapping would end the
    // process at the next read of it, and a program that cuts a table takes the lock first.
    // Take the count under the lock too (a Locker around both): the lock is the same one.
    class Mapping {
    public:
        Mapping() = default;
        Mapping(const DbfFile* locked, void* base, size_t length, int headerLength);
        Mapping(Mapping&& o) noexcept;
        Mapping& operator=(Mapping&& o) noexcept;
        ~Mapping();
        const char* records() const { return records_; }
    private:
        void release();
        const DbfFile* locked_ = nullptr;
        void* base_ = nullptr;
        size_t length_ = 0;
        const char* records_ = nullptr;
    };
    Mapping mapRecords(int count) const;

    bool writable() const { return writable_; }
    // Whether the file under the path is still the file this object has open: the same
    // file (device and inode), not removed, with the same header and record lengths.
    // Another program may save the table by writing a new file under its name; every
    // write checks this under the lock and raises ETableChanged, writing nothing, when
    // it no longer holds.
    bool isCurrent() const;

    QByteArray blankRecord() const;
    void writeRecord(int recno, const QByteArray& record);
    int appendRecord(const QByteArray& record);  // the new record number
    // What identifies the file's state: a file whose stamp is unchanged holds the
    // same records.
    struct Stamp {
        quint64 dev = 0, ino = 0;
        qint64 size = -1, mtimeNs = -1;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;
    // Appends every record or none: on a failure the file is left as it was. Returns
    // the first new record number; the stamps before and after the write are taken
    // under the same lock.
    int appendRecords(const std::vector<QByteArray>& records, Stamp* before = nullptr, Stamp* after = nullptr);
    // Where an append would begin: the record count, the file's size and what lies behind
    // the last record (the end-of-file mark).
    struct AppendPoint {
        int count = 0;
        qint64 size = 0;
        QByteArray tail;
    };
    AppendPoint appendPoint() const;
    void markDeleted(int recno);
    // Marks the records first..first+count-1 deleted in one write, on the disk before the
    // call returns (one sync for the lot, not one a record).
    void markDeleted(int first, int count);
    // Cuts back an append of the caller's own: the records first..end-1, when they are the
    // table's last ones and the file is still exactly as the caller's last append left it
    // (the same file, the same size, end records counted). With `start` (the point the
    // first of them was appended at) what lay behind the last record comes back too.
    // False, cutting nothing, when anything else has changed the file's length since.
    bool cutOwnAppend(int first, int end, const Stamp& lastOwnWrite, const AppendPoint* start = nullptr);
    void empty();

    // Field values of a raw record. Text keeps its leading blanks and loses its trailing
    // ones; an empty or unreadable number or date is null.
    QVariant value(const char* record, int field) const;
    QString text(const char* record, int field) const;  // the raw text, trailing blanks cut
    bool isNull(const char* record, int field) const;
    // Stores a value into a raw record; raises EConvertError or EDatabaseError (too wide).
    void setValue(QByteArray& record, int field, const QVariant& value) const;

    // The code page the texts are in (byte 29 of the header; 0 when unmarked, see
    // DbfCodePage) and the one they are written in.
    int codePage() const { return codePage_; }
    int writeCodePage() const;
    // The bytes `text` takes in writeCodePage().
    qsizetype textBytes(const QString& text) const;
    // A text field's or memo's text, every byte checked against the code page: false with
    // the reason (a byte the page leaves undefined, a memo that cannot be read). The
    // other reads never stop on a text.
    bool strictText(const char* record, int field, QString& out, QString& problem) const;

    static QString decode(const char* bytes, int n);   // Windows-1252
    static QByteArray encode(const QString& text);     // Windows-1252, '?' for the rest

    // The advisory lock over the whole file (shared for reading, exclusive for writing).
    // Waits at most kLockWaitMs for another holder, then raises EDatabaseError naming
    // the table. An office suite's lock file beside the table (DbLocks.h) holds the
    // table for writing the same way.
    // Locks are counted: a lock taken while this object holds one already (a mapping
    // inside a write, a count inside a scan) adds to it, and the file is unlocked when the
    // last is given back; asked for exclusive while shared, the lock becomes exclusive.
    static constexpr int kLockWaitMs = 3000;
    void lock(bool exclusive) const;
    void unlock() const;
    // Holds the lock for a scope, given back however the scope ends.
    struct Locker {
        const DbfFile* f;
        Locker(const DbfFile* file, bool exclusive) : f(file) { f->lock(exclusive); }
        ~Locker() { f->unlock(); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;
    };

private:
    void fail(const QString& what) const;
    void acquire(bool exclusive) const;
    void ensureCurrent() const;
    void writeHeaderCount(int count);
    void sync();
    void writeAll(qint64 offset, const char* data, qint64 n);
    void markCodePage();
    int unmarkedSet(bool locked) const;
    void openMemo();
    bool memoBytes(const char* record, int field, QByteArray& out, QString& problem) const;

    QString path_;
    int fd_ = -1;
    bool writable_ = false;
    int headerLength_ = 0;
    int recordLength_ = 0;
    std::vector<DbfFieldDef> fields_;
    unsigned char version_ = 0;
    int codePage_ = 0;
    mutable int unmarkedSet_ = 0;  // an unmarked table's set once looked at: 1252 or UTF-8
    int memoFd_ = -1;       // the .dbt of a table with memo fields, -1 when there is none
    int memoBlock_ = 512;   // its block size
    QString memoError_;     // why it could not be opened
    mutable int lockDepth_ = 0;           // locks taken and not given back
    mutable bool lockExclusive_ = false;  // whether the one held is exclusive
};
