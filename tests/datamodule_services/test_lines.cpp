// Calculated fields of document lines and their movement and serial rows: the formulas as tables, then the
// handlers bound to the data module's datasets on a real ERP database, with each switch.
#include "datamodule/dbsp_services.h"
#include "tests/datamodule_merge/merge_fixture.h"
#include "tests/datamodule_services/services_support.h"

#include "common/formats/qvmformats.h"
#include "common/qvmtools_sys.h"
#include "tests/support/greek_formats.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

using dbcalc::map_record;
using kntest::DataModuleTest;
using svtest::expect_out;
using svtest::expect_row;
using svtest::none;

// The worked line: 3 at 10 with 10 % discount and 24 % VAT.
const QVariantMap worked{{"Timh", 10.0}, {"Ekptvsh", 10.0}, {"fpa_", 24.0}, {"Posothta", 3.0}};

// Worked line: 10 less 10 % is 9. At 3 pieces that is 27, plus 24 % VAT of 6.48, for 33.48. mefpa_
// is the undiscounted price with VAT, 10 × 1.24 = 12.4.
TEST(LineFormulas, ValuesByPriceDisplay)
{
    struct c {
        int emf;
        QVariantMap out;
    };
    for (const c& x : std::vector<c>{
             {1, {{"mefpa_", 12.4}, {"monadameekptvsh_", 9.0}, {"synolo_", 27.0}, {"synolomefpa_", 33.48}, {"ajiafpa_", 6.48}}},
             {2, {{"mefpa_", 12.4}, {"monadameekptvsh_", 9.0}, {"synolo_", 27.0}, {"synolomefpa_", 33.48}, {"ajiafpa_", 6.48}}},
             {3, {{"mefpa_", 0.0}, {"monadameekptvsh_", 0.0}, {"synolo_", 0.0}, {"synolomefpa_", 6.48}, {"ajiafpa_", 6.48}}},
             {0, {{"mefpa_", none}, {"monadameekptvsh_", none}, {"synolo_", none}, {"synolomefpa_", none}, {"ajiafpa_", none}}},
         }) {
        // Display 3 keeps only the VAT value. Display 0 writes no value at all.
        SCOPED_TRACE(x.emf);
        map_record r(worked);
        dbcalc::line_values(r, x.emf);
        expect_out(r, x.out);
    }
    // Empty values count 0, never a failure.
    map_record empty(QVariantMap{{"Timh", none}, {"Ekptvsh", none}, {"fpa_", none}, {"Posothta", none}});
    // Null price, discount, rate and quantity each count as 0, so every total is 0.
    dbcalc::line_values(empty, 1);
    expect_out(empty, {{"mefpa_", 0.0}, {"synolo_", 0.0}, {"synolomefpa_", 0.0}, {"ajiafpa_", 0.0}});
}

TEST(LineFormulas, PositionAndPhysicalTotals)
{
    map_record r(QVariantMap{{"Posothta", 4.0}, {"ogkos_", 0.5}, {"embado_", none}, {"baros_", 2.0}, {"ajia_", 1.25}});
    // Each physical value is multiplied by the quantity 4: 0.5 becomes 2, 2 becomes 8, 1.25
    // becomes 5, and the null embado_ becomes 0.
    dbcalc::line_totals(r);
    // Position 0 is a line without a position and shows "ΝΓ". Any other position shows its number.
    dbcalc::line_position(r, 0);
    expect_out(r, {{"ogkos_pos", 2.0}, {"embado_pos", 0.0}, {"baros_pos", 8.0}, {"ajia_pos", 5.0}, {"aa_", "ΝΓ"}});
    dbcalc::line_position(r, 7);
    expect_out(r, {{"aa_", "7"}});
    // With false (no movement row), the totals are set to 0 rather than left as they were.
    dbcalc::line_totals(r, false);   // no movement row
    expect_out(r, {{"ogkos_pos", 0.0}, {"baros_pos", 0.0}, {"ajia_pos", 0.0}});
}

TEST(LineFormulas, SecondAndThirdQuantitiesByKeepmunit)
{
    struct c {
        int keepmunit;
        double posothta, quantity;
        QVariant line_q1, line_q2, mov_q1, mov_q2;   // line Posothta 6
    };
    // With a line quantity of 6, posothta 2 and quantity 3: kinds 0, 1 and 7 divide (6/2 = 3, 6/3
    // = 2), kind 2 subtracts (6 − 2 = 4), and kind 3 adds (6 + 2 = 8). Kinds 4 and 5 leave the
    // first quantity empty.
    for (const c& x : std::vector<c>{
             {0, 0, 0, none, none, none, none},          // nothing to divide by
             {0, 2, 3, 3.0, 2.0, 3.0, 2.0},
             {1, 2, 3, 3.0, 2.0, 3.0, 2.0},
             {2, 2, 3, 4.0, 2.0, 4.0, 2.0},              // difference
             {3, 2, 3, 8.0, 2.0, 8.0, 2.0},              // sum
             {4, 2, 3, none, none, none, 2.0},           // none; the movement rows keep the third
             {5, 2, 3, none, none, none, 2.0},
             {2, 0, 0, none, none, 6.0, none},           // a line only with a first quantity; rows always
             {3, 0, 3, none, 2.0, 6.0, 2.0},
             {7, 4, 0, 1.5, none, 1.5, none},
         }) {
        SCOPED_TRACE(testing::Message() << "keepmunit " << x.keepmunit << " posothta " << x.posothta);
        map_record line(QVariantMap{{"Posothta", 6.0}});
        const map_record mov(QVariantMap{{"posothta", x.posothta}, {"quantity", x.quantity}, {"Lhjh", none}});
        // The two unit names are copied into the line's _diak fields unchanged, whatever the
        // quantities.
        dbcalc::line_movement(line, mov, "τεμ", "κιβ", x.keepmunit);
        expect_out(line, {{"quantity1", x.line_q1}, {"quantity2", x.line_q2}, {"monada_diak", "τεμ"},
                          {"measureunit_diak", "κιβ"}, {"posothta_diak", x.posothta}});
        map_record row(QVariantMap{{"posothta", x.posothta}, {"quantity", x.quantity}, {"Ogkos", 0.5}});
        // A movement row always takes its first quantity, even when posothta is 0 (6 − 0 = 6). The
        // line leaves it empty. ogkos_pos is 0.5 × 6 = 3.
        dbcalc::movement_calc(row, 6, x.keepmunit);
        expect_out(row, {{"quantity1", x.mov_q1}, {"quantity2", x.mov_q2}, {"ogkos_pos", 3.0}, {"ajia_pos", 0.0}});
    }
}

TEST(LineFormulas, VatLabelsAndExpiry)
{
    // Greek number formats make "," the decimal separator for vat_shown.
    formats_scope greek(kntest::greek_formats());
    struct c {
        double rate;
        QVariant title;
        int decimals;
        const char* label;
    };
    // The rate is rounded to the given decimals, half away from zero, so 6.5 gives 7 and −1.5
    // gives −2. A title of blanks counts as no title.
    for (const c& x : std::vector<c>{{24, none, 0, "24%"},
                                     {24, "Κανονικός", 0, "Κανονικός 24%"},
                                     {24, "", 0, "24%"},
                                     {24, "   ", 0, "24%"},       // blanks are empty, as Firebird compares
                                     {6.5, none, 0, "7%"},        // rounded half away from zero
                                     {6.5, none, 1, "6.5%"},
                                     {6.5, none, 2, "6.50%"},
                                     {0.5, none, 2, "0.50%"},
                                     {-1.5, none, 0, "-2%"}}) {
        SCOPED_TRACE(x.label);
        EXPECT_EQ(dbcalc::vat_row_label(x.rate, x.title, x.decimals), QString::fromUtf8(x.label));
    }
    // A typed rate gets "%" appended and "," replaced by "."; an empty text gives just "%".
    EXPECT_EQ(dbcalc::vat_typed_label("24"), "24%");
    EXPECT_EQ(dbcalc::vat_typed_label("6,5%"), "6.5%");
    EXPECT_EQ(dbcalc::vat_typed_label(""), "%");
    // Trailing blanks are ignored when labels are compared, but leading blanks are not.
    EXPECT_TRUE(dbcalc::labels_equal("24%  ", "24%"));
    EXPECT_FALSE(dbcalc::labels_equal(" 24%", "24%"));
    // Shown with the process's decimal separator.
    EXPECT_EQ(dbcalc::vat_shown(24, 0, {}), "24");
    EXPECT_EQ(dbcalc::vat_shown(24, 2, {}), "24,00");
    EXPECT_EQ(dbcalc::vat_shown(13, 0, "Μειωμένος"), "Μειωμένος 13");

    // Every moment up to and including the first midnight of 2000 counts as no expiry. One second
    // later, or an invalid moment, does not.
    EXPECT_TRUE(dbcalc::expiry_is_empty(QDateTime(QDate(1999, 1, 1), QTime(0, 0))));
    EXPECT_TRUE(dbcalc::expiry_is_empty(QDateTime(QDate(2000, 1, 1), QTime(0, 0))));
    EXPECT_FALSE(dbcalc::expiry_is_empty(QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1))));
    EXPECT_FALSE(dbcalc::expiry_is_empty(QDateTime(QDate(2000, 1, 2), QTime(0, 0))));
    EXPECT_FALSE(dbcalc::expiry_is_empty(QDateTime()));
}

// ---- on the data module's datasets ---------------------------------------------------------------------------

class LinesTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // Type 1 carries the text shown for an empty expiry. Type 2 has display 0 and type 3 has
        // display 3.
        insert("eidhpar", {{"Aa", 1}, {"Parastatiko", "Τιμολόγιο"}, {"Emf_timvn", 1}, {"Xrevstiko", 1},
                           {"emptyexpirationtext", "Χωρίς λήξη"}});
        insert("eidhpar", {{"Aa", 2}, {"Parastatiko", "Δελτίο"}, {"Emf_timvn", 0}, {"Xrevstiko", 0}});
        insert("eidhpar", {{"Aa", 3}, {"Parastatiko", "Πιστωτικό ΦΠΑ"}, {"Emf_timvn", 3}, {"Xrevstiko", 2}});
        insert("pvlhseis", {{"Aa", 10}, {"Parastatiko", 1}, {"Hmeromhnia", QDateTime(QDate(2024, 11, 5), QTime(9, 30))}});
        insert("kathgories", {{"Aa", 1}, {"Kathgoria", "Ποτά"}});
        insert("omades", {{"Aa", 4}, {"Omada", "Αναψυκτικά"}, {"Kathgoria", 1}});
        // The item's picture field holds two names separated by a comma. Only the first URL is
        // used for the local copy.
        insert("apouhkh", {{"Aa", 20}, {"Kvdikos", "K20"}, {"Lianikh", 10.0}, {"Timh_s", 6.0}, {"fpaT", 24.0},
                           {"Kvdikos_s", "SUP-20"}, {"Fvtografia", "https://shop.example/img/photo.jpg?w=1,second.jpg"},
                           {"Diauesimothta", 12.0}, {"Omada", 4}, {"Shmeivseis", "ψυγείο"}, {"custom7", "κόκκινο"},
                           {"custom2", "XL"}});
        insert("monades", {{"Aa", 1}, {"Monades", "τεμ"}});
        insert("monades", {{"Aa", 2}, {"Monades", "κιβ"}});
        insert("grammes", {{"Aa", 100}, {"Aapar", 10}, {"Eidos", 20}, {"Posothta", 3.0}, {"Timh", 10.0},
                           {"Ekptvsh", 10.0}, {"fpa_", 24.0}});
        insert("grammes", {{"Aa", 101}, {"Aapar", 10}, {"Posothta", 1.0}, {"Timh", 2.0}, {"fpa_", 13.0}});
        insert("kinhseis", {{"Aa", 1}, {"Grammh", 100}, {"posothta", 2.0}, {"quantity", 3.0}, {"monada", 1},
                            {"measureunit", 2}, {"Ogkos", 0.5}, {"Ajia", 1.0}, {"Uesh", "Α3"},
                            {"Lhjh", QDateTime(QDate(1999, 1, 1), QTime(0, 0))},
                            {"Enarjh", QDateTime(QDate(1998, 6, 1), QTime(0, 0))}});
        insert("kinhseis", {{"Aa", 2}, {"Grammh", 101}, {"Lhjh", QDateTime(QDate(2000, 1, 2), QTime(0, 0))}});
        dm->eidhpar->open();
        type(1);
    }
    // An ASSERT inside this helper ends only the helper, not the calling test.
    void type(int aa) { ASSERT_TRUE(dm->eidhpar->locate("Aa", aa)); }
    void open_lines()
    {
        kndb::Query& g = *dm->grammes;
        g.close();
        g.setSql(QStringLiteral("select * from \"grammes\" where \"grammes\".\"Aapar\" = 10 order by \"grammes\".\"Aa\""));
        g.open();
    }
};

TEST_F(LinesTest, ValuesPositionAndTotalsWithTheSwitchesOff)
{
    open_lines();
    kndb::Query& g = *dm->grammes;
    expect_row(g, {{"aa_", "1"}, {"mefpa_", 12.4}, {"monadameekptvsh_", 9.0}, {"synolo_", 27.0},
                   {"synolomefpa_", 33.48}, {"ajiafpa_", 6.48}, {"ogkos_pos", 0.0}, {"ajia_pos", 0.0},
                   {"kinhsh_", none}, {"main_price", none}, {"kinhseis_", none}, {"custom7", none}});
    g.next();
    expect_row(g, {{"aa_", "2"}, {"synolomefpa_", 2.26}});

    // The current document type decides, not the line's own document.
    type(3);
    g.refresh();
    g.first();
    expect_row(g, {{"aa_", "1"}, {"mefpa_", 0.0}, {"synolo_", 0.0}, {"synolomefpa_", 6.48}, {"ajiafpa_", 6.48}});
    type(2);
    g.refresh();
    // Display 0 writes no values, but the physical totals are still set to 0.
    expect_row(g, {{"aa_", "1"}, {"mefpa_", none}, {"synolomefpa_", none}, {"ajiafpa_", none}, {"ogkos_pos", 0.0}});

    // A line being appended has no position yet.
    type(1);
    g.append();
    g.fieldByName("Posothta").setAsFloat(2);
    g.fieldByName("Timh").setAsFloat(5);
    // The totals follow the typed values before posting (2 × 5 = 10). The position appears only
    // after post.
    expect_row(g, {{"aa_", "ΝΓ"}, {"synolo_", 10.0}});
    g.post();
    expect_row(g, {{"aa_", "3"}});
    // The appended line is dropped again, so the database keeps only its two lines.
    g.cancelUpdates();
}

TEST_F(LinesTest, DocumentItemAndCustomFieldsWhenLookedUp)
{
    insert("apouhkh_pedia", {{"Aa", 7}, {"Titlos", "Χρώμα"}});
    insert("apouhkh_pedia", {{"Aa", 2}, {"Titlos", "Μέγεθος"}});
    dm->apouhkh_pedia->open();
    dm->grammes_fields_lookup = true;
    open_lines();
    kndb::Query& g = *dm->grammes;
    expect_row(g, {{"kinhsh_", 1}, {"hmeromhnia", QDateTime(QDate(2024, 11, 5), QTime(9, 30))},
                   {"grammhshmeivseis", "ψυγείο"}, {"main_price", 10.0}, {"main_purchase_price", 6.0},
                   {"purchase_code", "SUP-20"}, {"availability", 12.0}, {"omada_", "Αναψυκτικά"},
                   {"kathgoria_", "Ποτά"}, {"main_vat", 24.0}, {"custom7", "κόκκινο"}, {"custom2", "XL"},
                   {"custom1", none}, {"photo_local", none}});
    // The document's date is split into dm's Year, Month and Day.
    EXPECT_EQ(dm->Year, 2024);
    EXPECT_EQ(dm->Month, 11);
    EXPECT_EQ(dm->Day, 5);
    // genquery2 is used during the lookups and closed afterwards.
    EXPECT_FALSE(dm->genquery2->active());
    g.next();   // no item: only the document's details
    expect_row(g, {{"kinhsh_", 1}, {"main_price", none}, {"custom7", none}});

    // A custom field numbered outside the line's fifty stops the calculation with the field error.
    insert("apouhkh_pedia", {{"Aa", 51}, {"Titlos", "Πέρα"}});
    dm->apouhkh_pedia->close();
    dm->apouhkh_pedia->open();
    g.close();
    try {
        // Opening must fail, because the line has no custom51 field.
        g.open();
        ADD_FAILURE() << "opened";
    } catch (const kndb::DbError& e) {
        // The error carries the field-not-found message and SQL code 0, so it does not come from
        // the database.
        EXPECT_EQ(e.message(), kndb::msg::fieldNotFound("custom51"));
        EXPECT_EQ(e.sqlCode(), 0);
    }
    EXPECT_FALSE(g.active());
    EXPECT_FALSE(dm->genquery2->active());
}

TEST_F(LinesTest, TheLocalCopyOfTheItemPicture)
{
    QTemporaryDir docs;
    dm->filesfolder = docs.path() + "/";
    dm->grammes_fields_lookup = true;
    dm->report_grammes = true;
    open_lines();
    // Not downloaded yet: no local copy, though its folder is made.
    EXPECT_TRUE(dm->grammes->fieldByName("photo_local").isNull());
    EXPECT_TRUE(QDir(docs.path() + "/OVTA products").exists());
    EXPECT_EQ(dm->grammes->fieldByName("photo").asString(), "https://shop.example/img/photo.jpg?w=1,second.jpg");
    const QString local = docs.path() + "/OVTA products/photo.jpg";
    kntest::writeFile(local, "jpeg");
    // After the file is written, a refresh finds it and gives its full path.
    dm->grammes->refresh();
    EXPECT_EQ(dm->grammes->fieldByName("photo_local").asString(), local);
}

TEST_F(LinesTest, MovementRowByStatementAndFromTheOpenRows)
{
    dm->show_kinhseis = true;
    open_lines();
    kndb::Query& g = *dm->grammes;
    // Worked row: quantity1 is 3/2 = 1.5, quantity2 is 3/3 = 1, ogkos_pos is 0.5 × 3 = 1.5, and
    // ajia_pos is 1 × 3 = 3. kinhseis_used holds the line's key, 100.
    expect_row(g, {{"kinhseis_", QDateTime(QDate(1999, 1, 1), QTime(0, 0))}, {"enarjh_", QDateTime(QDate(1998, 6, 1), QTime(0, 0))},
                   {"uesh_", "Α3"}, {"kinhseis_used", 100}, {"monada_diak", "τεμ"}, {"measureunit_diak", "κιβ"},
                   {"posothta_diak", 2.0}, {"quantity_diak", 3.0}, {"measureunit1", 1}, {"measureunit2", 2},
                   {"quantity1", 1.5}, {"quantity2", 1.0}, {"ogkos_pos", 1.5}, {"ajia_pos", 3.0}});
    // The expiry before 2000 shows the document type's text; a later one its date.
    EXPECT_EQ(g.fieldByName("kinhseis_").displayText(), "Χωρίς λήξη");
    g.next();
    // Past the boundary, the expiry shows the same text as the field's own formatting of its
    // value.
    EXPECT_EQ(g.fieldByName("kinhseis_").displayText(), g.fieldByName("kinhseis_").formatValue(g.fieldByName("kinhseis_").value(), true));
    EXPECT_FALSE(g.fieldByName("kinhseis_").displayText().isEmpty());
    // Movement 2 has no posothta or quantity, so both derived quantities stay empty.
    expect_row(g, {{"quantity1", none}, {"quantity2", none}});
    g.first();
    type(2);   // a type without the text
    // The empty-expiry text comes from the current type, so type 2, which has none, does not show
    // it.
    EXPECT_NE(g.fieldByName("kinhseis_").displayText(), "Χωρίς λήξη");
    type(1);

    dm->keepmunit = 2;
    g.refresh();
    // keepmunit 2 subtracts: 3 − 2 = 1.
    expect_row(g, {{"quantity1", 1.0}});
    EXPECT_FALSE(dm->genquery2->active());

    // Without the statement, the open movement rows are searched.
    dm->show_kinhseis = false;
    dm->keepmunit = 0;
    kndb::Query& k = *dm->kinhseis;
    k.setSql(QStringLiteral("select * from \"kinhseis\" order by \"kinhseis\".\"Aa\""));
    k.open();
    // Their own calculation follows the current line (3 on line 100).
    expect_row(k, {{"quantity1", 1.5}, {"quantity2", 1.0}, {"ogkos_pos", 1.5}, {"ajia_pos", 3.0}});
    g.refresh();
    // From the open rows, the place and quantities come through, but the unit names do not.
    expect_row(g, {{"uesh_", "Α3"}, {"quantity1", 1.5}, {"monada_diak", none}, {"ogkos_pos", 1.5}});
    g.next();
    expect_row(g, {{"kinhseis_used", 101}, {"quantity1", none}, {"ogkos_pos", 0.0}});
    EXPECT_EQ(k.fieldByName("Aa").asInteger(), 2);
}

TEST_F(LinesTest, SerialNumbersFromThePreparedListAndSerialRowsFromTheLine)
{
    kndb::MemTable& p = *dm->seiriakoi_prox;
    // The list needs the seiriakos and grammh fields before it opens. The handler filters it by
    // grammh.
    p.addField("seiriakos", kndb::FieldType::String, kndb::FieldKind::Data, 100);
    p.addField("grammh", kndb::FieldType::Integer);
    p.open();
    for (auto [s, g] : {std::pair{"SN-1", 100}, std::pair{"SN-9", 101}}) {
        p.append();
        p.fieldByName("seiriakos").setAsString(s);
        p.fieldByName("grammh").setAsInteger(g);
        p.post();
    }
    dm->show_serials = true;
    open_lines();
    kndb::Query& g = *dm->grammes;
    EXPECT_EQ(g.fieldByName("Seiriakoi_").asString(), "SN-1");
    g.next();
    EXPECT_EQ(g.fieldByName("Seiriakoi_").asString(), "SN-9");
    // The list is left filtered on the last line read.
    EXPECT_TRUE(p.filtered());
    EXPECT_EQ(p.filter(), "grammh=101");

    g.first();
    kndb::Query& s = *dm->seiriakoi;
    s.open();
    s.append();
    s.fieldByName("Seiriakos").setAsString("SN-1");
    s.post();
    // A posted serial takes its item and line from the current line, and its movement from that
    // line's movement, 1.
    expect_row(s, {{"Eidos", 20}, {"Grammh", 100}, {"Kinhsh", 1}});
    EXPECT_EQ(db->selectValue("select \"Grammh\" from \"seiriakoi\" where \"Seiriakos\" = 'SN-1'").toInt(), 100);
}

TEST_F(LinesTest, TypedVatRatesWithAndWithoutTitles)
{
    insert("fpa", {{"Aa", 1}, {"Fpa", 24.0}});
    insert("fpa", {{"Aa", 2}, {"Fpa", 13.0}, {"title", "Μειωμένος"}});
    insert("fpa", {{"Aa", 3}, {"Fpa", 6.5}});
    insert("fpa", {{"Aa", 4}, {"Fpa", 9.0}, {"title", "   "}});
    struct c {
        const char* typed;
        int decimals;
        bool lock;
        QVariant stored;   // none: the entry is refused
    };
    // With the lock on, only an existing row's label is accepted. A titled row matches only by its
    // title, and "7" matches 6.5 at 0 decimals. Without the lock, any number is stored. Text that
    // is no number throws.
    for (const c& x : std::vector<c>{
             {"24", 0, true, 24.0},
             {"24%", 0, false, 24.0},
             {"Μειωμένος 13", 0, true, 13.0},    // a row with a title matches by its title
             {"Μειωμένος 13%", 0, false, 13.0},
             {"13", 0, true, 0.0},               // ... and only so
             {"13", 0, false, 13.0},
             {"7", 0, true, 6.5},                // the rate as the database rounds it
             {"9", 0, true, 9.0},                // a title of blanks is none
             {"6,5", 0, true, 0.0},
             {"6,5", 1, true, 6.5},
             {"6.5", 1, false, 6.5},
             {"17", 0, false, 17.0},
             {"17", 0, true, 0.0},
             {"", 0, false, 0.0},
             {"x.", 0, true, 0.0},
             {"x.", 0, false, none},
         }) {
        SCOPED_TRACE(testing::Message() << x.typed << " decimals " << x.decimals << " lock " << x.lock);
        // The decimals decide how the rows' labels round, so "6,5" matches only at 1 decimal.
        dm->dekadikan_f = quint8(x.decimals);
        dm->lock_predefined = x.lock;
        open_lines();
        kndb::Query& g = *dm->grammes;
        g.edit();
        // The value is first set to 99, so a refused entry can be seen to leave the field
        // unchanged.
        g.fieldByName("fpa_").setAsFloat(99);
        if (!x.stored.isValid()) {
            EXPECT_THROW(g.fieldByName("fpa_").setText(QString::fromUtf8(x.typed)), EConvertError);
            EXPECT_EQ(g.fieldByName("fpa_").asFloat(), 99);
        } else {
            g.fieldByName("fpa_").setText(QString::fromUtf8(x.typed));
            EXPECT_DOUBLE_EQ(g.fieldByName("fpa_").asFloat(), x.stored.toDouble());
        }
        g.cancel();
    }
}

TEST_F(LinesTest, VatRatesShownAndNumbersTyped)
{
    formats_scope greek(kntest::greek_formats());
    insert("fpa", {{"Aa", 1}, {"Fpa", 13.0}});
    insert("fpa", {{"Aa", 2}, {"Fpa", 13.0}, {"title", "Μειωμένος"}});
    dm->fpa->open();
    open_lines();
    kndb::Query& g = *dm->grammes;
    g.next();
    EXPECT_EQ(g.fieldByName("fpa_").displayText(), "13");
    dm->vat_title = true;
    // Of the two rows of 13, the titled one gives the label.
    EXPECT_EQ(g.fieldByName("fpa_").displayText(), "Μειωμένος 13");
    dm->dekadikan_f = 2;
    EXPECT_EQ(g.fieldByName("fpa_").displayText(), "Μειωμένος 13,00");
    g.first();
    // No VAT row of 24 exists, so only the number shows, with two decimals.
    EXPECT_EQ(g.fieldByName("fpa_").displayText(), "24,00");   // no VAT row of 24
    g.edit();
    g.fieldByName("fpa_").clear();
    EXPECT_EQ(g.fieldByName("fpa_").displayText(), "");

    // Typed numbers take "." or ","; a blank text stores 0.
    for (auto [typed, value] : {std::pair{"2,5", 2.5}, std::pair{"3.25", 3.25}, std::pair{"", 0.0}, std::pair{"7", 7.0}}) {
        g.fieldByName("Posothta").setText(QString::fromUtf8(typed));
        EXPECT_DOUBLE_EQ(g.fieldByName("Posothta").asFloat(), value) << typed;
    }
    g.fieldByName("Ekptvsh").setText("12,5");
    g.fieldByName("Timh").setText("0,62");
    EXPECT_DOUBLE_EQ(g.fieldByName("Ekptvsh").asFloat(), 12.5);
    EXPECT_DOUBLE_EQ(g.fieldByName("Timh").asFloat(), 0.62);
    // A text with no digits before the separator is not a number and throws EConvertError.
    EXPECT_THROW(g.fieldByName("Timh").setText("x,"), EConvertError);
    g.cancel();

    kndb::Query& a = *dm->apouhkh;
    a.setSql(QStringLiteral("select * from \"apouhkh\""));
    a.open();
    a.edit();
    // Item fields accept the same typed forms: "12,40" is stored as 12.4 and an empty text as 0.
    a.fieldByName("Lianikh").setText("12,40");
    a.fieldByName("minquantity").setText("");
    EXPECT_DOUBLE_EQ(a.fieldByName("Lianikh").asFloat(), 12.4);
    EXPECT_DOUBLE_EQ(a.fieldByName("minquantity").asFloat(), 0);
    a.cancel();
}

} // namespace
