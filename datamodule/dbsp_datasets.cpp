// The data module's components: the ERP connection and datasets, new keys, record stamps, and the small
// statement helpers on tables (generators, company suffix, filtered reopen).
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_windows.h"
#include "common/qvmclock.h"

#include "common/CLogDisk.h"
#include "common/qvmtools_text.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <initializer_list>

Q_DECLARE_LOGGING_CATEGORY(lcDbs)

namespace {
// An identifier in double quotes, inner quotes doubled.
QString quoted(const QString& ident)
{
    // Doubling each inner quote keeps the name a single identifier, so ab"c becomes "ab""c". The
    // quotes also keep the name's letter case as written, since a quoted Firebird name is
    // case-sensitive.
    QString s = ident;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// first0 opens with no rows but with every column of the table, so the dataset has its fields
// without reading any row. all reads every row.
QString first0(const QString& table) { return QStringLiteral("select first 0 * from ") + quoted(table); }
QString all(const QString& table) { return QStringLiteral("select * from ") + quoted(table); }

// Each name is compared exactly and case-sensitively. An empty list gives false.
bool among(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}
}

void Tdbs::create_components()
{
    // EDatabase and otherDB are plain, non-owning views of the two owning pointers. They stay
    // valid only as long as the module keeps erp_connection_ and other_connection_.
    erp_connection_ = std::make_unique<kndb::Connection>();
    EDatabase = erp_connection_.get();
    // The postings and the polls run the same statements again and again: prepared once.
    EDatabase->setStatementCache(128);
    other_connection_ = std::make_unique<kndb::Connection>();
    otherDB = other_connection_.get();
    otherDB->setPort(1433);
    LogDisk = new TLogDisk(this);
    LogDisk->setObjectName(QStringLiteral("LogDisk"));
    // One file per start day and copy, written at once, no header or footer.
    LogDisk->setFileNameFormat(ffDateFormat);
    LogDisk->setFileSavePath(spLogDirectory);
    LogDisk->setContinuousWrite(true);
    LogDisk->setIgnoreHeader(true);

    // The module owns every dataset it makes.
    auto own = [this](auto made) {
        auto* d = made.get();
        // The unique_ptr moves into owned_datasets_ and the raw pointer is handed back. The member
        // fields below therefore own nothing and live as long as that vector does.
        owned_datasets_.push_back(std::move(made));
        return d;
    };
    // A query is made on EDatabase unless another connection is passed. An empty SQL leaves the
    // statement unset, for code that fills it in before opening. Every query, table and memtable
    // is also appended to all_, in creation order, and the flag loop below walks that list.
    auto query = [this, own](const char* name, const QString& sql, kndb::Connection* conn = nullptr) {
        auto* q = own(std::make_unique<kndb::Query>(conn ? conn : EDatabase));
        q->setObjectName(QString::fromLatin1(name));
        if (!sql.isEmpty())
            q->setSql(sql);
        all_.push_back(q);
        return q;
    };
    // A table is always bound to EDatabase. Its object name may differ from its table name: fpam
    // reads fpa, and tameiam reads tameia.
    auto table = [this, own](const char* name, const char* tableName) {
        auto* t = own(std::make_unique<kndb::Table>(EDatabase));
        t->setObjectName(QString::fromLatin1(name));
        t->setTableName(QString::fromLatin1(tableName));
        all_.push_back(t);
        return t;
    };
    auto memtable = [this, own](const char* name) {
        auto* m = own(std::make_unique<kndb::MemTable>());
        m->setObjectName(QString::fromLatin1(name));
        all_.push_back(m);
        return m;
    };

    // The object names given here are what the name lists in the loop below match. A renamed
    // dataset loses its key, stamp or read-only setting unless those lists are changed with it.
    pelates = query("pelates", first0("pelates"));
    doy = query("doy", all("doy"));
    apouhkh = query("apouhkh", first0("apouhkh"));
    fpa = query("fpa", all("fpa"));
    pvlhseis = query("pvlhseis", first0("pvlhseis"));
    epaggelmata = query("epaggelmata", all("epaggelmata"));
    // eidhpar is read whole, ordered by Tameio and then by Parastatiko.
    eidhpar = query("eidhpar", QStringLiteral("select * from \"eidhpar\" order by \"Tameio\",\"Parastatiko\""));
    diakanonismos = query("diakanonismos", all("diakanonismos"));
    summ = query("summ", {});
    tameia = query("tameia", all("tameia"));
    grammes = query("grammes", first0("grammes"));
    seiriakoi = query("seiriakoi", first0("seiriakoi"));
    times = query("times", {});
    rantevou = query("rantevou", first0("rantevou"));
    alpha = query("alpha", {});
    an_apouhkhs = query("an_apouhkhs", {});
    ypokatasthma = query("ypokatasthma", {});
    px = query("px", {});
    seiriakoi_list = query("seiriakoi_list", {});
    an_pelatwn = query("an_pelatwn", {});
    kinhseis = query("kinhseis", first0("kinhseis"));
    // Each user is joined to the customer row named in Pelaths. The left join keeps users with no
    // customer, whose p-prefixed columns are then null. The aliases keep the customer's Kvdikos,
    // Onoma and Email apart from the user's own.
    xrhstes = query("xrhstes",
                    QStringLiteral("select \"xrhstes\".\"Aa\", \"xrhstes\".\"Onoma\", \"xrhstes\".\"Kvdikos\", "
                                   "\"xrhstes\".\"Dikaivmata\", \"xrhstes\".\"Pelaths\", \"xrhstes\".\"Email\", "
                                   "\"xrhstes\".\"pososto\", \"xrhstes\".\"Ekptvseis\",\n"
                                   "\"pelates\".\"Kvdikos\" pkvdikos, \"pelates\".\"Onoma\" ponoma, "
                                   "\"pelates\".\"Epiueto\", \"pelates\".\"Epvnymia\", \"pelates\".\"Email\" pemail\n"
                                   "from \"xrhstes\"\n"
                                   "left join \"pelates\" on \"pelates\".\"Aa\" = \"xrhstes\".\"Pelaths\""));
    myf = query("myf", {});
    telosQ = query("telosQ", {});
    synolo_ypol = query("synolo_ypol", {});
    dirarovuzur = query("dirarovuzur", {});
    ekptvseis = query("ekptvseis", all("ekptvseis"));
    ekptvseisgrammes = query("ekptvseisgrammes", first0("ekptvseisgrammes"));
    autocomplete = query("autocomplete", {});
    genquery = query("genquery", {});
    apouhkh_times = query("apouhkh_times", first0("apouhkh_times"));
    genquery2 = query("genquery2", {});
    xvroi = query("xvroi", all("xvroi"));
    genquery3 = query("genquery3", {});
    // otherQuery is the only dataset on otherDB; every other query and table uses EDatabase.
    otherQuery = query("otherQuery", {}, otherDB);
    poleis = query("poleis", all("poleis"));
    omades = query("omades", all("omades"));
    timhapokvdiko = query("timhapokvdiko", all("timhapokvdiko"));
    hotelquery = query("hotelquery", {});
    kathgories = query("kathgories", all("kathgories"));
    settings = query("settings", all("settings"));
    usage = query("usage", all("usage"));
    relatedproducts = query("relatedproducts", first0("relatedproducts"));
    oxhmata = query("oxhmata", all("oxhmata"));
    seiriakoi_par = query("seiriakoi_par", {});
    subcategories_relations = query("subcategories_relations", first0("subcategories_relations"));
    barcodes = query("barcodes", first0("barcodes"));
    // history reads a single row only.
    history = query("history", QStringLiteral("select first 1 * from \"history\""));
    mydata = query("mydata", {});
    custom_buttons = query("custom_buttons", all("custom_buttons"));

    monades = table("monades", "monades");
    sxeseis = table("sxeseis", "sxeseis");
    biblio = table("biblio", "biblio");
    tropos = table("tropos", "tropos");
    skopos = table("skopos", "skopos");
    dikaivmata = table("dikaivmata", "dikaivmata");
    dromologhsh = table("dromologhsh", "dromologhsh");
    dromologhshxvroi = table("dromologhshxvroi", "dromologhshxvroi");
    apouhkh_pedia = table("apouhkh_pedia", "apouhkh_pedia");
    fpam = table("fpam", "fpa");
    tameiam = table("tameiam", "tameia");
    typosrantevou = table("typosrantevou", "typosrantevou");
    diakanonismosm = table("diakanonismosm", "diakanonismos");

    naioxi = memtable("naioxi");
    vorder = memtable("vorder");
    vordermain = memtable("vordermain");
    seiriakoi_prox = memtable("seiriakoi_prox");
    barcode_list = memtable("barcode_list");
    countries = memtable("countries");

    // Payment description and the customer's mobile on every document header.
    pvlhseis->addLookupField(QStringLiteral("plhrvmhT"), kndb::FieldType::String, QStringLiteral("Plhrvmh"),
                             diakanonismos, QStringLiteral("Aa"), QStringLiteral("Perigrafh"), 1000);
    // _kinhto shows pelates.Kinhto for the row whose Aa equals the header's Kvdikospelath. In the
    // same way, plhrvmhT shows the diakanonismos Perigrafh whose Aa equals Plhrvmh. Both are
    // strings of size 1000.
    pvlhseis->addLookupField(QStringLiteral("_kinhto"), kndb::FieldType::String, QStringLiteral("Kvdikospelath"),
                             pelates, QStringLiteral("Aa"), QStringLiteral("Kinhto"), 1000);

    // Every flag is chosen by object name in this one pass. onNewRecord gives a new row its Aa
    // from a generator, beforePost stamps the modified column, and read-only marks the lookup and
    // report queries. Cached updates are set on the document, line and movement datasets.
    for (kndb::Dataset* d : all_) {
        const QString n = d->objectName();
        if (among(n, {"pelates", "doy", "apouhkh", "fpa", "monades", "pvlhseis", "epaggelmata", "sxeseis", "eidhpar",
                      "diakanonismos", "tameia", "grammes", "seiriakoi", "rantevou", "biblio", "tropos", "skopos",
                      "xrhstes", "dikaivmata", "ekptvseis", "ekptvseisgrammes", "dromologhsh", "dromologhshxvroi",
                      "apouhkh_times", "apouhkh_pedia", "xvroi", "fpam", "tameiam", "poleis", "omades",
                      "timhapokvdiko", "typosrantevou", "kathgories", "usage", "oxhmata", "subcategories_relations",
                      "diakanonismosm", "custom_buttons"}))
            d->onNewRecord = [this](kndb::Dataset& ds) { db_inc(ds); };
        // Every dataset in this list must have a modified column, because pelatesBeforePost writes
        // it whatever the table is.
        if (among(n, {"pelates", "doy", "apouhkh", "fpa", "monades", "pvlhseis", "epaggelmata", "sxeseis", "rantevou",
                      "ekptvseis", "ekptvseisgrammes", "poleis", "omades", "kathgories", "usage",
                      "subcategories_relations", "barcodes"}))
            d->beforePost = [this](kndb::Dataset& ds) { pelatesBeforePost(ds); };
        if (among(n, {"summ", "times", "alpha", "an_apouhkhs", "ypokatasthma", "px", "seiriakoi_list", "an_pelatwn",
                      "myf", "synolo_ypol", "dirarovuzur", "autocomplete", "seiriakoi_par", "mydata"}))
            d->setReadOnly(true);
        if (among(n, {"pvlhseis", "grammes", "kinhseis", "ekptvseisgrammes", "settings", "relatedproducts",
                      "subcategories_relations", "barcodes"}))
            d->setCachedUpdates(true);
        if (among(n, {"grammes", "px", "mydata"}))
            d->setQueryRecCount(true);
        // Calculated fields of these follow a read row only, not every change of a field.
        d->setAutoCalcFields(!among(n, {"seiriakoi", "naioxi", "genquery", "genquery2", "genquery3", "settings",
                                        "countries"}));
    }

    // vorder and vordermain must already exist here, since this call adds their fields. The report
    // hook that follows is optional: if no forms half has registered create_components, no report
    // component is made.
    create_ticket_tables();
    // The report component (the forms half).
    if (dbsp_windows::current().create_components)
        dbsp_windows::current().create_components(*this);
}

void Tdbs::create_ticket_tables()
{
    using kndb::FieldKind;
    using kndb::FieldType;
    // Every text field is a data string of size 1000.
    auto text = [](kndb::MemTable* t, const char* name) {
        t->addField(QString::fromLatin1(name), FieldType::String, FieldKind::Data, 1000);
    };
    // One row per routed line and station.
    text(vorder, "description");
    vorder->addField(QStringLiteral("printer"), FieldType::Integer);
    vorder->addField(QStringLiteral("price"), FieldType::Float);
    vorder->addField(QStringLiteral("quantity"), FieldType::Float);
    text(vorder, "subcategory");
    text(vorder, "measurement");
    // 1 for an add-on line (an option of the line before it), so that a template can mark it as the drawn
    // ticket does.
    vorder->addField(QStringLiteral("addon"), FieldType::SmallInt);
    // One row for the document.
    for (const char* n : {"barcode", "name", "phones", "notes", "address", "city", "area", "zip", "floor", "user", "id",
                          "document", "doc_id"})
        text(vordermain, n);
    vordermain->addField(QStringLiteral("date"), FieldType::DateTime);
    text(vordermain, "cust_id");
    vordermain->addField(QStringLiteral("barcodevisible"), FieldType::SmallInt);
    text(vordermain, "related");
    // Computed by vordermainCalcFields (bound with the other calculated fields).
    vordermain->addField(QStringLiteral("address_encoded"), FieldType::String, FieldKind::Calculated, 1000);

}

void Tdbs::db_inc(kndb::Dataset& DataSet)
{
    // telosQ is shared with set_telos, so its statement is cleared and rebuilt for each new row.
    telosQ->sql().clear();
    // The generator is named from the dataset's object name, so pelates asks for "gen_pelates_id".
    // gen_id with step 1 increments it on the server and returns the new value, which becomes the
    // row's Aa. The value is used up even if the row is never posted.
    telosQ->sql().add(QStringLiteral("select gen_id(") + quoted(QStringLiteral("gen_") + DataSet.objectName() +
                                                               QStringLiteral("_id")) +
                      QStringLiteral(", 1) fname from RDB$DATABASE;"));
    telosQ->open();
    DataSet.fieldByName(QStringLiteral("Aa")).setAsInteger(telosQ->fieldByName(QStringLiteral("fname")).asLargeInt());
}

void Tdbs::pelatesBeforePost(kndb::Dataset& DataSet)
{
    // The time comes from qvmclock::now(), the program's clock, and not from the server. The field
    // must exist on every dataset this handler is bound to.
    DataSet.fieldByName(QStringLiteral("modified")).setAsDateTime(qvmclock::now());
}

void Tdbs::set_telos()
{
    // This lists every user table, leaving out views and system relations, that has a column named
    // Aa. Relation names come back padded with spaces, which is why each one is trimmed.
    genquery->sql().clear();
    genquery->sql() << QStringLiteral("select f.rdb$relation_name as fname")
                    << QStringLiteral("from rdb$relation_fields f")
                    << QStringLiteral("join rdb$relations r on f.rdb$relation_name = r.rdb$relation_name")
                    << QStringLiteral("and r.rdb$view_blr is null")
                    << QStringLiteral("and (r.rdb$system_flag is null or r.rdb$system_flag = 0)")
                    << QStringLiteral("and f.rdb$field_name='Aa'");
    genquery->open();
    QStringList tables;
    for (genquery->first(); !genquery->eof(); genquery->next())
        tables << genquery->fieldByName(QStringLiteral("fname")).asString().trimmed();

    // Each table gets a generator of the form gen_<table>_id, the same form that db_inc asks for,
    // and the generator is then moved to the table's highest key.
    for (const QString& t : tables) {
        const QString gen = quoted(QStringLiteral("gen_") + t + QStringLiteral("_id"));
        try {
            telosQ->sql().clear();
            telosQ->sql().add(QStringLiteral("create sequence ") + gen);
            telosQ->execSQL();
        } catch (const std::exception& e) {
            // An existing generator: reported as a handled exception, the loop goes on.
            qCWarning(lcDbs).noquote() << "set_telos:" << e.what();
        }
        // The generator's name inside a string literal of the block.
        QString genLiteral = gen;
        // The name keeps its double quotes and sits inside a single-quoted execute statement
        // string, so any single quote in it is doubled.
        genLiteral.replace(QLatin1Char('\''), QStringLiteral("''"));
        try {
            telosQ->sql().clear();
            // For example, a table whose highest Aa is 41 gives restart with 42. An empty table,
            // where max is null, gives restart with 0. A failing block is dropped without a
            // message, and the loop goes on to the next table.
            telosQ->sql() << QStringLiteral("execute block as")
                          << QStringLiteral("declare variable n integer;")
                          << QStringLiteral("begin")
                          << QStringLiteral("  select max(\"Aa\") + 1 from ") + quoted(t) + QStringLiteral(" into :n;")
                          << QStringLiteral("  if (n is not null) then")
                          << QStringLiteral("    execute statement 'alter sequence ") + genLiteral +
                                 QStringLiteral(" restart with ' || n;")
                          << QStringLiteral("  else")
                          << QStringLiteral("    execute statement 'alter sequence ") + genLiteral +
                                 QStringLiteral(" restart with 0';")
                          << QStringLiteral("end");
            telosQ->execSQL();
        } catch (const std::exception&) {
            // ignored
        }
    }
}

QString Tdbs::change_base(const QString& eis) const
{
    // The order of the steps protects metafores_grammes from the metafores rule. With base "2" it
    // is first parked as metafore_, passes the metafores step untouched, and comes back as
    // metafores_grammes2, while a plain metafores becomes metafores2. Every occurrence in the text
    // is replaced.
    QString s = eis;
    s.replace(QStringLiteral("metafores_grammes"), QStringLiteral("metafore_"));
    s.replace(QStringLiteral("metafores"), QStringLiteral("metafores") + base);
    s.replace(QStringLiteral("entoles"), QStringLiteral("entoles") + base);
    s.replace(QStringLiteral("ergasies"), QStringLiteral("ergasies") + base);
    s.replace(QStringLiteral("shmeivseis"), QStringLiteral("shmeivseis") + base);
    s.replace(QStringLiteral("metafore_"), QStringLiteral("metafores_grammes") + base);
    return s;
}

bool Tdbs::instead_locate(kndb::Query* pinakas, const QString& kleidi, const QString& timh)
{
    // A blank value opens nothing and leaves the query exactly as it was.
    if (is_blank(timh))
        return false;
    QString value = timh;
    // One pair of enclosing single quotes is stripped, so 'A12' is looked for as A12. A single
    // quote on only one side is kept.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    // The value goes in as a parameter, never into the text of the statement.
    pinakas->sql().clear();
    // The query is reopened on the table named by its own object name, which replaces whatever
    // statement it had. Afterwards it holds only the matching rows.
    pinakas->sql().add(QStringLiteral("select * from ") + quoted(pinakas->objectName()));
    // Only a key named kvdikos, in any letter case, is compared upper-cased on both sides, so a
    // value of a12 finds a stored A12.
    if (kleidi.toLower() == QLatin1String("kvdikos")) {
        pinakas->sql().add(QStringLiteral("where upper(") + quoted(kleidi) + QStringLiteral(") = :timh"));
        value = value.toUpper();
    } else {
        pinakas->sql().add(QStringLiteral("where ") + quoted(kleidi) + QStringLiteral(" = :timh"));
    }
    pinakas->paramByName(QStringLiteral("timh")).setAsString(value);
    pinakas->open();
    // The result is true when at least one row matched.
    return !pinakas->isEmpty();
}

kndb::Connection::FileState Tdbs::follow_erp_file(const QList<kndb::Dataset*>& close, const QList<kndb::Dataset*>& reopen)
{
    // erp_reopening_ carries the state between calls. Once the file has been seen replaced and the
    // connection dropped, later calls skip the file-state check and only retry the connect.
    kndb::Connection& erp = *EDatabase;
    if (!erp_reopening_) {
        const kndb::Connection::FileState state = erp.fileState();
        if (state != kndb::Connection::FileState::Replaced)
            return state;
        // Only active datasets without pending cached updates are closed, so unsaved edits are
        // kept open. Null entries are skipped.
        for (kndb::Dataset* q : close)
            if (q && q->active() && !q->updatesPending())
                q->close();
        erp.disconnect();
        erp_reopening_ = true;
    } else if (!QFileInfo::exists(erp.database())) {
        // While the new file is absent, the call returns Missing and attempts nothing else.
        return kndb::Connection::FileState::Missing;
    }
    // If connect throws, erp_reopening_ stays true, and the next call goes straight to the
    // existence check and the connect.
    erp.connect();
    erp_reopening_ = false;
    if (LogDisk)
        LogDisk->Log(user_ + QStringLiteral("|the ERP database file ") + erp.database() +
                     QStringLiteral(" was replaced; opened anew"));
    // Datasets that are already active are left alone, including those that were kept open above
    // because they had pending updates.
    for (kndb::Dataset* q : reopen)
        if (q && !q->active())
            q->open();
    return kndb::Connection::FileState::Replaced;
}
