// The version reader and the about form.
#include "tests/connector/connector_support.h"

#include "connector/Unit4.h"
#include "connector/VersionInfo.h"

#include "platform/os/os.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

using namespace kntest_conn;

// This test program's own version block: two translations, flags, a Windows system word.
__attribute__((section(".kn_version"), used)) static const char test_version_block[] =
    "# kn-version 1\n"
    "\\FileVersion=3.4.5.6\n"
    "\\ProductVersion=7.8.9.10\n"
    "\\FileFlags=0x00000023\n"
    "\\FileOS=0x00040004\n"
    "\\FileType=1\n"
    "\\FileSubType=0\n"
    "\\VarFileInfo\\Translation=040804b0 040904E4\n"
    "\\StringFileInfo\\040804B0\\ProductName=Δοκιμή\n"
    "\\StringFileInfo\\040804B0\\CompanyName=Qvm\\nsystems\n"
    "\\StringFileInfo\\040904E4\\ProductName=Test\n"
    "\\StringFileInfo\\040904E4\\FileDescription=only in the second translation\n";

namespace {

// Writes the bytes into the temporary folder under the given name and returns the full path, so a
// case list can be built inline; the file lasts only as long as the folder.
QString write_file(QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.path() + "/" + name;
    kntest::writeFile(path, bytes);
    return path;
}

// The eight entries, in order, that FileInfo reports when no block could be read: each name with
// an empty value.
QStringList names_with_empty_values()
{
    return {"CompanyName=", "FileDescription=", "FileVersion=", "InternalName=", "LegalCopyright=",
            "OriginalFilename=", "ProductName=", "ProductVersion="};
}

} // namespace

// Reads the connector program built by the project as a plain file, not the running test program,
// so its block comes from the build.
TEST(VersionInfo, ReadsTheConnectorProgramsOwnBlock)
{
    THRVersionInfo v;
    v.setSource(vscFileName);
    v.setFileName(QStringLiteral(KN_KANITRO));
    ASSERT_TRUE(v.Available());
    const QString version = QStringLiteral(KN_PROJECT_VERSION) + (QString(KN_PROJECT_VERSION).count('.') == 2 ? ".0" : "");
    EXPECT_EQ(v.Version(), version);
    EXPECT_EQ(v.Product(), version);
    EXPECT_EQ(v.FileType(), vftAPP);
    // The connector's block carries no OS word, so the reader reports unknown.
    EXPECT_EQ(v.OperatingSystem(), vosUNKNOWN);
    EXPECT_TRUE(v.Attributes().empty());
    // The connector declares a single translation.
    EXPECT_EQ(v.LangCharSetPairs(), QStringList({"040804B0"}));
    EXPECT_EQ(v.info("ProductName"), "OVTA");
    EXPECT_EQ(v.info("InternalName"), "kanitro");
    EXPECT_EQ(v.info("FileDescription"), "OVTA connector");
    EXPECT_EQ(v.info("FileVersion"), version);
}

// With no source set, the reader reads the running program, which is this test binary, so the
// values come from the block declared at the top of this file.
TEST(VersionInfo, ReadsTheRunningProgramByDefault)
{
    THRVersionInfo v;
    EXPECT_EQ(v.Source(), vscApplication);
    EXPECT_EQ(v.file(), os::program_file());
    ASSERT_TRUE(v.Available());
    EXPECT_EQ(v.Version(), "3.4.5.6");
    EXPECT_EQ(v.Version1Major(), 3);
    EXPECT_EQ(v.Version4Build(), 6);
    EXPECT_EQ(v.Product(), "7.8.9.10");
    EXPECT_EQ(v.Product4Build(), 10);
    // The flags word in the block above yields exactly these three attributes.
    EXPECT_EQ(v.Attributes(), THRVerFileAttrs({vsffDEBUG, vsffPRERELEASE, vsffSPECIALBUILD}));
    EXPECT_EQ(v.OperatingSystem(), vosNT_WINDOWS32);
    // Both translations in block order, upper case; the texts come from the first.
    EXPECT_EQ(v.LangCharSetPairs(), QStringList({"040804B0", "040904E4"}));
    EXPECT_EQ(v.info("ProductName"), "Δοκιμή");
    EXPECT_EQ(v.info("CompanyName"), "Qvm\nsystems");
    // FileDescription is given only under the second translation, and texts are read from the
    // first, so it comes back empty.
    EXPECT_EQ(v.info("FileDescription"), "");
    // Eight entries, the same count as names_with_empty_values.
    EXPECT_EQ(v.FileInfo().size(), 8);
}

// Only the names in the assigned list are kept; the value given with a name is replaced by what
// the block holds.
TEST(VersionInfo, AssignedNamesAreTheOnlyTextsRead)
{
    THRVersionInfo v;
    v.setFileInfo({"ProductName=ignored"});
    EXPECT_EQ(v.FileInfo(), QStringList({"ProductName=Δοκιμή"}));
}

TEST(VersionInfo, FilesWithoutABlockReportZeros)
{
    QTemporaryDir dir;
    // Five inputs without a readable block: a text file, an ELF without the section, an empty
    // section, an ELF cut to its first 100 bytes, and a path that does not exist.
    const QString cases[] = {
        write_file(dir, "plain.txt", "not a program"),
        write_file(dir, "no-section", make_elf({{".text", QByteArray(32, '\x90')}})),
        write_file(dir, "empty-section", make_elf({{".kn_version", QByteArray()}})),
        write_file(dir, "short", make_elf({{".kn_version", "\\FileVersion=1.2.3.4\n"}}).left(100)),
        dir.path() + "/missing",
    };
    for (const QString& file : cases) {
        // A fresh reader for each case, so nothing read from one file carries into the next.
        THRVersionInfo v;
        v.setSource(vscFileName);
        v.setFileName(file);
        EXPECT_FALSE(v.Available()) << file.toStdString();
        EXPECT_EQ(v.Version(), "0.0.0.0");
        EXPECT_EQ(v.Product(), "0.0.0.0");
        // Even without a block, FileInfo lists every name with an empty value rather than being
        // empty.
        EXPECT_EQ(v.FileInfo(), names_with_empty_values());
        EXPECT_TRUE(v.LangCharSetPairs().isEmpty());
    }
}

TEST(VersionInfo, ReadsEveryElfKind)
{
    const QByteArray block = "\\FileVersion=1.2.0.5\n\\FileType=3\n\\FileSubType=10\n"
                             "\\StringFileInfo\\040904E4\\ProductName=No translation list\n";
    QTemporaryDir dir;
    // All four ELF layouts: 64- and 32-bit, each in little- and big-endian order.
    for (const bool wide : {true, false})
        for (const bool big : {false, true}) {
            const QString f = write_file(dir, QString("elf%1%2").arg(wide).arg(big),
                                         make_elf({{".data", "x"}, {".kn_version", block + '\0' + "tail"}}, wide, big));
            THRVersionInfo v;
            v.setSource(vscFileName);
            v.setFileName(f);
            ASSERT_TRUE(v.Available()) << wide << big;
            EXPECT_EQ(v.Version(), "1.2.0.5");
            // FileType 3 maps to vftDRV and FileSubType 10 to vft2DRV_COMM.
            EXPECT_EQ(v.FileType(), vftDRV);
            EXPECT_EQ(v.FileSubType(), vft2DRV_COMM);
            // No translation: the texts are read under 040904E4.
            EXPECT_EQ(v.info("ProductName"), "No translation list");
        }
}

// The block exists, so Available is true, but every fixed value is unreadable: a letter in a part,
// a part of 70000, a type number with no mapping, and a non-numeric OS word; each falls back to
// zero or unknown.
TEST(VersionInfo, UnreadableFixedValuesStayAtZero)
{
    QTemporaryDir dir;
    const QString f = write_file(dir, "bad", make_elf({{".kn_version",
                                                         "\\FileVersion=1.2.x.4\n\\ProductVersion=1.70000.0.0\n"
                                                         "\\FileType=6\n\\FileOS=banana\n"}}));
    THRVersionInfo v;
    v.setSource(vscFileName);
    v.setFileName(f);
    EXPECT_TRUE(v.Available());
    EXPECT_EQ(v.Version(), "0.0.0.0");
    EXPECT_EQ(v.Product(), "0.0.0.0");
    EXPECT_EQ(v.FileType(), vftUNKNOWN);
    EXPECT_EQ(v.OperatingSystem(), vosUNKNOWN);
}

// AsString joins the four parts with dots, unset parts being 0; Reset returns all four to 0.
TEST(VersionNumber, AsStringAndReset)
{
    THRVersionNumber n;
    EXPECT_EQ(n.AsString(), "0.0.0.0");
    n.MajorVersion = 1;
    n.MinorVersion = 2;
    n.Build = 5;
    EXPECT_EQ(n.AsString(), "1.2.0.5");
    n.Reset();
    EXPECT_EQ(n.AsString(), "0.0.0.0");
}

TEST(AboutForm, ShowsTheVersionAndClosesOnEscape)
{
    QMainWindow main;
    main.resize(800, 600);
    main.show();
    Tabout form(&main);
    EXPECT_EQ(form.objectName(), "about");
    EXPECT_EQ(form.windowTitle(), "Σχετικά με την OVTA");
    EXPECT_EQ(form.size(), QSize(480, 270));
    // Before the form is shown, the label still holds its built-in text.
    EXPECT_EQ(form.Label3->text(), "έκδοση 1.2");
    EXPECT_EQ(form.HRVersionInfo1->Source(), vscApplication);
    form.show();
    // Processing events lets the form's show handling replace the label with the running program's
    // version and file name.
    QApplication::processEvents();
    EXPECT_EQ(form.Label3->text(), "Έκδοση: 3.4.5.6 (" + QFileInfo(os::program_file()).fileName() + ")");
    EXPECT_EQ(form.exit_action->shortcut(), QKeySequence(Qt::Key_Escape));
    // Esc closes the form; the main window stays as it was.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Esc reaches exit_action through its shortcut and hides only the form.
    QApplication::sendEvent(&form, &esc);
    QApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(main.isVisible());
    // No setting has been written here, so the web page is the default.
    EXPECT_EQ(Tabout::web_page(), Tabout::default_web_page);
}

class AboutFormSettings : public WindowTest {};

TEST_F(AboutFormSettings, WebPageIsASettingAndAnUnusableFileFallsBackToTheDefault)
{
    {
        // Making the form writes the default address into settings.ini under kanitro/web_page; the
        // inner block destroys the form before the file is rewritten.
        Tabout form;
        EXPECT_EQ(Tabout::web_page(), Tabout::default_web_page);
        EXPECT_EQ(read_ini(folder() + "settings.ini").values.value("kanitro/web_page"), Tabout::default_web_page);
    }
    // A hand-written file with CRLF line ends; web_page reads it at once, with no form in
    // existence.
    kntest::writeFile(folder() + "settings.ini", "[kanitro]\r\nweb_page=https://shop.example.org/\r\n");
    EXPECT_EQ(Tabout::web_page(), "https://shop.example.org/");

    // A settings file that cannot be read: the form is still made, with the maker's own address.
    QFile::remove(folder() + "settings.ini");
    // A folder with the settings file's name makes the file unreadable; the form must still be
    // made without throwing and the address falls back to the default.
    ASSERT_TRUE(QDir().mkdir(folder() + "settings.ini"));
    EXPECT_NO_THROW({
        Tabout form;
        EXPECT_EQ(Tabout::web_page(), Tabout::default_web_page);
    });
}
