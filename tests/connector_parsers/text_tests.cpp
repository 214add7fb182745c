// Text operations, the choice of parser, printout files and their copies.
#include "tests/connector_parsers/parsers_support.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace printout;
using namespace kntest_parsers;

TEST_F(ParsersTest, TrimreplaceCollapsesPairsOnceAndTrims)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"  a  b  ", "a b"},
        {"a    b", "a  b"},   // four blanks become two
        {"a   b", "a  b"},    // three become two
        {"a\r\nb", "ab"},     // line breaks go without a blank
        {"a \r\n b", "a b"},  // ...so the blanks on both sides meet and pair up
        {"\t a\tb \x01", "a\tb"},
        {"O'Brien 100% \"x\"", "O'Brien 100% \"x\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimreplace(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(ParsersTest, ForceGreekMakesLookAlikeCapitalsGreek)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Αθήνα", "ΑΘΗΝΑ"},
        // The Latin A T H I N A of "Athina" all look Greek; S does not and stays Latin.
        {" Athina ", "\u0391\u03a4\u0397\u0399\u039d\u0391"},
        {"Patision 100", "\u03a1\u0391\u03a4\u0399S\u0399\u039f\u039d 100"},
        {"BEKMXYZ", "\u0392\u0395\u039a\u039c\u03a7\u03a5\u0396"},
        {"Όροφος 2ος", "ΟΡΟΦΟΣ 2ΟΣ"},
        {"qwdfg", "QWDFG"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QString out = force_greek(QString::fromUtf8(c.in));
        EXPECT_EQ(out, QString::fromUtf8(c.out)) << c.in;
    }
}

TEST_F(ParsersTest, ParserChoiceFollowsTheWordsOfTheText)
{
    const struct {
        const char* text;
        bool efood, deliveras;
    } cases[] = {
        {"efood.gr", true, false},
        {"clickdelivery", true, false},
        {"www.deliveras.gr\r\nΚωδικός παραγγελίας: 5", true, true},
        {"Κωδικός παραγγελίας: 5", false, true},
        {"Deliveras ΠΑΡΑΓΓΕΛΙΑΣ: 5", false, false}, // case-sensitive both ways
        {"FOOD CLICK", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_efood_printout(QString::fromUtf8(c.text)), c.efood) << c.text;
        EXPECT_EQ(is_deliveras_printout(QString::fromUtf8(c.text)), c.deliveras) << c.text;
    }
}

TEST_F(ParsersTest, PrintoutNeedsTenLinesAndSomeText)
{
    QStringList nine(9, QStringLiteral("x"));
    EXPECT_FALSE(printout_accepted(nine));
    EXPECT_TRUE(printout_accepted(nine + QStringList{QStringLiteral("x")}));
    EXPECT_FALSE(printout_accepted({}));
}

TEST_F(ParsersTest, DecodingFollowsTheByteOrderMark)
{
    const QString text = QStringLiteral("Αθήνα 8,50€\r\n");
    const struct {
        QByteArray bytes;
        text_encoding encoding;
    } cases[] = {
        {text.toUtf8(), text_encoding::ansi},
        {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), text_encoding::utf8},
        {QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
         text_encoding::utf16le},
    };
    for (const auto& c : cases) {
        text_encoding found = text_encoding::ansi;
        EXPECT_EQ(decode_text(c.bytes, &found), text);
        EXPECT_EQ(found, c.encoding);
    }
    // Big-endian UTF-16, and an odd last byte that is dropped.
    QByteArray be("\xFE\xFF");
    for (QChar ch : text)
        be += char(ch.unicode() >> 8), be += char(ch.unicode() & 0xFF);
    text_encoding found = text_encoding::ansi;
    EXPECT_EQ(decode_text(be + QByteArray("\x41"), &found), text);
    EXPECT_EQ(found, text_encoding::utf16be);
    // Malformed UTF-8 without a mark still gives text.
    EXPECT_EQ(decode_text(QByteArray("a\xFF\xFE" "b", 4)).size(), 4);
}

// The line ends themselves are the common splitter's (its own table); a printout's reader drops NULs on top.
TEST_F(ParsersTest, LinesSplitAsTheListSplitsThem)
{
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {QString::fromUtf16(u"a\0b\r\n\0", 6), {"ab"}},
        // A line of NULs alone is an empty line when a line break closes it, and no line at the text's end.
        {QString::fromUtf16(u"a\r\n\0\r\n", 6), {"a", ""}},
        {QString::fromUtf16(u"\0\0", 2), {}},
        // An empty last line closed by its break stays one.
        {QStringLiteral("a\r\n\r\n"), {"a", ""}},
        {QStringLiteral("\r\n"), {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_lines(c.text), c.lines) << c.text.toStdString();
        EXPECT_EQ(split_lines(list_text(c.lines)), c.lines) << c.text.toStdString();
    }
}

TEST_F(ParsersTest, FixtureFilesReadWithTheirEncoding)
{
    const struct {
        const char* file;
        text_encoding encoding;
        int lines;
    } cases[] = {
        {"efood_card_bom.txt", text_encoding::utf8, 29},
        {"efood_click_nobom.txt", text_encoding::ansi, 24},
        {"deliveras_discount_utf16le.txt", text_encoding::utf16le, 19},
        {"deliveras_card_both.txt", text_encoding::ansi, 11},
    };
    for (const auto& c : cases) {
        const printout_file f = load_fixture(QString::fromUtf8(c.file));
        EXPECT_EQ(f.encoding, c.encoding) << c.file;
        EXPECT_EQ(f.lines.size(), c.lines) << c.file;
        for (const QString& l : f.lines)
            EXPECT_FALSE(l.startsWith(QChar(0xFEFF))) << c.file;
    }
    printout_file f;
    QString error;
    EXPECT_FALSE(read_printout(fixture_path(QStringLiteral("missing.txt")), f, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ParsersTest, CopyKeepsTheEncodingOfThePrintout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("logs")));
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7, 42));
    const QStringList names{QStringLiteral("efood_20240305_0907.txt"), QStringLiteral("efood_20240305_0907_1.txt"),
                            QStringLiteral("efood_20240305_0907_2.txt")};
    int n = 0;
    for (const char* name : {"efood_card_bom.txt", "efood_click_nobom.txt", "deliveras_discount_utf16le.txt"}) {
        const printout_file f = load_fixture(QString::fromUtf8(name));
        QString error, written;
        ASSERT_TRUE(save_copy(dir.path(), printout_kind::efood, f.lines, f.encoding, when, &error, &written))
            << error.toStdString();
        // A copy of the same minute never replaces the earlier one: it takes the next number.
        EXPECT_EQ(written, dir.path() + QStringLiteral("/logs/") + names[n++]);
        EXPECT_EQ(QFileInfo(written).permissions() & (QFile::ReadOther | QFile::WriteOther), 0) << "owner and group only";
        const QByteArray copy = kntest::readFile(written);
        EXPECT_EQ(detect_encoding(copy), f.encoding) << name;
        EXPECT_EQ(split_lines(decode_text(copy)), f.lines) << name;
        // Files with CR LF line ends come back byte for byte.
        if (f.encoding != text_encoding::ansi) {
            EXPECT_EQ(copy, kntest::readFile(fixture_path(QString::fromUtf8(name)))) << name;
        }
    }
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/logs")).entryList(QDir::Files, QDir::Name), names)
        << "no file of the writing is left beside the copies";
    // Big-endian and plain files too.
    const QStringList lines{QStringLiteral("Αθήνα"), QString(), QStringLiteral("8,50€")};
    const QString path = dir.path() + QStringLiteral("/x.txt");
    for (text_encoding enc : {text_encoding::utf16be, text_encoding::ansi, text_encoding::utf8}) {
        ASSERT_TRUE(save_lines(path, lines, enc));
        const QByteArray bytes = kntest::readFile(path);
        EXPECT_EQ(detect_encoding(bytes), enc);
        EXPECT_EQ(split_lines(decode_text(bytes)), lines);
    }
    EXPECT_EQ(kntest::readFile(path), QByteArray("\xEF\xBB\xBF") + QStringLiteral("Αθήνα\r\n\r\n8,50€\r\n").toUtf8());
}

TEST_F(ParsersTest, CopyNamesFollowTheMinute)
{
    const QDateTime when(QDate(2024, 12, 31), QTime(23, 59, 59));
    EXPECT_EQ(copy_file_name(printout_kind::efood, when), QStringLiteral("efood_20241231_2359.txt"));
    EXPECT_EQ(copy_file_name(printout_kind::deliveras, QDateTime(QDate(2025, 1, 2), QTime(0, 5))),
              QStringLiteral("deliveras_20250102_0005.txt"));
    EXPECT_EQ(copy_path(QStringLiteral("/opt/kn"), printout_kind::efood, when),
              QStringLiteral("/opt/kn/logs/efood_20241231_2359.txt"));
    EXPECT_EQ(copy_path(QStringLiteral("/opt/kn/"), printout_kind::deliveras, when),
              QStringLiteral("/opt/kn/logs/deliveras_20241231_2359.txt"));
}

TEST_F(ParsersTest, CopyWithoutLogsFolderFailsAndCreatesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    EXPECT_FALSE(save_copy(dir.path(), printout_kind::deliveras, {QStringLiteral("a")}, text_encoding::ansi,
                           QDateTime::currentDateTime(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QDir(dir.path() + QStringLiteral("/logs")).exists());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// Greek Windows programs write Windows-1253 without a byte-order mark: such a printout is read in that code page,
// checked here against Python's own codec, and written back in it.
TEST_F(ParsersTest, Windows1253PrintoutsReadAndWriteBackInTheirCodePage)
{
    const QString text = QStringLiteral("ΠΑΡΑΓΓΕΛΙΑ: 4711 ***\r\nΆλφα ώρα ΐ ΰ « » € – … ‰ ‘’ “” 17,50€\r\n");
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                         QStringLiteral("import sys; sys.stdout.buffer.write(sys.stdin.buffer.read()"
                                                        ".decode('utf-8').encode('cp1253'))")});
    ASSERT_TRUE(py.waitForStarted(10000));
    py.write(text.toUtf8());
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(30000));
    const QByteArray bytes = py.readAllStandardOutput();
    ASSERT_FALSE(bytes.isEmpty()) << py.readAllStandardError().toStdString();

    text_encoding found = text_encoding::ansi;
    EXPECT_EQ(decode_text(bytes, &found), text);
    EXPECT_EQ(found, text_encoding::cp1253);
    EXPECT_EQ(encode_lines(split_lines(text), text_encoding::cp1253), bytes);
    // Valid UTF-8 without a mark stays UTF-8; a character the code page lacks is written as "?".
    EXPECT_EQ(detect_encoding(text.toUtf8()), text_encoding::ansi);
    EXPECT_EQ(encode_lines({QStringLiteral("Ω☃")}, text_encoding::cp1253), QByteArray("\xD9?\r\n"));
    // Bytes the code page leaves unassigned read as the replacement character.
    EXPECT_EQ(decode_text(QByteArray("\xC1\xAA\xD2"), &found), QStringLiteral("Α\uFFFD\uFFFD"));
}

// A printout is whole only with the closing part of its layout on whole lines. Every fixture cut at every line
// boundary, and in the middle of every line, reads unfinished until the last line that holds anything is there
// with its line break; blank lines after it change nothing.
TEST_F(ParsersTest, PrintoutIsCompleteOnlyWithItsClosingPart)
{
    const char* const fixtures[] = {"efood_card_bom.txt", "efood_click_nobom.txt", "deliveras_discount_utf16le.txt",
                                    "deliveras_card_both.txt"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        const QString text = decode_text(kntest::readFile(fixture_path(QString::fromUtf8(name))));
        ASSERT_TRUE(printout_complete(text));
        // The end of each line, its line break included.
        QList<qsizetype> ends;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text.at(i) == QLatin1Char('\n'))
                ends << i + 1;
        ASSERT_EQ(ends.last(), text.size()) << "the fixture ends with a line break";
        qsizetype last_content = 0;   // the end of the last line with something on it
        for (qsizetype k = 0, start = 0; k < ends.size(); start = ends.at(k++))
            if (!text.mid(start, ends.at(k) - start).trimmed().isEmpty())
                last_content = ends.at(k);
        for (qsizetype k = 0, start = 0; k < ends.size(); start = ends.at(k++)) {
            const qsizetype end = ends.at(k);
            if (end < last_content) {
                EXPECT_FALSE(printout_complete(text.left(end))) << "taken early after line " << k + 1;
            } else {
                EXPECT_TRUE(printout_complete(text.left(end))) << "whole after line " << k + 1;
            }
            // Cut inside the line, the line is still being written.
            const qsizetype middle = start + (end - start) / 2;
            if (middle > start && text.mid(start, end - start).trimmed().size() > 1) {
                EXPECT_FALSE(printout_complete(text.left(middle)) && end == last_content)
                    << "taken with its closing line cut, line " << k + 1;
                if (end < last_content) {
                    EXPECT_FALSE(printout_complete(text.left(middle))) << "taken early inside line " << k + 1;
                }
            }
        }
    }
    // Without its line break the closing line may still be written.
    const QString card = decode_text(kntest::readFile(fixture_path(QStringLiteral("efood_card_bom.txt"))));
    EXPECT_FALSE(printout_complete(card.left(card.size() - 2)));
    EXPECT_TRUE(printout_complete(card + QStringLiteral("PAGE 1")));
    // A deliveras printout whose payment is printed below its total waits for it.
    const QString deliveras = QStringLiteral("www.deliveras.gr\nΚωδικός παραγγελίας: 1\nΛήψη παραγγελίας: 12:00\n"
                                             "Άννα Βέη\nΕρμού 5 Πάτρα 26221\nΚουδούνι: Βέη\nΚινητό: 6900000000\n"
                                             "Σχόλια παράδοσης: όχι\n1x Cola 2.00\nΣύνολο: 2.00\n");
    EXPECT_FALSE(printout_complete(deliveras));
    EXPECT_TRUE(printout_complete(deliveras + QStringLiteral("Τρόπος πληρωμής: Μετρητά\n")));
    EXPECT_TRUE(printout_complete(QString(deliveras).replace(QStringLiteral("Άννα"), QStringLiteral("Πληρωμή: ΜΕΤΡΗΤΑ\nΆννα"))));
    // Text of neither layout is never whole.
    EXPECT_FALSE(printout_complete(QStringLiteral("line\n").repeated(20)));
}
