// The data module's line calculation on the lines that a posting appends: position, physical totals and values
// of the store's document type, with the calculation's switches as the connector leaves them.
#include "tests/connector_posting/posting_fixture.h"

#include <cmath>

using namespace kntest_posting;
using posting::outcome;

namespace {

struct seen_line {
    QString aa_, name;
    double synolo = 0, synolomefpa = 0, ajia_pos = -1;
};

TEST_F(PostingTest, EveryAppendedLineIsCalculatedWithTheStoresDocumentType)
{
    Tdbs& dm = rig->dm();
    ASSERT_FALSE(dm.grammes_fields_lookup);
    ASSERT_FALSE(dm.show_kinhseis);
    ASSERT_FALSE(dm.show_serials);

    // Seen as each line is started and as it is stored.
    QStringList started;
    QList<seen_line> stored;
    auto after_post = dm.grammes->afterPost;
    dm.grammes->afterPost = [&, after_post](kndb::Dataset& d) {
        seen_line s;
        s.aa_ = d.fieldByName("aa_").asString();
        s.name = d.fieldByName("PerigrafhEidoys").asString();
        s.synolo = d.fieldByName("synolo_").asFloat();
        s.synolomefpa = d.fieldByName("synolomefpa_").asFloat();
        s.ajia_pos = d.fieldByName("ajia_pos").asFloat();
        stored << s;
        if (after_post)
            after_post(d);
    };
    auto posothta_changed = dm.grammes->fieldByName("Posothta").onChange;
    dm.grammes->fieldByName("Posothta").onChange = [&, posothta_changed](kndb::Field& f) {
        if (f.dataset().state() == kndb::DatasetState::Insert)
            started << f.dataset().fieldByName("aa_").asString();
        if (posothta_changed)
            posothta_changed(f);
    };

    rig->stage(order(QStringLiteral("EF"), 48213377, QStringLiteral("Νίκος Αντωνίου"),
                     {line(QStringLiteral("Πίτσα Μαργαρίτα"), 2, 12.40, {QStringLiteral("μεγάλη")}),
                      line(QStringLiteral("Νερό"), 1, 0.62)},
                     QStringLiteral("efood")));
    ASSERT_EQ(outcome::posted, rig->tick().what);

    // A line being typed has no position yet; stored, it has its place among the document's lines.
    ASSERT_EQ(3, started.size());
    for (const QString& s : started)
        EXPECT_EQ(QString::fromUtf8("ΝΓ"), s);
    ASSERT_EQ(3, stored.size());
    EXPECT_EQ("1", stored[0].aa_);
    EXPECT_EQ("2", stored[1].aa_);
    EXPECT_EQ("3", stored[2].aa_);
    // Type 5 shows prices: the line totals with VAT are the printed amounts.
    EXPECT_NEAR(24.80, stored[0].synolomefpa, 1e-9);
    EXPECT_NEAR(0.0, stored[1].synolomefpa, 1e-9);   // the option
    EXPECT_NEAR(0.62, stored[2].synolomefpa, 1e-9);
    EXPECT_LT(stored[0].synolo, stored[0].synolomefpa);
    for (const seen_line& s : stored)
        EXPECT_EQ(0.0, s.ajia_pos);   // no movement rows: physical totals 0
}

} // namespace
