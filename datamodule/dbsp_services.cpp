// Record views of the data services: a fast one for handlers that run on every row read, a loose one for the
// analysis datasets, and the per-dataset store of fast views in the data module.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_services.h"

#include <QObject>
#include <array>

namespace dbcalc {

// Found by the address of the name's text first: a name seen before is the same text at the same address
// (a literal, or a string whose text the entry keeps alive), so a hit needs no hashing or comparing.
struct fast_record::cache {
    struct entry {
        QString key;
        kndb::Field* field = nullptr;
    };
    std::array<entry, 64> by_address;
    QHash<QString, kndb::Field*> by_name;
    void clear()
    {
        for (entry& e : by_address)
            e = entry{};
        by_name.clear();
    }
};

fast_record::fast_record(kndb::Dataset& ds) : ds_(ds), cache_(std::make_shared<cache>())
{
    // Opening, refreshing and closing replace the dataset's fields: found again afterwards.
    std::weak_ptr<cache> weak = cache_;
    QObject::connect(&ds, &kndb::Dataset::aboutToReset, &ds, [weak] {
        if (auto c = weak.lock())
            c->clear();
    });
}

kndb::Field& fast_record::get(const QString& field) const
{
    cache::entry& e = cache_->by_address[(quintptr(field.constData()) >> 4) & 63];
    if (e.field && e.key.constData() == field.constData() && e.key.size() == field.size() && e.field->index() >= 0)
        return *e.field;
    kndb::Field* f = nullptr;
    const auto it = cache_->by_name.constFind(field);
    if (it != cache_->by_name.cend() && (*it)->index() >= 0) {
        f = *it;
    } else {
        f = &ds_.fieldByName(field);
        cache_->by_name.insert(field, f);
    }
    e.key = field;
    e.field = f;
    return *f;
}

QVariant loose_record::value(const QString& field) const
{
    const kndb::Field* f = ds_.findField(field);
    return f ? f->value() : QVariant();
}

void loose_record::set(const QString& field, const QVariant& v)
{
    if (kndb::Field* f = ds_.findField(field))
        f->setValue(v);
}

QString loose_record::text(const QString& field) const
{
    const kndb::Field* f = ds_.findField(field);
    return f ? f->asString() : QString();
}

bool loose_record::calculated(const QString& field) const
{
    const kndb::Field* f = ds_.findField(field);
    return f && f->isCalculated();
}

bool loose_record::visible(const QString& field) const
{
    const kndb::Field* f = ds_.findField(field);
    return f && f->visible;
}

std::optional<qint64> days_between(const QDateTime& a, const QDateTime& b)
{
    if (!a.isValid() || !b.isValid())
        return std::nullopt;
    // Counted on the calendar of the local clock, as the dates read: a day of 23 or 25 hours at a change of
    // the clock is still one day.
    const QDateTime la = a.toLocalTime(), lb = b.toLocalTime();
    const qint64 ms = la.date().daysTo(lb.date()) * 86400000 +
                      (lb.time().msecsSinceStartOfDay() - la.time().msecsSinceStartOfDay());
    return (ms < 0 ? -ms : ms) / 86400000;
}

} // namespace dbcalc

Tdbs::services_cache& Tdbs::services()
{
    if (!services_)
        services_ = std::make_shared<services_cache>();
    return *services_;
}

void Tdbs::bind_services()
{
    // The line dataset's 50 custom fields, one per possible item custom field.
    for (int k = 1; k <= 50; ++k) {
        const QString name = QStringLiteral("custom%1").arg(k);
        if (!grammes->findField(name))
            grammes->addField(name, kndb::FieldType::String, kndb::FieldKind::Calculated, 1000);
    }
    grammes->beforePost = [this](kndb::Dataset& d) { grammesBeforePost(d); };
    grammes->afterPost = [this](kndb::Dataset& d) { grammesAfterPost(d); };
    grammes->afterDelete = [this](kndb::Dataset& d) { grammesAfterPost(d); };
    for (const char* f : {"Posothta", "Timh", "fpa_", "Ekptvsh"})
        if (kndb::Field* field = grammes->findField(QString::fromLatin1(f)))
            field->onChange = [this](kndb::Field& s) { grammesPosothtaChange(s); };
    seiriakoi->beforePost = [this](kndb::Dataset& d) { seiriakoiBeforePost(d); };

    // The statement's columns are labelled the other way round, as the ERP's screens show them.
    px->fieldByName(QStringLiteral("xrewsh")).displayLabel = QStringLiteral("Πίστωση");
    px->fieldByName(QStringLiteral("pistwsh")).displayLabel = QStringLiteral("Χρέωση");

    for (kndb::Dataset* d : std::initializer_list<kndb::Dataset*>{summ, times, alpha, an_apouhkhs, px, an_pelatwn}) {
        d->beforeScroll = [this](kndb::Dataset& ds) { before_scroll(ds); };
        d->afterScroll = [this](kndb::Dataset& ds) { after_scroll(ds); };
    }
}
