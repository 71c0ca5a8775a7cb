#include "DbSql.h"

#include "DbError.h"
#include "SysUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// ---- Tokens ----

struct Tok {
    enum Kind { Space, Word, Number, SQuote, DQuote, Op } kind;
    QString text;  // the token as written; for quotes: the content
};

bool EndsDoubleQuoted(const QString& s, int i)
{
    // A double quote closes its literal only before the end, a blank, a line break or
    // punctuation that can follow a literal; elsewhere it is part of the value, so an
    // ID holding a double quote reads back whole.
    if (i + 1 >= s.size())
        return true;
    const QChar n = s.at(i + 1);
    return n.isSpace() || n == QLatin1Char(')') || n == QLatin1Char(',') || n == QLatin1Char(';');
}

// Where a double-quoted literal ends is a choice: it closes at the first quote that can
// end it and leaves a text that splits, so "AB" C" and "AB "" read whole (a doubled double
// quote inside the literal, as the program writes every ID, is tried first). Whether the
// text splits from a position is worked out once for every position a literal can end
// at, from the text's end backwards; then one pass forwards takes the first good choice
// at each quote. No recursion and no retries: a pasted list of thousands of literals
// costs its length, and a text that does not split is found out as fast.
class TTokenizer {
public:
    explicit TTokenizer(const QString& s) : s_(s), n_(static_cast<int>(s.size())) {}

    // The tokens, or false with the reason.
    bool Run(std::vector<Tok>& out, QString& error)
    {
        Prepare();
        int i = 0;
        while (i < n_) {
            const QChar c = s_.at(i);
            if (c == QLatin1Char('"')) {
                const int doubled = closeDoubled_[static_cast<size_t>(i) + 1];
                if (doubled >= 0 && EndsDoubleQuoted(s_, doubled) && Splits(doubled + 1)) {
                    QString v;
                    for (int j = i + 1; j < doubled; ++j) {
                        v += s_.at(j);
                        if (s_.at(j) == QLatin1Char('"'))
                            ++j;  // the second of a doubled pair
                    }
                    out.push_back({Tok::DQuote, v});
                    i = doubled + 1;
                    continue;
                }
                const int end = firstEnd_[static_cast<size_t>(i) + 1];
                if (end < 0) {
                    error = QStringLiteral("Unterminated string in SQL text: %1").arg(s_.mid(i));
                    return false;
                }
                out.push_back({Tok::DQuote, s_.mid(i + 1, end - i - 1)});
                i = end + 1;
                continue;
            }
            Tok::Kind kind;
            const int next = TokenEnd(i, kind);
            if (next < 0) {
                error = QStringLiteral("Unterminated string in SQL text: %1").arg(s_.mid(i));
                return false;
            }
            if (kind == Tok::SQuote) {
                QString v;
                for (int j = i + 1; j < next - 1; ++j) {
                    v += s_.at(j);
                    if (s_.at(j) == QLatin1Char('\''))
                        ++j;
                }
                out.push_back({Tok::SQuote, v});
            } else if (kind == Tok::Space && s_.at(i) == QLatin1Char('-')) {
                out.push_back({Tok::Space, QStringLiteral(" ")});  // a comment
            } else {
                out.push_back({kind, s_.mid(i, next - i)});
            }
            i = next;
        }
        return true;
    }

private:
    static constexpr int kSplits = -1;  // the text splits to its end
    static constexpr int kFails = -2;   // an unterminated single-quoted literal comes first
    static constexpr int kUnknown = -3;

    // Where a quoted literal of the quote q that is open at position i closes (the
    // quote's index), a doubled q standing for one: -1 when none does. For every i.
    std::vector<int> CloseTable(QChar q) const
    {
        std::vector<int> close(static_cast<size_t>(n_) + 1, -1);
        for (int i = n_ - 1; i >= 0; --i) {
            if (s_.at(i) != q)
                close[i] = close[i + 1];
            else if (i + 1 < n_ && s_.at(i + 1) == q)
                close[i] = close[i + 2];
            else
                close[i] = i;
        }
        return close;
    }

    // The end of the token at i outside any literal (the next position), with its kind;
    // -1 for a single-quoted literal that does not close. Not for a double quote.
    int TokenEnd(int i, Tok::Kind& kind) const
    {
        const QChar c = s_.at(i);
        int j = i;
        if (c.isSpace()) {
            kind = Tok::Space;
            while (j < n_ && s_.at(j).isSpace())
                ++j;
        } else if (c == QLatin1Char('-') && i + 1 < n_ && s_.at(i + 1) == QLatin1Char('-')) {
            kind = Tok::Space;
            while (j < n_ && s_.at(j) != QLatin1Char('\n'))
                ++j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            kind = Tok::Word;
            while (j < n_ &&
                   (s_.at(j).isLetterOrNumber() || s_.at(j) == QLatin1Char('_') || s_.at(j) == QLatin1Char('$')))
                ++j;
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n_ && s_.at(i + 1).isDigit())) {
            kind = Tok::Number;
            while (j < n_ && (s_.at(j).isLetterOrNumber() || s_.at(j) == QLatin1Char('.') ||
                              ((s_.at(j) == QLatin1Char('+') || s_.at(j) == QLatin1Char('-')) &&
                               (s_.at(j - 1) == QLatin1Char('e') || s_.at(j - 1) == QLatin1Char('E')))))
                ++j;
        } else if (c == QLatin1Char('\'')) {
            kind = Tok::SQuote;
            const int close = closeSingle_[static_cast<size_t>(i) + 1];
            return close < 0 ? -1 : close + 1;
        } else {
            kind = Tok::Op;
            static const char* two[] = {"<=", ">=", "<>", "!=", "==", "||"};
            j = i + 1;
            for (const char* t : two)
                if (i + 1 < n_ && c == QLatin1Char(t[0]) && s_.at(i + 1) == QLatin1Char(t[1]))
                    j = i + 2;
        }
        return j;
    }

    // From position p outside any literal: the first double quote reached, kSplits or
    // kFails. Every token start passed on the way keeps the answer, so later walks that
    // meet one stop there.
    int Reach(int p)
    {
        path_.clear();
        int i = p, result = kSplits;
        for (;;) {
            if (i >= n_) {
                result = kSplits;
                break;
            }
            if (reach_[i] != kUnknown) {
                result = reach_[i];
                break;
            }
            path_.push_back(i);
            if (s_.at(i) == QLatin1Char('"')) {
                result = i;
                break;
            }
            Tok::Kind kind;
            const int next = TokenEnd(i, kind);
            if (next < 0) {
                result = kFails;
                break;
            }
            i = next;
        }
        for (int at : path_)
            reach_[at] = result;
        return result;
    }

    // Whether the text splits from position p (just behind a closing quote, or 0).
    bool Splits(int p)
    {
        const int q = p >= n_ ? kSplits : Reach(p);
        if (q == kSplits)
            return true;
        if (q == kFails)
            return false;
        return firstEnd_[static_cast<size_t>(q) + 1] >= 0;
    }

    void Prepare()
    {
        closeSingle_ = CloseTable(QLatin1Char('\''));
        closeDoubled_ = CloseTable(QLatin1Char('"'));
        reach_.assign(static_cast<size_t>(n_) + 1, kUnknown);
        // firstEnd_[x]: the first double quote at x or later that can end a literal and
        // behind which the text splits. Behind the quote at x lie only positions > x,
        // whose answers are known when x is reached from the end.
        firstEnd_.assign(static_cast<size_t>(n_) + 1, -1);
        for (int x = n_ - 1; x >= 0; --x) {
            firstEnd_[x] = firstEnd_[x + 1];
            if (s_.at(x) == QLatin1Char('"') && EndsDoubleQuoted(s_, x) && Splits(x + 1))
                firstEnd_[x] = x;
        }
    }

    const QString& s_;
    const int n_;
    std::vector<int> closeSingle_, closeDoubled_, reach_, firstEnd_, path_;
};

std::vector<Tok> Tokenize(const QString& s)
{
    std::vector<Tok> out;
    QString error;
    if (!TTokenizer(s).Run(out, error))
        throw EDatabaseError(error);
    return out;
}

bool IsWord(const Tok& t, const char* w) { return t.kind == Tok::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; }

bool IsCompare(const Tok& t)
{
    static const QSet<QString> ops = {QStringLiteral("="), QStringLiteral("=="), QStringLiteral("<>"), QStringLiteral("!="),
                                      QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">=")};
    return t.kind == Tok::Op && ops.contains(t.text);
}

QString Quote(const QString& v)
{
    QString q = v;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The significant tokens (no blanks), as indices into the token list.
std::vector<int> Significant(const std::vector<Tok>& toks)
{
    std::vector<int> sig;
    for (size_t i = 0; i < toks.size(); ++i)
        if (toks[i].kind != Tok::Space)
            sig.push_back(static_cast<int>(i));
    return sig;
}

void CheckOneSelect(const std::vector<Tok>& toks, const QString& text)
{
    const std::vector<int> sig = Significant(toks);
    if (sig.empty())
        throw EDatabaseError(QStringLiteral("The SQL text is empty"));
    if (!IsWord(toks[sig[0]], "SELECT"))
        throw EDatabaseError(QStringLiteral("Only a SELECT statement can be run: %1").arg(text.trimmed()));
    bool ended = false;
    for (int i : sig) {
        if (toks[i].kind == Tok::Op && toks[i].text == QLatin1String(";"))
            ended = true;
        else if (ended)
            throw EDatabaseError(QStringLiteral("Only one SQL statement can be run at a time: %1").arg(text.trimmed()));
    }
}

// A quoted literal that is a date in the short date format and is compared with a date
// field (FIELD op "date", "date" op FIELD, FIELD BETWEEN "date" AND "date").
bool IsDateOperand(const std::vector<Tok>& toks, const std::vector<int>& sig, size_t k, const QSet<QString>& dateFields)
{
    auto fieldAt = [&](long p) {
        return p >= 0 && p < static_cast<long>(sig.size()) && toks[sig[p]].kind == Tok::Word &&
               dateFields.contains(toks[sig[p]].text.toUpper());
    };
    const long i = static_cast<long>(k);
    if (i >= 1 && IsCompare(toks[sig[i - 1]]) && fieldAt(i - 2))
        return true;
    if (i + 1 < static_cast<long>(sig.size()) && IsCompare(toks[sig[i + 1]]) && fieldAt(i + 2))
        return true;
    if (i >= 1 && IsWord(toks[sig[i - 1]], "BETWEEN") && fieldAt(i - 2))
        return true;
    if (i >= 3 && IsWord(toks[sig[i - 1]], "AND") && IsWord(toks[sig[i - 3]], "BETWEEN") && fieldAt(i - 4))
        return true;
    return false;
}

QString Rewrite(const std::vector<Tok>& toks, const QSet<QString>& dateFields, bool injectRowid)
{
    const std::vector<int> sig = Significant(toks);
    std::vector<QString> lit(toks.size());
    for (size_t k = 0; k < sig.size(); ++k) {
        const Tok& t = toks[sig[k]];
        if (t.kind != Tok::DQuote && t.kind != Tok::SQuote)
            continue;
        QString v = t.text;
        // Stored texts never end in blanks (a text field is padded with them), so an
        // operand of a comparison loses its trailing blanks too: "AB " finds AB.
        const bool compared = (k >= 1 && IsCompare(toks[sig[k - 1]])) ||
                              (k + 1 < sig.size() && IsCompare(toks[sig[k + 1]]));
        if (compared) {
            int end = v.size();
            while (end > 0 && v.at(end - 1) == QLatin1Char(' '))
                --end;
            v.truncate(end);
        }
        if (!dateFields.isEmpty() && IsDateOperand(toks, sig, k, dateFields)) {
            const QDate d = QDate::fromString(v.trimmed(), ShortDateFormat());
            if (d.isValid())
                v = d.toString(Qt::ISODate);
        }
        lit[sig[k]] = Quote(v);
    }
    QString out;
    bool injected = false;
    for (size_t i = 0; i < toks.size(); ++i) {
        const Tok& t = toks[i];
        // The record number goes last in the select list, so that the text's own
        // columns keep their positions (ORDER BY 2 still means its second column).
        if (injectRowid && !injected && IsWord(t, "FROM")) {
            out += QStringLiteral(", rowid AS kv__recno__ ");
            injected = true;
        }
        if (t.kind == Tok::DQuote || t.kind == Tok::SQuote)
            out += lit[i];
        else
            out += t.text;
    }
    return out;
}

// A text that can give a live result: one SELECT of one table without DISTINCT,
// grouping, aggregates, set operations, joins or subqueries.
bool PlainSingleTable(const std::vector<Tok>& toks)
{
    const std::vector<int> sig = Significant(toks);
    static const char* refused[] = {"DISTINCT", "GROUP", "HAVING", "UNION", "INTERSECT", "EXCEPT", "JOIN", "LIMIT"};
    static const char* aggregates[] = {"COUNT", "SUM", "AVG", "MIN", "MAX", "TOTAL", "GROUP_CONCAT"};
    int selects = 0;
    for (size_t k = 0; k < sig.size(); ++k) {
        const Tok& t = toks[sig[k]];
        if (IsWord(t, "SELECT"))
            ++selects;
        for (const char* w : refused)
            if (IsWord(t, w))
                return false;
        for (const char* w : aggregates)
            if (IsWord(t, w) && k + 1 < sig.size() && toks[sig[k + 1]].text == QLatin1String("("))
                return false;
    }
    if (selects != 1)
        return false;
    // FROM <table> [[AS] alias], then WHERE, ORDER or the end.
    size_t k = 0;
    while (k < sig.size() && !IsWord(toks[sig[k]], "FROM"))
        ++k;
    if (k + 1 >= sig.size() || toks[sig[k + 1]].kind != Tok::Word)
        return false;
    k += 2;
    int extra = 0;
    while (k < sig.size() && !IsWord(toks[sig[k]], "WHERE") && !IsWord(toks[sig[k]], "ORDER") &&
           toks[sig[k]].text != QLatin1String(";")) {
        if (toks[sig[k]].kind != Tok::Word)
            return false;
        if (++extra > 2)
            return false;
        ++k;
    }
    return true;
}

// ---- The virtual table over a dBASE file ----

struct Context {
    std::map<QString, std::shared_ptr<DbfFile>> tables;  // by upper-case table name
};

struct DbfVtab {
    sqlite3_vtab base;
    std::shared_ptr<DbfFile> file;
};

struct DbfCursor {
    sqlite3_vtab_cursor base;
    DbfVtab* tab = nullptr;
    DbfFile::Mapping map;  // holds the table's lock until the cursor closes or filters again
    int count = 0;
    int pos = 0;
};

int xConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err)
{
    if (argc < 4) {
        *err = sqlite3_mprintf("dbf: table file missing");
        return SQLITE_ERROR;
    }
    QString path = QString::fromUtf8(argv[3]);
    if (path.startsWith(QLatin1Char('\'')) && path.endsWith(QLatin1Char('\'')) && path.size() >= 2)
        path = path.mid(1, path.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    auto* tab = new DbfVtab{};
    try {
        tab->file = std::make_shared<DbfFile>(path);
    } catch (const Exception& e) {
        *err = sqlite3_mprintf("%s", e.Message.toUtf8().constData());
        delete tab;
        return SQLITE_ERROR;
    }
    QString ddl = QStringLiteral("CREATE TABLE x(");
    const auto& fields = tab->file->fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        const DbfFieldDef& f = fields[i];
        const char* type = "TEXT";
        if (f.type == 'N' && f.decimals == 0)
            type = "INTEGER";
        else if (f.type == 'N' || f.type == 'F')
            type = "REAL";
        else if (f.type == 'D')
            type = "DATE";
        else if (f.type == 'L')
            type = "BOOLEAN";
        if (i)
            ddl += QLatin1Char(',');
        ddl += QLatin1Char('"') + f.name + QStringLiteral("\" ") + QLatin1String(type);
    }
    ddl += QLatin1Char(')');
    const int rc = sqlite3_declare_vtab(db, ddl.toUtf8().constData());
    if (rc != SQLITE_OK) {
        delete tab;
        return rc;
    }
    static_cast<Context*>(aux)->tables[QString::fromUtf8(argv[2]).toUpper()] = tab->file;
    *out = &tab->base;
    return SQLITE_OK;
}

int xDisconnect(sqlite3_vtab* v)
{
    delete reinterpret_cast<DbfVtab*>(v);
    return SQLITE_OK;
}

int xBestIndex(sqlite3_vtab* v, sqlite3_index_info* info)
{
    auto* tab = reinterpret_cast<DbfVtab*>(v);
    info->estimatedCost = 10.0 + tab->file->recordCount();
    info->estimatedRows = tab->file->recordCount();
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab* v, sqlite3_vtab_cursor** out)
{
    auto* c = new DbfCursor{};
    c->tab = reinterpret_cast<DbfVtab*>(v);
    *out = &c->base;
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor* cur)
{
    delete reinterpret_cast<DbfCursor*>(cur);
    return SQLITE_OK;
}

void SkipDeleted(DbfCursor* c)
{
    const int rl = c->tab->file->recordLength();
    while (c->pos < c->count && c->map.records()[static_cast<size_t>(c->pos) * rl] == '*')
        ++c->pos;
}

int xFilter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**)
{
    auto* c = reinterpret_cast<DbfCursor*>(cur);
    try {
        // The count and the mapping under one lock, which the mapping keeps to the scan's
        // end: another program that cuts the table waits for it.
        const DbfFile* f = c->tab->file.get();
        const DbfFile::Locker locker(f, false);
        c->count = f->recordCount();
        c->map = f->mapRecords(c->count);
    } catch (const Exception& e) {
        sqlite3_free(c->tab->base.zErrMsg);
        c->tab->base.zErrMsg = sqlite3_mprintf("%s", e.Message.toUtf8().constData());
        return SQLITE_ERROR;
    }
    c->pos = 0;
    SkipDeleted(c);
    return SQLITE_OK;
}

int xNext(sqlite3_vtab_cursor* cur)
{
    auto* c = reinterpret_cast<DbfCursor*>(cur);
    ++c->pos;
    SkipDeleted(c);
    return SQLITE_OK;
}

int xEof(sqlite3_vtab_cursor* cur)
{
    auto* c = reinterpret_cast<DbfCursor*>(cur);
    return c->pos >= c->count;
}

int xColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i)
{
    auto* c = reinterpret_cast<DbfCursor*>(cur);
    const DbfFile& file = *c->tab->file;
    const DbfFieldDef& f = file.fields()[i];
    const char* rec = c->map.records() + static_cast<size_t>(c->pos) * file.recordLength();
    const char* p = rec + f.offset;
    switch (f.type) {
    case 'N':
    case 'F':
    case 'L': {
        const QVariant v = file.value(rec, i);
        if (!v.isValid())
            sqlite3_result_null(ctx);
        else if (v.typeId() == QMetaType::LongLong)
            sqlite3_result_int64(ctx, v.toLongLong());
        else if (v.typeId() == QMetaType::Bool)
            sqlite3_result_int(ctx, v.toBool() ? 1 : 0);
        else
            sqlite3_result_double(ctx, v.toDouble());
        return SQLITE_OK;
    }
    case 'D': {
        const QVariant v = file.value(rec, i);
        if (!v.isValid()) {
            sqlite3_result_null(ctx);
        } else {
            const QByteArray iso = v.toDate().toString(Qt::ISODate).toLatin1();
            sqlite3_result_text(ctx, iso.constData(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
        }
        return SQLITE_OK;
    }
    default: {
        // Text, and every kind the engine does not know (M, G, B ...): the table object
        // reads those as text too, so "inf" or "12abc" never become a number here.
        int n = f.width;
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0'))
            --n;
        bool ascii = f.type != 'M';  // a memo's text is in the memo file
        for (int k = 0; k < n && ascii; ++k)
            ascii = static_cast<unsigned char>(p[k]) < 0x80;
        if (ascii) {
            sqlite3_result_text(ctx, p, n, SQLITE_TRANSIENT);
        } else {
            const QByteArray u = file.text(rec, i).toUtf8();
            sqlite3_result_text(ctx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
        }
        return SQLITE_OK;
    }
    }
}

int xRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid)
{
    *rowid = reinterpret_cast<DbfCursor*>(cur)->pos;
    return SQLITE_OK;
}

// A module whose xCreate is its xConnect would also be a table of its own name that
// any text could name; the engine makes each table itself.
int xCreate(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err)
{
    return xConnect(db, aux, argc, argv, out, err);
}

sqlite3_module DbfModule()
{
    sqlite3_module m {};
    m.iVersion = 1;
    m.xCreate = xCreate;
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect;
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    return m;
}

// ---- The limits of one run ----

// SQLite's temporary storage is kept in memory (temp_store); should it still ask for a
// file, the engine's own file system refuses it, so a text can never fill a disk.
thread_local bool g_fileRefused = false;

int RefuseFileOpen(sqlite3_vfs*, const char*, sqlite3_file* file, int, int*)
{
    g_fileRefused = true;
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
}

const char* NoFileVfs()
{
    static const char* name = [] {
        static sqlite3_vfs vfs = *sqlite3_vfs_find(nullptr);
        vfs.zName = "kv-nofile";
        vfs.xOpen = RefuseFileOpen;
        vfs.pNext = nullptr;
        sqlite3_vfs_register(&vfs, 0);
        // What SQLite itself may hold at once, for every connection; a run is stopped
        // before this by its own check (which counts its result's rows too).
        sqlite3_hard_heap_limit64(kSqlMemoryLimitBytes);
        return vfs.zName;
    }();
    return name;
}

SqlUsage g_peak;

// ---- What a text may do ----

// Set while the engine runs a statement of its own (the table it makes for a name of
// the text): the only statements that may do more than read.
thread_local bool g_ownStatement = false;

struct OwnStatement {
    OwnStatement() { g_ownStatement = true; }
    ~OwnStatement() { g_ownStatement = false; }
    OwnStatement(const OwnStatement&) = delete;
    OwnStatement& operator=(const OwnStatement&) = delete;
};

// The functions a text may call: those that only compute from their arguments. Left
// out are every function that reaches the engine itself or native code (extension
// loading, the full-text tokenizer's pointer, the engine's own settings and counters).
bool FunctionAllowed(const char* name)
{
    static const QSet<QByteArray> allowed = {
        // text
        "length", "lower", "upper", "substr", "substring", "trim", "ltrim", "rtrim", "replace", "instr", "printf",
        "format", "char", "unicode", "hex", "quote", "soundex", "like", "glob",
        // numbers
        "abs", "round", "sign", "random", "ceil", "ceiling", "floor", "trunc", "sqrt", "pow", "power", "mod", "exp",
        "ln", "log", "log2", "log10", "pi",
        // values
        "coalesce", "ifnull", "iif", "nullif", "typeof", "likely", "unlikely", "likelihood", "zeroblob", "randomblob",
        // dates
        "date", "time", "datetime", "julianday", "strftime", "unixepoch",
        // aggregates and windows
        "count", "sum", "total", "avg", "min", "max", "group_concat", "string_agg", "row_number", "rank", "dense_rank",
        "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value", "last_value", "nth_value"};
    return name && allowed.contains(QByteArray(name).toLower());
}

// Every statement of a text is checked by the engine as it is prepared: it may read the
// tables made from the data folder's files and call the functions above, and nothing
// else (no writing, no attaching, no pragma, no other table), whatever the text check
// before it let through.
int Authorize(void* context, int action, const char* a3, const char* a4, const char* schema, const char*)
{
    if (g_ownStatement)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_READ: {
        // A table named but none of its columns read (count(*), a common table
        // expression) gives no value away.
        if (!a4 || !*a4)
            return SQLITE_OK;
        const auto* ctx = static_cast<const Context*>(context);
        const bool folderTable =
            schema && qstrcmp(schema, "temp") == 0 && a3 && ctx->tables.count(QString::fromUtf8(a3).toUpper()) != 0;
        return folderTable ? SQLITE_OK : SQLITE_DENY;
    }
    case SQLITE_FUNCTION: return FunctionAllowed(a4) ? SQLITE_OK : SQLITE_DENY;
    default: return SQLITE_DENY;
    }
}

// Closes a new connection to all but reading: besides the check of every statement,
// the settings through which a text could reach native code or change the engine are
// off (the tokenizer function, extension loading, writing the schema, attaching).
// Raises when a setting does not take: a connection that is not closed is not used.
void CloseEngine(sqlite3* db, Context& ctx)
{
    struct Setting {
        int op;
        int want;
    };
    const Setting settings[] = {
        {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
    };
    bool closed = sqlite3_enable_load_extension(db, 0) == SQLITE_OK;
    for (const Setting& s : settings) {
        int now = -1;
        closed = closed && sqlite3_db_config(db, s.op, s.want, &now) == SQLITE_OK && now == s.want;
    }
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    closed = closed && sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1) == 0;
    closed = closed && sqlite3_set_authorizer(db, Authorize, &ctx) == SQLITE_OK;
    if (!closed)
        throw EDatabaseError(QStringLiteral("SQL engine cannot start"));
}

struct RunLimits {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point deadline = start + std::chrono::milliseconds(kSqlTimeLimitMs);
    qint64 resultBytes = 0;
    bool timeOut = false;
    bool memoryOut = false;
    QString text;

    // False (and the limit that was met noted) when the run must stop.
    bool within()
    {
        if (std::chrono::steady_clock::now() >= deadline)
            timeOut = true;
        else if (sqlite3_memory_used() + resultBytes > kSqlMemoryLimitBytes)
            memoryOut = true;
        return !timeOut && !memoryOut;
    }
    void keep(qint64 bytes)
    {
        resultBytes += bytes;
        if (!within())
            stop(SQLITE_INTERRUPT, nullptr);
    }
    // Raises the error of a statement that failed: the limit it met, else SQLite's text.
    [[noreturn]] void stop(int rc, sqlite3* db) const
    {
        const QString where = text.simplified();
        if (timeOut)
            throw EDatabaseError(QStringLiteral("The query was stopped by the SQL time limit of %1 seconds: %2")
                                     .arg(kSqlTimeLimitMs / 1000.0)
                                     .arg(where));
        if (memoryOut || rc == SQLITE_NOMEM || (db && sqlite3_errcode(db) == SQLITE_NOMEM))
            throw EDatabaseError(QStringLiteral("The query was stopped by the SQL memory limit of %1 MB: %2")
                                     .arg(kSqlMemoryLimitBytes / (1024 * 1024))
                                     .arg(where));
        if (g_fileRefused)
            throw EDatabaseError(QStringLiteral("The query was stopped: it needs a temporary file, and SQL keeps its "
                                                "temporary storage in memory (SQL memory limit of %1 MB): %2")
                                     .arg(kSqlMemoryLimitBytes / (1024 * 1024))
                                     .arg(where));
        throw EDatabaseError(QStringLiteral("SQL error: %1 in: %2").arg(QString::fromUtf8(sqlite3_errmsg(db)), where));
    }
    void record() const
    {
        const qint64 ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        g_peak.elapsedMs = std::max(g_peak.elapsedMs, ms);
        g_peak.sqliteBytes = std::max<qint64>(g_peak.sqliteBytes, sqlite3_memory_highwater(0));
        g_peak.resultBytes = std::max(g_peak.resultBytes, resultBytes);
    }
};

int StopOverLimit(void* limits) { return static_cast<RunLimits*>(limits)->within() ? 0 : 1; }

// The bytes a row of the result holds, near enough.
qint64 RowBytes(const std::vector<QVariant>& row)
{
    qint64 n = static_cast<qint64>(sizeof row + row.capacity() * sizeof(QVariant));
    for (const QVariant& v : row)
        if (v.typeId() == QMetaType::QString)
            n += 32 + 2 * static_cast<qint64>(v.toString().size());
    return n;
}

// ---- Text functions that keep to the time limit ----

// The built-in instr, replace, the trims with a set of characters, LIKE and GLOB compare
// their arguments at every position of the text: one call on long texts works for
// minutes, inside one step of the engine, where its time limit is never looked at. The
// engine's own take time in the texts' lengths (a two-way search, a set of the
// characters) or look at the time limit as they go; what they answer is what the
// built-ins answer.

// The run's limits, looked at every so often inside a long loop.
bool FunctionWithin(sqlite3_context* ctx, size_t step)
{
    if ((step & 4095) != 0)
        return true;
    auto* limits = static_cast<RunLimits*>(sqlite3_user_data(ctx));
    if (limits->within())
        return true;
    sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
    return false;
}

// The first occurrence of the needle in the haystack at or after `from`, or npos.
size_t Find(const unsigned char* hay, size_t hayLength, const unsigned char* needle, size_t needleLength, size_t from)
{
    if (from > hayLength || hayLength - from < needleLength)
        return std::string::npos;
    const void* at = ::memmem(hay + from, hayLength - from, needle, needleLength);
    return at ? static_cast<size_t>(static_cast<const unsigned char*>(at) - hay) : std::string::npos;
}

// instr(X, Y): the place of the first Y in X, counted in characters (in bytes when both
// are blobs) from 1; 0 when there is none; 1 for an empty Y; null when either is null.
void InstrFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (!FunctionWithin(ctx, 0))
        return;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;
    const bool blobs = sqlite3_value_type(argv[0]) == SQLITE_BLOB && sqlite3_value_type(argv[1]) == SQLITE_BLOB;
    const auto* hay = static_cast<const unsigned char*>(blobs ? sqlite3_value_blob(argv[0])
                                                              : static_cast<const void*>(sqlite3_value_text(argv[0])));
    const size_t hayLength = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    const auto* needle = static_cast<const unsigned char*>(
        blobs ? sqlite3_value_blob(argv[1]) : static_cast<const void*>(sqlite3_value_text(argv[1])));
    const size_t needleLength = static_cast<size_t>(sqlite3_value_bytes(argv[1]));
    if ((hayLength > 0 && !hay) || (needleLength > 0 && !needle)) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (needleLength == 0) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    // A text is looked at from the start of each character only.
    size_t at = Find(hay, hayLength, needle, needleLength, 0);
    for (size_t step = 1; !blobs && at != std::string::npos && (hay[at] & 0xC0) == 0x80; ++step) {
        if (!FunctionWithin(ctx, step))
            return;
        at = Find(hay, hayLength, needle, needleLength, at + 1);
    }
    if (at == std::string::npos) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    sqlite3_int64 place = 1;
    for (size_t i = 0; i < at; ++i)
        if (blobs || (hay[i] & 0xC0) != 0x80)
            ++place;
    sqlite3_result_int64(ctx, place);
}

// replace(X, Y, Z): X with every Y, from the left and not overlapping, made Z; X as it is
// for an empty Y; null when any is null.
void ReplaceFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (!FunctionWithin(ctx, 0))
        return;
    const auto* text = sqlite3_value_text(argv[0]);
    if (!text)
        return;
    const size_t textLength = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    const auto* pattern = sqlite3_value_text(argv[1]);
    if (!pattern)
        return;
    if (pattern[0] == 0) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const size_t patternLength = static_cast<size_t>(sqlite3_value_bytes(argv[1]));
    const auto* with = sqlite3_value_text(argv[2]);
    if (!with)
        return;
    const size_t withLength = static_cast<size_t>(sqlite3_value_bytes(argv[2]));
    const size_t limit = static_cast<size_t>(sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1));
    std::string out;
    size_t from = 0;
    for (size_t step = 1;; ++step) {
        if (!FunctionWithin(ctx, step))
            return;
        const size_t at = Find(text, textLength, pattern, patternLength, from);
        const size_t upTo = at == std::string::npos ? textLength : at;
        out.append(reinterpret_cast<const char*>(text) + from, upTo - from);
        if (at != std::string::npos)
            out.append(reinterpret_cast<const char*>(with), withLength);
        if (out.size() > limit) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
        if (at == std::string::npos)
            break;
        from = at + patternLength;
    }
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The length of the character at p as the engine counts it: a lead byte and the
// continuation bytes behind it.
size_t CharLength(const unsigned char* p, size_t left)
{
    size_t n = 1;
    if (p[0] >= 0xC0)
        while (n < left && (p[n] & 0xC0) == 0x80)
            ++n;
    return n;
}

// ltrim, rtrim, trim(X, Y): X without the characters of Y at its start, its end or both;
// null when either is null. A character of Y matches where its bytes stand.
template <int kEnds>
void TrimFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (!FunctionWithin(ctx, 0))
        return;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto* text = sqlite3_value_text(argv[0]);
    if (!text)
        return;
    size_t length = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    const auto* set = sqlite3_value_text(argv[1]);
    if (!set)
        return;
    // The set's characters by their length in bytes: few lengths, each looked up once.
    std::map<size_t, std::unordered_set<std::string_view>> chars;
    const size_t setLength = std::strlen(reinterpret_cast<const char*>(set));
    for (size_t i = 0; i < setLength;) {
        const size_t n = CharLength(set + i, setLength - i);
        chars[n].insert(std::string_view(reinterpret_cast<const char*>(set) + i, n));
        i += n;
    }
    // The length of the set's character that stands at p (from its start, or ending at its
    // end), 0 for none.
    auto match = [&](const unsigned char* p, size_t left, bool atEnd) -> size_t {
        for (const auto& [n, of] : chars) {
            if (n > left)
                break;
            const char* from = reinterpret_cast<const char*>(atEnd ? p + left - n : p);
            if (of.count(std::string_view(from, n)))
                return n;
        }
        return 0;
    };
    size_t step = 0;
    if (kEnds & 1) {
        while (length > 0) {
            if (!FunctionWithin(ctx, ++step))
                return;
            const size_t n = match(text, length, false);
            if (n == 0)
                break;
            text += n;
            length -= n;
        }
    }
    if (kEnds & 2) {
        while (length > 0) {
            if (!FunctionWithin(ctx, ++step))
                return;
            const size_t n = match(text, length, true);
            if (n == 0)
                break;
            length -= n;
        }
    }
    sqlite3_result_text64(ctx, reinterpret_cast<const char*>(text), length, SQLITE_TRANSIENT, SQLITE_UTF8);
}

// One character of a UTF-8 text, moving past it, as the engine reads one (an ill-formed
// sequence reads as U+FFFD); 0 at the end.
uint32_t ReadChar(const unsigned char*& p)
{
    uint32_t c = *p;
    if (c == 0)
        return 0;
    ++p;
    if (c < 0xC0)
        return c;
    static const unsigned char kLead[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c,
                                          0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                                          0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                          0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x00, 0x01, 0x02, 0x03,
                                          0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00};
    c = kLead[c - 0xC0];
    while ((*p & 0xC0) == 0x80)
        c = (c << 6) + (0x3F & *p++);
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
        c = 0xFFFD;
    return c;
}

// LIKE (case-sensitive, as the engine is set) and GLOB: the engine's own matching, step
// for step, looking at the time limit as it goes: a pattern with wildcards tries its rest
// at every place of the text, which on a long text takes minutes.
struct TPatternMatch {
    uint32_t matchAll, matchOne, matchOther;  // % _ and the escape, or * ? [
    bool sets;                                // GLOB's [...]
    sqlite3_context* ctx;
    size_t steps = 0;
    bool stopped = false;

    enum { kMatch, kNoMatch, kNoWildcardMatch };

    int Compare(const unsigned char* pattern, const unsigned char* text)
    {
        if (!FunctionWithin(ctx, ++steps)) {
            stopped = true;
            return kNoWildcardMatch;
        }
        const unsigned char* escaped = nullptr;
        uint32_t c;
        while ((c = ReadChar(pattern)) != 0) {
            if (c == matchAll) {
                while ((c = ReadChar(pattern)) == matchAll || (c == matchOne && matchOne != 0)) {
                    if (c == matchOne && ReadChar(text) == 0)
                        return kNoWildcardMatch;
                }
                if (c == 0)
                    return kMatch;
                if (c == matchOther) {
                    if (!sets) {
                        c = ReadChar(pattern);
                        if (c == 0)
                            return kNoWildcardMatch;
                    } else {
                        while (*text) {
                            const int m = Compare(pattern - 1, text);
                            if (m != kNoMatch)
                                return m;
                            ReadChar(text);
                        }
                        return kNoWildcardMatch;
                    }
                }
                uint32_t c2;
                while ((c2 = ReadChar(text)) != 0) {
                    if (c2 != c)
                        continue;
                    const int m = Compare(pattern, text);
                    if (m != kNoMatch)
                        return m;
                }
                return kNoWildcardMatch;
            }
            if (c == matchOther) {
                if (!sets) {
                    c = ReadChar(pattern);
                    if (c == 0)
                        return kNoMatch;
                    escaped = pattern;
                } else {
                    uint32_t prior = 0;
                    bool seen = false, invert = false;
                    c = ReadChar(text);
                    if (c == 0)
                        return kNoMatch;
                    uint32_t c2 = ReadChar(pattern);
                    if (c2 == '^') {
                        invert = true;
                        c2 = ReadChar(pattern);
                    }
                    if (c2 == ']') {
                        if (c == ']')
                            seen = true;
                        c2 = ReadChar(pattern);
                    }
                    while (c2 && c2 != ']') {
                        if (c2 == '-' && pattern[0] != ']' && pattern[0] != 0 && prior > 0) {
                            c2 = ReadChar(pattern);
                            if (c >= prior && c <= c2)
                                seen = true;
                            prior = 0;
                        } else {
                            if (c == c2)
                                seen = true;
                            prior = c2;
                        }
                        c2 = ReadChar(pattern);
                    }
                    if (c2 == 0 || seen == invert)
                        return kNoMatch;
                    continue;
                }
            }
            const uint32_t c2 = ReadChar(text);
            if (c == c2)
                continue;
            if (c == matchOne && pattern != escaped && c2 != 0)
                continue;
            return kNoMatch;
        }
        return *text == 0 ? kMatch : kNoMatch;
    }
};

// like(P, X [, E]) and glob(P, X): whether X matches the pattern P; null when either is
// null; false for a blob.
template <bool kGlob>
void MatchFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (!FunctionWithin(ctx, 0))
        return;
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto* pattern = sqlite3_value_text(argv[0]);
    const auto* text = sqlite3_value_text(argv[1]);
    if (sqlite3_value_bytes(argv[0]) >
        sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    TPatternMatch m{kGlob ? uint32_t('*') : uint32_t('%'), kGlob ? uint32_t('?') : uint32_t('_'),
                    kGlob ? uint32_t('[') : 0u, kGlob, ctx};
    if (argc == 3) {
        const auto* escape = sqlite3_value_text(argv[2]);
        if (!escape)
            return;
        const unsigned char* e = escape;
        const uint32_t c = ReadChar(e);
        if (c == 0 || *e != 0) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        if (c == m.matchAll)
            m.matchAll = 0;
        if (c == m.matchOne)
            m.matchOne = 0;
        m.matchOther = c;
    }
    if (!pattern || !text)
        return;
    const int result = m.Compare(pattern, text);
    if (!m.stopped)
        sqlite3_result_int(ctx, result == TPatternMatch::kMatch);
}

// Puts the functions above in place of the built-ins, and bounds a pattern.
void BoundFunctions(sqlite3* db, RunLimits& limits)
{
    struct Function {
        const char* name;
        int args;
        void (*call)(sqlite3_context*, int, sqlite3_value**);
    };
    const Function functions[] = {
        {"instr", 2, InstrFunction},       {"replace", 3, ReplaceFunction},  {"ltrim", 2, TrimFunction<1>},
        {"rtrim", 2, TrimFunction<2>},     {"trim", 2, TrimFunction<3>},     {"like", 2, MatchFunction<false>},
        {"like", 3, MatchFunction<false>}, {"glob", 2, MatchFunction<true>},
    };
    bool done = true;
    for (const Function& f : functions)
        done = done &&
               sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                          &limits, f.call, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kSqlPatternLimitBytes);
    done = done && sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1) == kSqlPatternLimitBytes;
    if (!done)
        throw EDatabaseError(QStringLiteral("SQL engine cannot start"));
}

struct Db {
    sqlite3* db = nullptr;
    ~Db()
    {
        if (db)
            sqlite3_close_v2(db);
    }
};

struct Stmt {
    sqlite3_stmt* st = nullptr;
    ~Stmt() { reset(); }
    void reset()
    {
        if (st)
            sqlite3_finalize(st);
        st = nullptr;
    }
};

QString FolderOf(const QString& folder) { return folder.isEmpty() ? QDir::currentPath() : folder; }

// The file of a table the text names: one of the folder's own. A name with a path in
// it, or whose file is elsewhere (a link out of the folder), has none.
QString TableFileInFolder(const QString& name, const QString& folder)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QStringLiteral("..")))
        return QString();
    const QString file = ResolveTableFile(name, folder);
    if (file.isEmpty())
        return QString();
    const QString real = QFileInfo(file).canonicalFilePath();
    const QString home = QDir(FolderOf(folder)).canonicalPath();
    if (real.isEmpty() || home.isEmpty() || QFileInfo(real).absolutePath() != home)
        return QString();
    return file;
}

// Prepares the text, making a virtual table of every table name it uses on the way.
void Prepare(sqlite3* db, const QString& sql, const QString& folder, Stmt& stmt, RunLimits& limits)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        stmt.reset();
        const QByteArray utf8 = sql.toUtf8();
        const int prepared =
            sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stmt.st, nullptr);
        if (prepared == SQLITE_OK)
            return;
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        static const QString noTable = QStringLiteral("no such table: ");
        if (msg.startsWith(noTable)) {
            QString name = msg.mid(noTable.size());
            const bool hasPath = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
                              name.contains(QStringLiteral(".."));
            if (name.contains(QLatin1Char('.')) && !hasPath)
                name = name.section(QLatin1Char('.'), -1);
            const QString file = TableFileInFolder(name, folder);
            if (file.isEmpty())
                throw EDatabaseError(QStringLiteral("Table %1 not found in %2").arg(name, FolderOf(folder)));
            // The name and the path come from the user's text and the folder: quoted, they
            // stay one identifier and one argument, and only this one statement runs.
            QString quotedName = name;
            quotedName.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            QString path = file;
            path.replace(QLatin1Char('\''), QStringLiteral("''"));
            const QByteArray ddl =
                QStringLiteral("CREATE VIRTUAL TABLE temp.\"%1\" USING dbf('%2')").arg(quotedName, path).toUtf8();
            const OwnStatement own;
            Stmt create;
            const char* tail = nullptr;
            int rc = sqlite3_prepare_v2(db, ddl.constData(), static_cast<int>(ddl.size()), &create.st, &tail);
            if (rc == SQLITE_OK && tail && *tail)
                throw EDatabaseError(QStringLiteral("Table %1 cannot be used: its name cannot be quoted").arg(name));
            if (rc == SQLITE_OK)
                rc = sqlite3_step(create.st);
            if (rc != SQLITE_OK && rc != SQLITE_DONE) {
                if (limits.timeOut || limits.memoryOut || rc == SQLITE_NOMEM)
                    limits.stop(rc, db);
                throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
            }
            continue;
        }
        limits.stop(prepared, db);
    }
    throw EDatabaseError(QStringLiteral("SQL error: too many tables in: %1").arg(limits.text.simplified()));
}

} // namespace

SqlUsage PeakSqlUsage() { return g_peak; }
void ResetPeakSqlUsage() { g_peak = SqlUsage(); }

QString ResolveTableFile(const QString& name, const QString& folder)
{
    if (name.isEmpty())
        return QString();
    QString base = name;
    if (QFileInfo(base).suffix().isEmpty())
        base += QStringLiteral(".dbf");
    const QFileInfo direct(QDir(FolderOf(folder)), base);
    const QDir dir = direct.absoluteDir();
    const QString want = direct.fileName();
    // The file is named as it is on disk, whatever spelling the text used: on a folder
    // that ignores case the asked spelling opens the file too, and would then name it
    // in every message.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    if (entries.contains(want))
        return dir.absoluteFilePath(want);
    for (const QString& e : entries)
        if (e.compare(want, Qt::CaseInsensitive) == 0)
            return dir.absoluteFilePath(e);
    if (direct.isFile())
        return direct.absoluteFilePath();
    return QString();
}

QString RewriteSql(const QString& text, const QStringList& dateFields)
{
    const std::vector<Tok> toks = Tokenize(text);
    CheckOneSelect(toks, text);
    QSet<QString> dates;
    for (const QString& f : dateFields)
        dates.insert(f.toUpper());
    return Rewrite(toks, dates, false);
}

namespace {

// The steps of a SELECT, in the order RunSelect takes them.

// An engine in memory over no file, with the folder's tables as virtual tables made
// through ctx, bounded by limits.
void OpenEngine(Db& db, Context& ctx, RunLimits& limits)
{
    static sqlite3_module module = DbfModule();
    const char* vfs = NoFileVfs();
    g_fileRefused = false;
    sqlite3_memory_highwater(1);
    if (sqlite3_open_v2(":memory:", &db.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, vfs) !=
        SQLITE_OK)
        throw EDatabaseError(QStringLiteral("SQL engine cannot start"));
    sqlite3_create_module_v2(db.db, "dbf", &module, &ctx, nullptr);
    sqlite3_exec(db.db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db.db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    // Looked at often: a step may be a whole function call on a long text.
    sqlite3_progress_handler(db.db, 100, StopOverLimit, &limits);
    BoundFunctions(db.db, limits);
    CloseEngine(db.db, ctx);
}

// Prepares the text, then again with the date fields of the tables it turned out to
// use; returns those fields (upper case).
QSet<QString> PrepareWithDates(Db& db, const Context& ctx, const std::vector<Tok>& toks, const QString& folder,
                               Stmt& stmt, RunLimits& limits)
{
    Prepare(db.db, Rewrite(toks, {}, false), folder, stmt, limits);
    QSet<QString> dateFields;
    for (const auto& [name, file] : ctx.tables)
        for (const DbfFieldDef& f : file->fields())
            if (f.type == 'D')
                dateFields.insert(f.name.toUpper());
    if (!dateFields.isEmpty())
        Prepare(db.db, Rewrite(toks, dateFields, false), folder, stmt, limits);
    return dateFields;
}

// The file a live result reads its rows from: a plain selection of one table's own
// fields, prepared again with the record number as its last column; none otherwise.
DbfFile* LiveFile(Db& db, const Context& ctx, const std::vector<Tok>& toks, const QSet<QString>& dateFields,
                  const QString& folder, bool wantLive, Stmt& stmt, RunLimits& limits)
{
    if (!wantLive || ctx.tables.size() != 1 || !PlainSingleTable(toks))
        return nullptr;
    DbfFile* liveFile = ctx.tables.begin()->second.get();
    const int n = sqlite3_column_count(stmt.st);
    for (int i = 0; i < n && liveFile; ++i) {
        const char* origin = sqlite3_column_origin_name(stmt.st, i);
        if (!origin || liveFile->fieldIndex(QString::fromUtf8(origin)) < 0)
            liveFile = nullptr;
    }
    if (liveFile)
        Prepare(db.db, Rewrite(toks, dateFields, true), folder, stmt, limits);
    return liveFile;
}

// The result's n columns, typed by the table fields they come from (a live result also
// knows each one's field).
void DescribeColumns(sqlite3_stmt* st, const Context& ctx, int n, SqlResult& res)
{
    for (int i = 0; i < n; ++i) {
        SqlColumn col;
        col.name = QString::fromUtf8(sqlite3_column_name(st, i));
        const char* origin = sqlite3_column_origin_name(st, i);
        const char* table = sqlite3_column_table_name(st, i);
        col.type = 0;
        if (origin && table) {
            const auto it = ctx.tables.find(QString::fromUtf8(table).toUpper());
            if (it != ctx.tables.end()) {
                const int fi = it->second->fieldIndex(QString::fromUtf8(origin));
                if (fi >= 0) {
                    const DbfFieldDef& f = it->second->fields()[fi];
                    col.type = f.type;
                    col.width = f.width;
                    col.decimals = f.decimals;
                    if (res.live)
                        col.field = fi;
                }
            }
        }
        res.columns.push_back(col);
    }
}

// A live result's record numbers, in the text's order.
void ReadRecordNumbers(Db& db, Stmt& stmt, const std::vector<Tok>& toks, const QSet<QString>& dateFields,
                       const QString& folder, int n, RunLimits& limits, SqlResult& res)
{
    // Only the record numbers are kept; selecting nothing else lets SQLite read just
    // the fields the selection and the order need. A text that cannot be wrapped
    // (it ends in a clause that a subquery does not take) runs as it is.
    QString inner = Rewrite(toks, dateFields, true);
    while (!inner.isEmpty() && (inner.back().isSpace() || inner.back() == QLatin1Char(';')))
        inner.chop(1);
    Stmt keys;
    sqlite3_stmt* run = stmt.st;
    try {
        Prepare(db.db, QStringLiteral("SELECT kv__recno__ FROM (\n") + inner + QStringLiteral("\n)"), folder, keys,
                limits);
        run = keys.st;
    } catch (const EDatabaseError&) {
        if (limits.timeOut || limits.memoryOut)
            throw;
    }
    for (;;) {
        const int rc = sqlite3_step(run);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            limits.stop(rc, db.db);
        res.recnos.push_back(static_cast<int>(sqlite3_column_int64(run, run == keys.st ? 0 : n)));
        if ((res.recnos.size() & 1023) == 0)
            limits.keep(1024 * static_cast<qint64>(sizeof(int)));
    }
}

// A result's rows, whole; a column no field typed takes the type of its first value.
void ReadRows(Db& db, sqlite3_stmt* st, int n, RunLimits& limits, SqlResult& res)
{
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            limits.stop(rc, db.db);
        std::vector<QVariant> row;
        row.reserve(res.columns.size());
        for (int i = 0; i < n; ++i) {
            SqlColumn& col = res.columns[i];
            QVariant v;
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                v = static_cast<qlonglong>(sqlite3_column_int64(st, i));
                if (col.type == 'L')
                    v = v.toLongLong() != 0;
                else if (col.type == 0)
                    col.type = 'N';
                break;
            case SQLITE_FLOAT:
                v = sqlite3_column_double(st, i);
                if (col.type == 0 || (col.type == 'N' && col.decimals == 0 && col.field < 0)) {
                    col.type = 'N';
                    col.decimals = col.decimals ? col.decimals : 4;
                }
                break;
            case SQLITE_TEXT: {
                const QString s = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                                    sqlite3_column_bytes(st, i));
                if (col.type == 'D')
                    v = QDate::fromString(s, Qt::ISODate);
                else
                    v = s.isEmpty() ? QVariant() : QVariant(s);
                if (col.type == 0)
                    col.type = 'C';
                break;
            }
            default:
                break;
            }
            row.push_back(v);
        }
        limits.keep(RowBytes(row));
        res.rows.push_back(std::move(row));
    }
    for (SqlColumn& col : res.columns)
        if (col.type == 0)
            col.type = 'C';
}

} // namespace

SqlResult RunSelect(const QStringList& sql, const QString& folder, bool wantLive)
{
    const QString text = sql.join(QLatin1Char('\n'));
    const std::vector<Tok> toks = Tokenize(text);
    CheckOneSelect(toks, text);

    RunLimits limits;
    limits.text = text;
    Context ctx;
    Db db;
    OpenEngine(db, ctx, limits);
    Stmt stmt;
    const QSet<QString> dateFields = PrepareWithDates(db, ctx, toks, folder, stmt, limits);

    SqlResult res;
    if (DbfFile* liveFile = LiveFile(db, ctx, toks, dateFields, folder, wantLive, stmt, limits)) {
        res.live = true;
        res.tablePath = liveFile->path();
        res.file = ctx.tables.begin()->second;
    }
    // A live text's last column is the record number.
    const int n = sqlite3_column_count(stmt.st) - (res.live ? 1 : 0);
    DescribeColumns(stmt.st, ctx, n, res);
    if (res.live)
        ReadRecordNumbers(db, stmt, toks, dateFields, folder, n, limits, res);
    else
        ReadRows(db, stmt.st, n, limits, res);
    limits.record();
    return res;
}

SqlEngineSettings ReadSqlEngineSettings()
{
    RunLimits limits;
    Context ctx;
    Db db;
    OpenEngine(db, ctx, limits);
    auto setting = [&](int op) {
        int now = -1;
        return sqlite3_db_config(db.db, op, -1, &now) == SQLITE_OK ? now : -1;
    };
    SqlEngineSettings s;
    s.fts3Tokenizer = setting(SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER);
    s.loadExtension = setting(SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION);
    s.defensive = setting(SQLITE_DBCONFIG_DEFENSIVE);
    s.trustedSchema = setting(SQLITE_DBCONFIG_TRUSTED_SCHEMA);
    s.attachedLimit = sqlite3_limit(db.db, SQLITE_LIMIT_ATTACHED, -1);
    s.patternLimit = sqlite3_limit(db.db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    return s;
}

void RunUncheckedSql(const QString& statement, const QString& folder)
{
    RunLimits limits;
    limits.text = statement;
    Context ctx;
    Db db;
    OpenEngine(db, ctx, limits);
    Stmt stmt;
    Prepare(db.db, statement, folder, stmt, limits);
    for (;;) {
        const int rc = sqlite3_step(stmt.st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            limits.stop(rc, db.db);
    }
}
