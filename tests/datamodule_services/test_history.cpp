// History rows of sent messages, the random web-address marker and its log line, the local file of a web
// picture, the seat codes of places and the short form of a document-type title.
#include "datamodule/dbsp_services.h"
#include "tests/datamodule_merge/merge_fixture.h"
#include "tests/datamodule_services/services_support.h"

#include "common/CLogDisk.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

using kntest::DataModuleTest;

// Query strings are dropped. Other runs of characters become one underscore, with a leading
// underscore removed. Known extensions are lowercased, and ".jpg" is appended otherwise, as for
// ".webp". Anything that is not a picture gives an empty name.
TEST(HistoryHelpers, PictureFileNames)
{
    struct c {
        const char* photo;
        const char* name;   // "" : no picture
    };
    for (const c& x : std::vector<c>{
             {"https://shop.example/img/photo.jpg?v=2", "photo.jpg"},
             {"https://shop.example/p/my-photo 1.webp", "my_photo_1.webp.jpg"},
             {"notes.txt", ""},
             {"C:/Pictures/Logo.PNG", "logo.png"},
             {"logo.PNG", "logo.png"},
             {"http://x.example/get?file=a,b&c.png", "c.png"},
             {"http://x.example/img.png/photo.jpg", "photo.jpg"},   // .jpg comes first in the list
             {"http://x.example/page.html", ""},
             {"https://x.example/a--$b.gif", "a_b.gif"},
             {"https://x.example/_start.bmp", "start.bmp"},
             {"", ""},
         }) {
        // The path is the trace, so a failing expectation names its input.
        SCOPED_TRACE(x.photo);
        EXPECT_EQ(dbcalc::picture_file_name(QString::fromUtf8(x.photo)), QString::fromUtf8(x.name));
    }
}

TEST(HistoryHelpers, ShortTitles)
{
    // One word gives its first three letters. Two words give the first's initial and then the
    // second's start, as in "ΔΑπο". Three words give three initials. A doubled blank does not add
    // a word.
    for (auto [title, shortened] : std::vector<std::pair<const char*, const char*>>{
             {"Δελτίο Αποστολής", "ΔΑπο"},
             {"Τιμολόγιο", "Τιμ"},
             {"Τιμολόγιο (Πώληση)", "ΤΠώ"},
             {"Δελτίο Αποστολής Τιμολόγιο", "ΔΑΤ"},
             {"  Απόδειξη  ", "Από"},
             {"   ", ""},
             {"", ""},
             {"Α", "Α"},
             {"Α Β", "ΑΒ"},
             {"Χ-Ψ Ω", "ΧΩ"},
             {"Α  Β", "ΑΒ"},
         }) {
        SCOPED_TRACE(title);
        EXPECT_EQ(Tdbs::perigrafhsxetikou(QString::fromUtf8(title)), QString::fromUtf8(shortened));
    }
}

TEST(HistoryHelpers, RandomKeyAndTheLoggedAddress)
{
    // r=R1 goes in just before key=. A URL with no key, or only "Key" with a capital, is returned
    // unchanged.
    EXPECT_EQ(dbcalc::random_key_url("https://w.example/api?id=3&key=SECRET", "R1"), "https://w.example/api?id=3&r=R1&key=SECRET");
    EXPECT_EQ(dbcalc::random_key_url("https://w.example/api?id=3", "R1"), "https://w.example/api?id=3");
    EXPECT_EQ(dbcalc::random_key_url("https://w.example/?Key=1", "R1"), "https://w.example/?Key=1");   // case counts
    // Only the values are blanked, and the rest, including "#top", is kept. A parameter whose name
    // ends in "key", such as monkey, is blanked too.
    EXPECT_EQ(dbcalc::without_key_value("https://w.example/api?r=R1&key=SECRET&x=1"), "https://w.example/api?r=R1&key=&x=1");
    EXPECT_EQ(dbcalc::without_key_value("https://w.example/api?key=SECRET#top"), "https://w.example/api?key=#top");
    EXPECT_EQ(dbcalc::without_key_value("https://w.example/?monkey=a&key=b"), "https://w.example/?monkey=&key=");
}

// History tests need only the bare data module and database.
class HistoryTest : public DataModuleTest {};

TEST_F(HistoryTest, SentMessagesAreRecordedForTheCurrentCustomerWhileHistoryIsOn)
{
    customer(5, {{"Onoma", "Μαρία"}});
    insert("xrhstes", {{"Aa", 3}, {"Onoma", "Γιώργος"}});
    dm->pelates->setSql(QStringLiteral("select * from \"pelates\""));
    dm->pelates->open();
    dm->user_aa = 3;
    // With history off, a call writes no row.
    dm->record_history = false;
    dm->save_emailsms_history(true, "δεν γράφεται");
    EXPECT_EQ(db->selectValue("select count(*) from \"history\"").toInt(), 0);

    dm->record_history = true;
    dm->save_emailsms_history(true, "Η παραγγελία σας στάλθηκε");
    // true gives a row of type 5 and false a row of type 6, both for the current customer and
    // user.
    dm->save_emailsms_history(false, "SMS");
    kndb::Query q(db);
    q.setSql("select * from \"history\" order by \"Aa\"");
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    // id is the key of the current pelates row, customer 5.
    EXPECT_EQ(q.fieldByName("id").asInteger(), 5);
    EXPECT_EQ(q.fieldByName("type").asInteger(), 5);
    EXPECT_EQ(q.fieldByName("user").asInteger(), 3);
    EXPECT_EQ(q.fieldByName("text").asString(), "Η παραγγελία σας στάλθηκε");
    EXPECT_FALSE(q.fieldByName("modified").isNull());   // left to the database
    q.next();
    EXPECT_EQ(q.fieldByName("type").asInteger(), 6);

    // Shown: the user's name, the web shop and the synchronisation; the text column shows nothing.
    insert("history", {{"id", 5}, {"type", 5}, {"user", -2}, {"text", "x"}});
    insert("history", {{"id", 5}, {"type", 5}, {"user", -3}, {"text", "y"}});
    // The user's name is looked up from xrhstes, so that dataset must be open before history is
    // read.
    dm->xrhstes->open();
    kndb::Query& h = *dm->history;
    h.close();
    h.setSql("select * from \"history\" order by \"Aa\"");
    h.open();
    // User 3 shows the name stored in xrhstes.
    EXPECT_EQ(h.fieldByName("user_").displayText(), "Γιώργος");
    EXPECT_EQ(h.fieldByName("text").displayText(), "");
    EXPECT_EQ(h.fieldByName("text").asString(), "Η παραγγελία σας στάλθηκε");
    h.last();
    EXPECT_EQ(h.fieldByName("user_").displayText(), "Από συγχρονισμό");
    h.prior();
    EXPECT_EQ(h.fieldByName("user_").displayText(), "Από e-shop");
}

TEST_F(HistoryTest, TheRandomKeyIsLoggedWithoutTheKeysValue)
{
    insert("xrhstes", {{"Aa", 1}, {"Onoma", "Ταμίας"}});
    dm->xrhstes->open();
    // A 30-character key of letters and digits is inserted as r= just before key=. The key's own
    // value stays in the returned URL.
    const QString url = dm->add_random_key("https://shop.example/api?id=3&key=S3CR3T");
    const QRegularExpression shape(QStringLiteral("^https://shop\\.example/api\\?id=3&r=([0-9A-Za-z]{30})&key=S3CR3T$"));
    const auto m = shape.match(url);
    ASSERT_TRUE(m.hasMatch()) << url.toStdString();
    // The log line has the user's name, two separators, the URL with the key's value blanked, and
    // a fixed number.
    const QString line = dm->LogDisk->LogLines().last();
    EXPECT_TRUE(line.endsWith(QStringLiteral("Ταμίας||https://shop.example/api?id=3&r=") + m.captured(1) + "&key=|3912"))
        << line.toStdString();
    EXPECT_FALSE(line.contains("S3CR3T"));
    // Another call draws another key.
    EXPECT_NE(dm->add_random_key("https://shop.example/api?key=1"), dm->add_random_key("https://shop.example/api?key=1"));
}

TEST_F(HistoryTest, PictureFilesLiveUnderTheDocumentsFolder)
{
    QTemporaryDir docs;
    // filesfolder must end with "/" because the subfolder name is appended directly.
    dm->filesfolder = docs.path() + "/";
    // The picture's file name from picture_file_name goes under "OVTA products", and that folder
    // is created.
    EXPECT_EQ(dm->get_ext_url("https://shop.example/img/photo.jpg?v=2"), docs.path() + "/OVTA products/photo.jpg");
    EXPECT_TRUE(QDir(docs.path() + "/OVTA products").exists());
    // A name that is not a picture gives an empty path.
    EXPECT_EQ(dm->get_ext_url("readme.txt"), "");
    // Only the last level is made: without the documents folder the name points into a missing folder.
    dm->filesfolder = docs.path() + "/missing/";
    EXPECT_EQ(dm->get_ext_url("a.png"), docs.path() + "/missing/OVTA products/a.png");
    EXPECT_FALSE(QDir(docs.path() + "/missing").exists());
}

TEST_F(HistoryTest, SeatCodesOfPlacesAndTheirCustomers)
{
    // With no places, both forms return an empty string.
    EXPECT_EQ(dm->get_ueseis_aa(false), "");
    EXPECT_EQ(dm->get_ueseis_aa(true), "");
    // The first place's list has a "\r" before the last separator, and T2 still matches, so the
    // codes are compared without it.
    insert("xvroi", {{"Aa", 1}, {"Titlos", "Σάλα"}, {"Ueseis", "T1|T2\r|T3"}});
    insert("xvroi", {{"Aa", 2}, {"Titlos", "Αυλή"}, {"Ueseis", "A1|T2"}});
    customer(10, {{"Kvdikos", "T2"}});
    customer(11, {{"Kvdikos", "T3"}});
    customer(12, {{"Kvdikos", "T"}});    // part of a code only
    customer(13, {{"Kvdikos", ""}});
    customer(14, {{"Kvdikos", "B9"}});
    // The false form joins each place's whole Ueseis text with commas.
    const QStringList seats = dm->get_ueseis_aa(false).split(',');
    EXPECT_EQ(seats.size(), 2);
    EXPECT_TRUE(seats.contains("T1|T2\r|T3"));
    EXPECT_TRUE(seats.contains("A1|T2"));
    // The true form gives the keys of customers whose whole code is a seat. "T", "" and "B9" match
    // no seat.
    QStringList keys = dm->get_ueseis_aa(true).split(',');
    keys.sort();
    // T2 sits in both places: listed once per place.
    EXPECT_EQ(keys, QStringList({"10", "10", "11"}));
}

} // namespace
