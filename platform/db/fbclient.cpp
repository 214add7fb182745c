// The Firebird client library, loaded at run time, and statement execution through its OO API.
#include "platform/db/db_internal.h"
#include "common/formats/qvmbasics.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

using namespace Firebird;

namespace kndb {

namespace {
// Character set ids as the client reports them: octets text is read as Latin-1 bytes, UTF-8
// columns hold four bytes per character, and parameters are sent in one of these two.
constexpr unsigned CS_NONE = 0, CS_OCTETS = 1, CS_UTF8 = 4;
// Day zero of ISC_DATE: decodeDate adds the stored day count to it and encodeDate counts days from
// it, so a stored 0 reads back as this date.
const QDate kFbEpoch(1858, 11, 17);

// Loaded libraries by their trimmed path, in a function-local static so the map exists before its
// first use; entries are never removed, so the ClientLib pointers handed out stay valid.
std::map<QString, std::unique_ptr<ClientLib>>& libs()
{
    static std::map<QString, std::unique_ptr<ClientLib>> m;
    return m;
}
}

ClientLib* loadClient(const QString& pathIn)
{
    // An empty or blank path means the default client library name, so "" and "  " share one entry
    // in the map.
    const QString path = pathIn.trimmed().isEmpty() ? QStringLiteral("libfbclient.so.2") : pathIn.trimmed();
    auto& m = libs();
    // A path already loaded returns its ClientLib without opening the library again; each distinct
    // path string is opened at most once.
    auto it = m.find(path);
    if (it != m.end())
        return it->second.get();

    // Runs before every first load of a path, ahead of dlopen.
    Connection::prepareEmbeddedRoot();
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here with dlerror's
    // text instead of at a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
    void* h = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        throw DbError(QStringLiteral("Cannot load the database client library %1: %2").arg(path, QString::fromLocal8Bit(dlerror())));
    using GetMaster = IMaster* (*)();
    // The master interface is the entry point to the OO API: util, dispatcher and status objects
    // below all come from it.
    auto get = reinterpret_cast<GetMaster>(dlsym(h, "fb_get_master_interface"));
    if (!get) {
        // The handle is closed before throwing, so a wrong library is not kept loaded and a later
        // call with the same path tries again.
        dlclose(h);
        throw DbError(QStringLiteral("The library %1 is not a Firebird 3 client (no fb_get_master_interface)").arg(path));
    }
    auto lib = std::make_unique<ClientLib>();
    lib->handle = h;
    lib->master = get();
    lib->util = lib->master->getUtilInterface();
    lib->provider = lib->master->getDispatcher();
    // Optional: when the library does not export isc_sqlcode, makeError falls back to a fixed
    // code.
    lib->sqlcode = reinterpret_cast<long (*)(const intptr_t*)>(dlsym(h, "isc_sqlcode"));
    lib->path = path;
    ClientLib* raw = lib.get();
    m.emplace(path, std::move(lib));
    return raw;
}

DbError makeError(ClientLib* lib, IStatus* status)
{
    // formatStatus writes into a fixed buffer; size minus one leaves the final byte zero, so
    // fromUtf8 always finds a terminator even when the text is cut.
    QByteArray buf(16384, '\0');
    lib->util->formatStatus(buf.data(), unsigned(buf.size() - 1), status);
    QString text = QString::fromUtf8(buf.constData()).trimmed();
    // Continuation lines start with "-" in Firebird's own formatting.
    QStringList lines = text.split('\n');
    // Each line is trimmed and loses one leading dash; blank lines are removed afterwards, so
    // "a\n-b\n\n" becomes "a\nb".
    for (QString& l : lines) {
        l = l.trimmed();
        if (l.startsWith('-'))
            l.remove(0, 1);
    }
    lines.removeAll(QString());
    text = lines.join('\n');

    const intptr_t* v = status->getErrors();
    std::vector<long> codes;
    // The status vector is a sequence of (kind, value) pairs ended by isc_arg_end; only the
    // isc_arg_gds values are collected, in order, as the error codes.
    for (const intptr_t* p = v; *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        const intptr_t val = *p++;
        // A cstring argument carries a length and a pointer, one word more than the other kinds,
        // so that extra word is skipped to stay aligned with the pairs.
        if (kind == isc_arg_gds)
            codes.push_back(long(val));
        else if (kind == isc_arg_cstring)
            p++;
    }
    // The first gds code becomes the DbError's main code; a status with none gets isc_random.
    const long first = codes.empty() ? isc_random : codes.front();
    // With no isc_sqlcode in the library the SQL code is -999.
    const int sqlcode = lib->sqlcode ? int(lib->sqlcode(v)) : -999;
    DbError e(text.isEmpty() ? QStringLiteral("Unknown database error") : text, sqlcode, first);
    e.setIscCodes(codes);
    return e;
}

Prepared::~Prepared()
{
    // A statement already freed, or never prepared, needs nothing; FbRef would release nothing
    // either.
    if (!stmt)
        return;
    // The attachment may be gone already; then the owner only releases the handle.
    try {
        // free ends the statement on the server; on success ended() keeps FbRef from releasing it
        // a second time, on failure the catch lets FbRef's destructor release the handle.
        Status s(lib);
        stmt->free(&s);
        stmt.ended();
    } catch (...) {
    }
}

namespace {

// Maps a column's SQL type to the layer's field type; a negative scale marks an exact numeric with
// decimals (NUMERIC/DECIMAL), which decode returns as a double, so it becomes Float.
FieldType typeOf(const Column& c)
{
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING: return FieldType::String;
    case SQL_SHORT: return c.scale < 0 ? FieldType::Float : FieldType::SmallInt;
    case SQL_LONG: return c.scale < 0 ? FieldType::Float : FieldType::Integer;
    case SQL_INT64: return c.scale < 0 ? FieldType::Float : FieldType::LargeInt;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return FieldType::Float;
    case SQL_TIMESTAMP: return FieldType::DateTime;
    case SQL_TYPE_DATE: return FieldType::Date;
    case SQL_TYPE_TIME: return FieldType::Time;
    case SQL_BOOLEAN: return FieldType::Boolean;
    // Blob subtype 1 is text and becomes Memo; every other subtype is binary.
    case SQL_BLOB: return c.subType == 1 ? FieldType::Memo : FieldType::Blob;
    // SQL_NULL (an untyped null, such as a bare parameter in the select list) is given a String
    // field so it still has a type.
    case SQL_NULL: return FieldType::String;
    default: return FieldType::Unknown;
    }
}

// Reads every column of a statement's output metadata into Column records, in output order; decode
// and run rely on that order matching the message offsets.
std::vector<Column> describe(ClientLib* lib, IMessageMetadata* meta)
{
    Status s(lib);
    std::vector<Column> cols;
    const unsigned n = meta->getCount(&s);
    cols.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        Column c;
        c.name = QString::fromUtf8(meta->getAlias(&s, i));
        c.relation = QString::fromUtf8(meta->getRelation(&s, i));
        c.field = QString::fromUtf8(meta->getField(&s, i));
        c.type = meta->getType(&s, i);
        c.subType = meta->getSubType(&s, i);
        c.scale = meta->getScale(&s, i);
        c.length = meta->getLength(&s, i);
        c.charset = meta->getCharSet(&s, i);
        c.fieldType = typeOf(c);
        if (c.type == SQL_TEXT || c.type == SQL_VARYING)
            c.size = int(c.charset == CS_UTF8 ? c.length / 4 : c.length);
        cols.push_back(c);
    }
    return cols;
}

// Octets text is taken byte for byte as Latin-1; any other charset, including NONE, is read as
// UTF-8.
QString readText(const char* data, unsigned len, unsigned charset, bool fixed)
{
    QString s = (charset == CS_OCTETS) ? QString::fromLatin1(data, int(len)) : QString::fromUtf8(data, int(len));
    // CHAR columns come padded with spaces to their full length; trailing spaces are cut, so "ab
    // " reads as "ab" while VARCHAR keeps them.
    if (fixed) {
        int e = int(s.size());
        while (e > 0 && s[e - 1] == ' ')
            --e;
        s.truncate(e);
    }
    return s;
}

// Example: v = 199999 with scale -4 gives p = 10000 and 19.9999; a scale of 0 or above leaves p at
// 1.
double scaled(qint64 v, int scale)
{
    // One division by an exact power of ten gives the double nearest to the decimal (19.9999
    // equals the literal 19.9999); dividing by 10 once per digit rounds each time and does not.
    double p = 1.0;
    for (int i = 0; i < -scale; ++i)
        p *= 10.0;
    return double(v) / p;
}

// The engine's times count units of 1/10000 second; decoding divides by ten to get milliseconds,
// encoding multiplies by ten, so 12:00:00 is 43,200,000 ms and 432,000,000 units.
QDate decodeDate(ISC_DATE d) { return kFbEpoch.addDays(d); }
QTime decodeTime(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(int(t / 10)); }
ISC_DATE encodeDate(const QDate& d) { return ISC_DATE(kFbEpoch.daysTo(d)); }
ISC_TIME encodeTime(const QTime& t) { return ISC_TIME(t.msecsSinceStartOfDay()) * 10; }

// Reads a whole blob into memory in 32 KiB segments until the engine reports no more data; a
// partial segment is appended too, since only RESULT_NO_DATA ends the loop.
QByteArray readBlob(ClientLib* lib, IAttachment* att, ITransaction* tra, ISC_QUAD id)
{
    Status s(lib);
    FbRef<IBlob> blob(att->openBlob(&s, tra, &id, 0, nullptr));
    QByteArray out;
    char buf[32768];
    for (;;) {
        unsigned got = 0;
        const int r = blob->getSegment(&s, sizeof buf, buf, &got);
        if (r == IStatus::RESULT_NO_DATA)
            break;
        out.append(buf, int(got));
    }
    // close ends the blob on success and ended() then drops it without a second release; if close
    // throws, FbRef releases the handle instead.
    blob->close(&s);
    blob.ended();
    return out;
}

// Creates a blob in the given transaction and writes data in segments of at most 32768 bytes;
// example: 70000 bytes go as 32768, 32768 and 4464. The returned id is what a blob parameter
// stores.
ISC_QUAD writeBlob(ClientLib* lib, IAttachment* att, ITransaction* tra, const QByteArray& data)
{
    Status s(lib);
    ISC_QUAD id{};
    FbRef<IBlob> blob(att->createBlob(&s, tra, &id, 0, nullptr));
    for (qsizetype off = 0; off < data.size(); off += 32768) {
        const unsigned n = unsigned(std::min<qsizetype>(32768, data.size() - off));
        blob->putSegment(&s, n, data.constData() + off);
    }
    blob->close(&s);
    blob.ended();
    return id;
}

// Turns one output field at p into a QVariant by the column's SQL type; p points at the field's
// offset in the message buffer, and values are copied out with memcpy because that buffer gives no
// alignment guarantee.
QVariant decode(ClientLib* lib, IAttachment* att, ITransaction* tra, const Column& c, const unsigned char* p)
{
    switch (c.type) {
    case SQL_TEXT: return readText(reinterpret_cast<const char*>(p), c.length, c.charset, true);
    case SQL_VARYING: {
        // A VARYING field starts with a two-byte length, and its text begins two bytes later.
        ISC_USHORT len;
        std::memcpy(&len, p, sizeof len);
        return readText(reinterpret_cast<const char*>(p + 2), len, c.charset, false);
    }
    case SQL_SHORT: {
        ISC_SHORT v;
        std::memcpy(&v, p, sizeof v);
        return c.scale < 0 ? QVariant(scaled(v, c.scale)) : QVariant(int(v));
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, p, sizeof v);
        return c.scale < 0 ? QVariant(scaled(v, c.scale)) : QVariant(int(v));
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, p, sizeof v);
        return c.scale < 0 ? QVariant(scaled(v, c.scale)) : QVariant(qint64(v));
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return double(v);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, p, sizeof v);
        return QDateTime(decodeDate(v.timestamp_date), decodeTime(v.timestamp_time));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE v;
        std::memcpy(&v, p, sizeof v);
        return decodeDate(v);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME v;
        std::memcpy(&v, p, sizeof v);
        return decodeTime(v);
    }
    case SQL_BOOLEAN: return bool(*p);
    // A blob column holds only the blob's id; the contents are read now, in the same transaction,
    // so every fetched row costs one more round of blob calls.
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        QByteArray data = readBlob(lib, att, tra, id);
        if (c.subType == 1)
            return c.charset == CS_OCTETS ? QString::fromLatin1(data) : QString::fromUtf8(data);
        return data;
    }
    default: return QVariant();
    }
}

} // namespace

// Returns a prepared statement for sql: from the cache when batching or keeping statements and the
// text was prepared before, else prepared now and possibly added to the cache. Throws DbError when
// not attached or when Firebird refuses the text.
std::shared_ptr<Prepared> Connection::Impl::prepare(ITransaction* tra, const QString& sql)
{
    if (!att)
        throw DbError(QStringLiteral("Not connected to a database"));
    if (batchDepth > 0 || keptStatements > 0) {
        auto it = cache.find(sql);
        if (it != cache.end()) {
            // A hit refreshes the statement's use stamp, which the eviction below compares.
            it->second.used = ++uses;
            return it->second.p;
        }
    }
    Status s(lib);
    auto p = std::make_shared<Prepared>();
    p->lib = lib;
    try {
        const QByteArray text = sql.toUtf8();
        // Dialect 3 and prefetched metadata, so the type and output description below need no
        // further round trips.
        p->stmt.reset(att->prepare(&s, tra, unsigned(text.size()), text.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA));
        p->type = p->stmt->getType(&s);
        FbRef<IMessageMetadata> out(p->stmt->getOutputMetadata(&s));
        p->columns = describe(lib, out.get());
        p->hasOutput = !p->columns.empty();
    } catch (const FbException& e) {
        throw makeError(lib, e.getStatus());
    }
    // A kept statement holds the objects it uses: none stands in the way of a change of the schema.
    if (p->type == isc_info_sql_stmt_ddl)
        cache.clear();
    // "insert ... returning" describes itself as a procedure call.
    const bool dml = p->type == isc_info_sql_stmt_insert || p->type == isc_info_sql_stmt_update
        || p->type == isc_info_sql_stmt_delete || p->type == isc_info_sql_stmt_exec_procedure;
    const bool select = p->type == isc_info_sql_stmt_select || p->type == isc_info_sql_stmt_select_for_upd;
    if ((batchDepth > 0 && dml) || (keptStatements > 0 && (dml || select))) {
        // The cache holds at least 64 entries even when keptStatements is smaller; at the limit
        // the entry with the smallest use stamp is found by a linear scan and dropped. A caller
        // still holding that shared pointer keeps its statement alive.
        if (cache.size() >= size_t(std::max(keptStatements, 64))) {
            auto oldest = cache.begin();
            for (auto it = cache.begin(); it != cache.end(); ++it)
                if (it->second.used < oldest->second.used)
                    oldest = it;
            cache.erase(oldest);
        }
        // Replaces any entry for the same text; the stamp marks it as the most recently used.
        cache[sql] = {p, ++uses};
    }
    return p;
}

// Executes a prepared statement in tra with positional values: builds input metadata that matches
// the values, fills the input message, then either reads a cursor (selects) or executes once and
// reads at most one output row. The values' count must equal the statement's parameters.
Result Connection::Impl::run(ITransaction* tra, Prepared& p, const std::vector<QVariant>& params, bool fetch)
{
    Status s(lib);
    Result res;
    res.columns = p.columns;
    try {
        FbRef<IMessageMetadata> orig(p.stmt->getInputMetadata(&s));
        const unsigned n = orig->getCount(&s);
        if (n != params.size())
            throw DbError(QStringLiteral("The statement has %1 parameters; %2 values were given").arg(n).arg(params.size()));
        // Describe each parameter by the value given, so the server converts (and reports
        // conversion errors) the way it does for literals.
        FbRef<IMetadataBuilder> b(orig->getBuilder(&s));
        std::vector<QByteArray> texts(n);
        for (unsigned i = 0; i < n; ++i) {
            const QVariant& v = params[i];
            const unsigned ot = orig->getType(&s, i);
            // Null values and blob parameters keep the statement's own description; booleans for a
            // boolean parameter do too.
            if (!v.isValid() || v.isNull())
                continue;
            if (ot == SQL_BLOB)
                continue;
            if (v.typeId() == QMetaType::Bool && ot == SQL_BOOLEAN) {
                continue;
            } else if (is_integral_value(v) || v.typeId() == QMetaType::Bool) {
                b->setType(&s, i, SQL_INT64);
                b->setLength(&s, i, sizeof(ISC_INT64));
                b->setScale(&s, i, 0);
            } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                b->setType(&s, i, SQL_DOUBLE);
                b->setLength(&s, i, sizeof(double));
                b->setScale(&s, i, 0);
            } else if (v.typeId() == QMetaType::QDate) {
                b->setType(&s, i, SQL_TYPE_DATE);
                b->setLength(&s, i, sizeof(ISC_DATE));
            } else if (v.typeId() == QMetaType::QTime) {
                b->setType(&s, i, SQL_TYPE_TIME);
                b->setLength(&s, i, sizeof(ISC_TIME));
            } else if (v.typeId() == QMetaType::QDateTime) {
                b->setType(&s, i, SQL_TIMESTAMP);
                b->setLength(&s, i, sizeof(ISC_TIMESTAMP));
            } else {
                // Every remaining type is sent as VARCHAR: byte arrays in octets, anything else as
                // its string form in UTF-8, with the server converting to the parameter's real
                // type.
                const bool bytes = v.typeId() == QMetaType::QByteArray;
                texts[i] = bytes ? v.toByteArray() : v.toString().toUtf8();
                if (texts[i].size() > 32765)
                    throw DbError(QStringLiteral("A parameter value is too long (%1 bytes)").arg(texts[i].size()));
                b->setType(&s, i, SQL_VARYING);
                b->setSubType(&s, i, 0);
                b->setCharSet(&s, i, bytes ? CS_OCTETS : CS_UTF8);
                // An empty value is described with length 1 yet sent with a stored length of 0, so
                // an empty string stays empty.
                b->setLength(&s, i, unsigned(std::max<qsizetype>(1, texts[i].size())));
            }
        }
        // The builder and the original description are released as soon as the new description
        // exists; inMeta alone gives the offsets used below.
        FbRef<IMessageMetadata> inMeta(b->getMetadata(&s));
        b.reset();
        orig.reset();

        // The message buffer starts zeroed, and each parameter's null indicator is set: -1 for
        // null, 0 for a value.
        std::vector<unsigned char> inBuf(inMeta->getMessageLength(&s), 0);
        for (unsigned i = 0; i < n; ++i) {
            const QVariant& v = params[i];
            const unsigned t = inMeta->getType(&s, i);
            unsigned char* at = inBuf.data() + inMeta->getOffset(&s, i);
            ISC_SHORT* null = reinterpret_cast<ISC_SHORT*>(inBuf.data() + inMeta->getNullOffset(&s, i));
            if (!v.isValid() || v.isNull()) {
                *null = -1;
                continue;
            }
            *null = 0;
            switch (t) {
            case SQL_INT64: {
                ISC_INT64 x = v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong();
                std::memcpy(at, &x, sizeof x);
                break;
            }
            case SQL_DOUBLE: {
                double x = v.toDouble();
                std::memcpy(at, &x, sizeof x);
                break;
            }
            case SQL_TYPE_DATE: {
                ISC_DATE x = encodeDate(v.toDate());
                std::memcpy(at, &x, sizeof x);
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME x = encodeTime(v.toTime());
                std::memcpy(at, &x, sizeof x);
                break;
            }
            case SQL_TIMESTAMP: {
                const QDateTime dt = v.toDateTime();
                ISC_TIMESTAMP x{encodeDate(dt.date()), encodeTime(dt.time())};
                std::memcpy(at, &x, sizeof x);
                break;
            }
            case SQL_BOOLEAN: *at = v.toBool() ? 1 : 0; break;
            case SQL_VARYING: {
                const ISC_USHORT len = ISC_USHORT(texts[i].size());
                std::memcpy(at, &len, sizeof len);
                std::memcpy(at + 2, texts[i].constData(), len);
                break;
            }
            case SQL_BLOB: {
                QByteArray data = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
                // A blob parameter is written as a new blob in the same transaction first, and
                // only its id goes into the message.
                ISC_QUAD id = writeBlob(lib, att.get(), tra, data);
                std::memcpy(at, &id, sizeof id);
                break;
            }
            default: {
                // Parameter left in its own type (a value the layer cannot describe): send as text.
                *null = -1;
                break;
            }
            }
        }

        const bool isSelect = p.type == isc_info_sql_stmt_select || p.type == isc_info_sql_stmt_select_for_upd;
        FbRef<IMessageMetadata> outMeta(p.stmt->getOutputMetadata(&s));
        if (isSelect) {
            // Rows are decoded one by one as they are fetched; the offsets are read once, as they
            // are the same for every row.
            FbRef<IResultSet> rs(p.stmt->openCursor(&s, tra, inMeta.get(), inBuf.data(), outMeta.get(), 0));
            std::vector<unsigned char> row(outMeta->getMessageLength(&s));
            const unsigned cols = unsigned(res.columns.size());
            std::vector<unsigned> offs(cols), nulls(cols);
            for (unsigned i = 0; i < cols; ++i) {
                offs[i] = outMeta->getOffset(&s, i);
                nulls[i] = outMeta->getNullOffset(&s, i);
            }
            while (rs->fetchNext(&s, row.data()) == IStatus::RESULT_OK) {
                // Without fetch the cursor is still read to its end but no row is kept, so
                // affected ends up 0.
                if (!fetch)
                    continue;
                std::vector<QVariant> r(cols);
                for (unsigned i = 0; i < cols; ++i) {
                    ISC_SHORT nl;
                    std::memcpy(&nl, row.data() + nulls[i], sizeof nl);
                    if (!nl)
                        r[i] = decode(lib, att.get(), tra, res.columns[i], row.data() + offs[i]);
                }
                res.rows.push_back(std::move(r));
            }
            rs->close(&s);
            rs.ended();
            res.affected = int(res.rows.size());
        } else {
            std::vector<unsigned char> outBuf(p.hasOutput ? outMeta->getMessageLength(&s) : 0);
            // Non-selects, including "insert ... returning" and procedure calls, execute once; an
            // output message is passed only when the statement has columns.
            p.stmt->execute(&s, tra, inMeta.get(), inBuf.data(), p.hasOutput ? outMeta.get() : nullptr,
                            p.hasOutput ? outBuf.data() : nullptr);
            const ISC_UINT64 aff = p.stmt->getAffectedRecords(&s);
            res.affected = int(aff);
            if (p.hasOutput && fetch) {
                const unsigned cols = unsigned(res.columns.size());
                std::vector<QVariant> r(cols);
                for (unsigned i = 0; i < cols; ++i) {
                    ISC_SHORT nl;
                    std::memcpy(&nl, outBuf.data() + outMeta->getNullOffset(&s, i), sizeof nl);
                    if (!nl)
                        r[i] = decode(lib, att.get(), tra, res.columns[i], outBuf.data() + outMeta->getOffset(&s, i));
                }
                res.rows.push_back(std::move(r));
            }
        }
    } catch (const FbException& e) {
        // The owners above have released their interfaces by now. A kept statement that failed is
        // prepared afresh next time (the objects it uses may have changed).
        DbError error = makeError(lib, e.getStatus());
        forgetPrepared(&p);
        throw error;
    }
    return res;
}

QString Connection::Impl::planOf(Prepared& p)
{
    Status s(lib);
    try {
        const char* text = p.stmt->getPlan(&s, false);
        return text ? QString::fromUtf8(text).trimmed() : QString();
    } catch (const FbException& e) {
        throw makeError(lib, e.getStatus());
    }
}

// Starts a read-committed transaction that reads the latest committed version of a row and fails
// at once on a lock conflict instead of waiting; readOnly makes the engine refuse any write in it.
FbRef<ITransaction> Connection::Impl::startTx(bool readOnly)
{
    if (!att)
        throw DbError(QStringLiteral("Not connected to a database"));
    Status s(lib);
    try {
        FbRef<IXpbBuilder> tpb(lib->util->getXpbBuilder(&s, IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(&s, readOnly ? isc_tpb_read : isc_tpb_write);
        tpb->insertTag(&s, isc_tpb_read_committed);
        tpb->insertTag(&s, isc_tpb_rec_version);
        tpb->insertTag(&s, isc_tpb_nowait);
        return FbRef<ITransaction>(att->startTransaction(&s, tpb->getBufferLength(&s), tpb->getBuffer(&s)));
    } catch (const FbException& e) {
        throw makeError(lib, e.getStatus());
    }
}

// Commits and lets go of the transaction; on failure the commit's error is built first and thrown
// after the rollback, so the caller sees why the commit failed.
void Connection::Impl::commitTx(FbRef<ITransaction>& tra)
{
    Status s(lib);
    try {
        tra->commit(&s);
        tra.ended();
    } catch (const FbException& e) {
        DbError err = makeError(lib, e.getStatus());
        rollbackTx(tra);
        throw err;
    }
}

void Connection::Impl::rollbackTx(FbRef<ITransaction>& tra) noexcept
{
    endQuietly(tra, false);
}

// After commit or rollback succeeds ended() has cleared the owner and reset does nothing; after a
// failure reset releases the handle, so tra is empty on return either way.
void Connection::Impl::endQuietly(FbRef<ITransaction>& tra, bool commit) noexcept
{
    if (!tra)
        return;
    try {
        Status s(lib);
        if (commit)
            tra->commit(&s);
        else
            tra->rollback(&s);
        tra.ended();
    } catch (...) {
        // Gone with its attachment: the owner releases the handle.
    }
    tra.reset();
}

// In the held transaction work's changes stay uncommitted for the caller to end; otherwise a short
// transaction is committed after work, or rolled back when work throws, and the exception passes
// on.
void Connection::Impl::inTransaction(const std::function<void(ITransaction*)>& work)
{
    if (held) {
        work(held.get());
        return;
    }
    FbRef<ITransaction> t = startTx();
    try {
        work(t.get());
    } catch (...) {
        rollbackTx(t);
        throw;
    }
    commitTx(t);
}

// fetch decides the path: with fetch the statement goes through reading, which may use the shared
// read transaction; without fetch it always runs in a transaction that may write.
Result Connection::Impl::exec(const QString& sql, const std::vector<QVariant>& params, bool fetch, bool requireRows)
{
    Result r;
    if (fetch) {
        reading(sql, [&](ITransaction* t, Prepared& p) {
            // With requireRows a statement that describes no output columns fails before running.
            if (requireRows && !p.hasOutput)
                throw DbError(QStringLiteral("The statement returns no rows"));
            r = run(t, p, params, fetch);
        });
        return r;
    }
    inTransaction([&](ITransaction* t) {
        auto p = prepare(t, sql);
        // A change of the schema meets no transaction of ours that has read what it changes.
        if (p->type == isc_info_sql_stmt_ddl)
            clearCaches();
        r = run(t, *p, params, fetch);
    });
    return r;
}

// Returns the shared read-only transaction; one older than 1000 ms is committed first and a new
// one started, so a long busy stretch without the event loop turning still sees fresh snapshots of
// metadata.
ITransaction* Connection::Impl::readTx()
{
    if (reader && readerAge.elapsed() > 1000)
        endReader();
    if (reader)
        return reader.get();
    reader = startTx(true);
    readerAge.start();
    // Ended when the event loop turns: a tick's reads share it, and it never stays open while the program waits.
    if (!readerContext)
        readerContext = std::make_unique<QObject>();
    // Each start queues one call to endReader on readerContext; destroying readerContext with the
    // connection drops calls still pending.
    QMetaObject::invokeMethod(readerContext.get(), [this] { endReader(); }, Qt::QueuedConnection);
    // The routine names are read once per connection, inside the new reader, until clearCaches
    // resets routinesKnown; onlyReads compares the names a statement uses with this set.
    if (!routinesKnown) {
        routines.clear();
        const QString names = QStringLiteral(
            "select trim(rdb$procedure_name) from rdb$procedures union all "
            "select trim(rdb$function_name) from rdb$functions union all "
            "select trim(rdb$package_name) from rdb$packages");
        auto p = prepare(reader.get(), names);
        for (const auto& row : run(reader.get(), *p, {}, true).rows)
            routines.insert(row.at(0).toString());
        routinesKnown = true;
    }
    return reader.get();
}

void Connection::Impl::endReader() noexcept
{
    endQuietly(reader, true);
}

namespace {
// The names a statement's text uses, outside its literals and comments: unquoted ones in capitals (as
// Firebird takes them), quoted ones as they stand.
QStringList names_used(const QString& sql)
{
    QStringList out;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == u'\'') {
            for (++i; i < n; ++i)
                if (sql.at(i) == u'\'') {
                    if (i + 1 < n && sql.at(i + 1) == u'\'') {
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
        } else if (c == u'"') {
            QString name;
            for (++i; i < n; ++i) {
                if (sql.at(i) == u'"') {
                    if (i + 1 < n && sql.at(i + 1) == u'"') {
                        name += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += sql.at(i);
            }
            out << name;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            while (i < n && sql.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = i;
            // A name starts with a letter or underscore and may go on with letters, digits,
            // underscores and dollar signs, so RDB$GET_CONTEXT and MON$STATEMENTS come out as
            // single names.
            while (i < n && (sql.at(i).isLetterOrNumber() || sql.at(i) == u'_' || sql.at(i) == u'$'))
                ++i;
            out << sql.mid(start, i - start).toUpper();
        } else {
            ++i;
        }
    }
    return out;
}
} // namespace

// Answers from the text alone and remembers the answer by exact text; example: "with t as (select
// rdb$get_context('SYSTEM','DB_NAME') n from rdb$database) select n from t" starts with WITH but
// names a context function, so it is false.
bool Connection::Impl::textOnlyReads(const QString& sql)
{
    const auto known = readsByText.constFind(sql);
    if (known != readsByText.constEnd())
        return *known;
    const QStringList names = names_used(sql);
    // "execute block" describes itself as a select when it returns rows.
    bool reads = !names.isEmpty() && (names.front() == QLatin1String("SELECT") || names.front() == QLatin1String("WITH"));
    for (const QString& name : names) {
        if (!reads)
            break;
        // A monitoring table shows the state at its transaction's start; context variables of the transaction
        // would live on into the next statement.
        if (name.startsWith(QLatin1String("MON$")) || name == QLatin1String("RDB$GET_CONTEXT")
            || name == QLatin1String("RDB$SET_CONTEXT"))
            reads = false;
    }
    // The memo is cleared whole once it holds 1024 texts, which bounds its size without tracking
    // use.
    if (readsByText.size() >= 1024)
        readsByText.clear();
    readsByText.insert(sql, reads);
    return reads;
}

bool Connection::Impl::onlyReads(Prepared& p, const QString& sql)
{
    if (p.sharedRead < 0) {
        // Only the plain select type qualifies; a select "with lock" reports the for-update type
        // and so never runs in the read-only transaction.
        bool reads = p.type == isc_info_sql_stmt_select && textOnlyReads(sql);
        // A procedure, function or package may write.
        if (reads)
            for (const QString& name : names_used(sql))
                if (routines.contains(name)) {
                    reads = false;
                    break;
                }
        p.sharedRead = reads ? 1 : 0;
    }
    return p.sharedRead == 1;
}

// The text test runs first so a statement that surely writes is never prepared under the reader;
// only then is the reader started and the prepared statement checked.
void Connection::Impl::reading(const QString& sql, const std::function<void(ITransaction*, Prepared&)>& work)
{
    // Without an event loop to end it the reader would stay open: one transaction per statement then.
    if (held || !QCoreApplication::instance() || !textOnlyReads(sql)) {
        inTransaction([&](ITransaction* t) { work(t, *prepare(t, sql)); });
        return;
    }
    ITransaction* r = readTx();
    const std::shared_ptr<Prepared> p = prepare(r, sql);
    if (onlyReads(*p, sql)) {
        try {
            work(r, *p);
            return;
        } catch (const DbError& e) {
            const std::vector<long> codes = e.iscCodes();
            // Any other error passes unchanged; only the engine's refusal to write in a read-only
            // transaction leads to the retry below.
            if (std::find(codes.begin(), codes.end(), long(isc_read_only_trans)) == codes.end())
                throw;
            // It writes after all (a view over a procedure, say): from now on in a transaction that may.
            p->sharedRead = 0;
        }
    }
    // Reached both by statements that turn out not to be pure reads and by the retry; the same
    // prepared statement runs in a short writing transaction, committed afterwards.
    FbRef<ITransaction> t = startTx();
    try {
        work(t.get(), *p);
    } catch (...) {
        rollbackTx(t);
        throw;
    }
    commitTx(t);
}

// Returns one value per marker of the parsed statement, in marker order, so a name used twice is
// bound twice; keys match names case-insensitively, and in a map whose keys differ only by case
// the first in key order wins. A marker without a value throws DbError.
std::vector<QVariant> bindByName(const ParsedSql& p, const QVariantMap& values)
{
    std::vector<QVariant> out;
    out.reserve(p.names.size());
    for (const QString& n : p.names) {
        bool found = false;
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.key().compare(n, Qt::CaseInsensitive) == 0) {
                out.push_back(it.value());
                found = true;
                break;
            }
        }
        if (!found)
            throw DbError(QStringLiteral("Parameter '%1' not found: no value was given for it").arg(n));
    }
    return out;
}

} // namespace kndb
