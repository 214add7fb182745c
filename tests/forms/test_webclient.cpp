// The web-client steps with a temporary downloads folder, the file move that replaces its target, and the
// HTTP client's certificate rule against a local TLS server with a certificate nobody vouches for.
#include "tests/forms/forms_support.h"
#include "datamodule/forms/dbsp_forms.h"

#include "common/qvmtools.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace formstest;

namespace {

// A failed open fails the test, but ASSERT_TRUE here returns only from this helper, so the caller
// carries on with its next step.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a missing file never equals any
// non-empty expected content.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test starts the full data module in web-client mode: the client folder variable is set and
// the downloads folder exists before start_full runs, and SetUp stops the test unless
// app_running_id comes out as "webclient".
class WebClient : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        qputenv("KN_TSCLIENT_DIR", QFile::encodeName(client.path()));
        QDir().mkpath(Tdbs::webclient_downloads());
        ini("General", "running_on", "2");
        start_full();
        ASSERT_EQ("webclient", dm->app_running_id);
    }
    void TearDown() override
    {
        // The variable is cleared so that later tests in the same process do not inherit a folder
        // that is deleted with this fixture.
        qunsetenv("KN_TSCLIENT_DIR");
        FormsTest::TearDown();
    }
    QTemporaryDir client;
};

TEST_F(WebClient, TheFileTypeButtonsInPlaceOfTheSaveDialog)
{
    struct c {
        const char* filter;
        QStringList buttons;
        const char* answer;   // nullptr: the box is closed
        bool chosen;
        const char* ext;
    };
    // Each filter is a list of name|pattern pairs. The buttons are the names plus one answer that
    // is not a file type. With five types that answer sits fourth (A, B, C, it, D, E), so
    // answering "E" still picks the fifth pattern, ".e".
    const c cases[] = {
        {"Excel|*.xlsx|CSV|*.csv|PDF|*.pdf", {"Excel", "CSV", "PDF", "Άκυρο"}, "CSV", true, ".csv"},
        {"Excel|*.xlsx|CSV|*.csv|PDF|*.pdf", {"Excel", "CSV", "PDF", "Άκυρο"}, "Άκυρο", false, nullptr},
        {"Excel|*.xlsx|CSV|*.csv|PDF|*.pdf", {"Excel", "CSV", "PDF", "Άκυρο"}, nullptr, false, nullptr},
        {"Excel|*.xlsx", {"Excel", "Άκυρο"}, "Excel", true, ".xlsx"},
        {"A|*.a|B|*.b|C|*.c|D|*.d|E|*.e", {"A", "B", "C", "Άκυρο", "D", "E"}, "E", true, ".e"},
    };
    for (const c& k : cases) {
        // Failures are labelled with the filter and the answer, because one test body runs every
        // case.
        SCOPED_TRACE(std::string(k.filter) + " " + (k.answer ? k.answer : "closed"));
        TSaveDialog d;
        d.Filter = k.filter;
        d.FileName = "Πωλήσεις";
        // The recording catches each message box and plays the scripted answer or close; each call
        // must raise exactly one box.
        msgbox::Recording boxes;
        if (k.answer)
            boxes.answer_next(k.answer);
        else
            boxes.close_next();
        EXPECT_EQ(k.chosen, dm->savedialog_webclient(&d));
        ASSERT_EQ(1, boxes.records().size());
        EXPECT_EQ(msgbox::Kind::Confirmation, boxes.records()[0].kind);
        EXPECT_TRUE(boxes.records()[0].text.isEmpty());
        EXPECT_EQ(k.buttons, boxes.records()[0].buttons);
        // A chosen type rewrites FileName as the temp folder, the Greeklish upper-case base name
        // and the pattern's extension, e.g. CSV gives tempPath()/PWLHSEIS.csv. Otherwise the name
        // stays as typed.
        if (k.chosen)
            EXPECT_EQ(QDir::tempPath() + "/PWLHSEIS" + k.ext, d.FileName);
        else
            EXPECT_EQ("Πωλήσεις", d.FileName);
    }
    // More than nine buttons: the tenth is not a choice.
    TSaveDialog d;
    // Nine types plus the extra answer make ten buttons. Answering "9" then returns false.
    d.Filter = "1|*.1|2|*.2|3|*.3|4|*.4|5|*.5|6|*.6|7|*.7|8|*.8|9|*.9";
    msgbox::Recording boxes;
    boxes.answer_next("9");
    EXPECT_FALSE(dm->savedialog_webclient(&d));
}

TEST_F(WebClient, TheFinishedFileGoesToTheDownloadsFolderInGreeklish)
{
    // The upper-case Greek name with ".XLSX" arrives in the downloads folder as PWLHSEIS.xlsx,
    // with the extension lower-cased.
    const QString local = dir.path() + "/ΠΩΛΗΣΕΙΣ.XLSX";
    write(local, "workbook");
    dm->move_the_file_webclient(local);
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_EQ("workbook", contents(Tdbs::webclient_downloads() + "PWLHSEIS.xlsx"));
    // A file that does not move stays where it is, without a message.
    const QString other = dir.path() + "/ΤΙΜΕΣ.csv";
    write(other, "x");
    // Without the downloads folder the move cannot succeed. The test expects the source to stay
    // and no box to appear.
    QDir(Tdbs::webclient_downloads()).removeRecursively();
    msgbox::Recording boxes;
    dm->move_the_file_webclient(other);
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(boxes.records().isEmpty());
    // On the desktop nothing moves.
    QDir().mkpath(Tdbs::webclient_downloads());
    // Outside the web client nothing moves, even though the downloads folder exists again.
    dm->app_running_id = "desktop";
    dm->move_the_file_webclient(other);
    EXPECT_TRUE(QFile::exists(other));
}

TEST(MoveFile, ReplacesTheTargetOnOneFileSystemAndAcrossTwo)
{
    QTemporaryDir here;
    write(here.path() + "/a.txt", "new");
    write(here.path() + "/b.txt", "old");
    // On one file system the source replaces an existing target, leaving only the target.
    EXPECT_TRUE(Tdbs::move_file_replacing(here.path() + "/a.txt", here.path() + "/b.txt"));
    EXPECT_EQ("new", contents(here.path() + "/b.txt"));
    EXPECT_FALSE(QFile::exists(here.path() + "/a.txt"));
    // No folder for the target: false, the source stays.
    EXPECT_FALSE(Tdbs::move_file_replacing(here.path() + "/b.txt", here.path() + "/none/b.txt"));
    EXPECT_EQ("new", contents(here.path() + "/b.txt"));

    // /dev/shm is a file system of its own: the data is copied beside the target and renamed over it.
    QTemporaryDir shm("/dev/shm/kn_move_XXXXXX");
    if (!shm.isValid())
        GTEST_SKIP() << "no /dev/shm";
    // 3 << 20 bytes is 3 MiB of 'z'. The data is written in /dev/shm so the move has to cross file
    // systems.
    const QByteArray big(3 << 20, 'z');
    write(shm.path() + "/big.bin", big);
    QFile::setPermissions(shm.path() + "/big.bin", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(Tdbs::move_file_replacing(shm.path() + "/big.bin", here.path() + "/b.txt"));
    EXPECT_EQ(big, contents(here.path() + "/b.txt"));
    EXPECT_FALSE(QFile::exists(shm.path() + "/big.bin"));
    // The mask keeps owner read/write and group/other read. Only owner read/write may remain, so
    // the source's permissions carry over to the target.
    EXPECT_EQ(QFileDevice::ReadOwner | QFileDevice::WriteOwner,
              QFile::permissions(here.path() + "/b.txt") & (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Hidden files are listed too, so a temporary copy left beside the target would show up here.
    EXPECT_EQ(QStringList{"b.txt"}, QDir(here.path()).entryList(QDir::Files | QDir::Hidden));   // no copy left over
    // A source that cannot be read: false, the target as it was.
    EXPECT_FALSE(Tdbs::move_file_replacing(shm.path() + "/none.bin", here.path() + "/b.txt"));
    EXPECT_EQ(big, contents(here.path() + "/b.txt"));
}

TEST(HttpClient, ACertificateTheNormalValidationRefusesIsNeverAccepted)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QTemporaryDir d;
    QProcess openssl;
    // openssl makes a self-signed key and certificate for CN localhost, so ordinary chain
    // validation must refuse it.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                              "-keyout", d.path() + "/key.pem", "-out", d.path() + "/cert.pem"});
    // The test is skipped rather than failed when openssl is absent or does not finish within 60
    // seconds.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl cannot make a certificate";
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    QFile key(d.path() + "/key.pem"), cert(d.path() + "/cert.pem");
    ASSERT_TRUE(key.open(QIODevice::ReadOnly) && cert.open(QIODevice::ReadOnly));
    conf.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    conf.setLocalCertificate(QSslCertificate(cert.readAll()));
    QSslServer server;
    server.setSslConfiguration(conf);
    // Port 0 lets the system choose a free local port; serverPort() reads it back for the URL.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Each accepted connection answers its first data with a fixed 200 reply whose body is "ok",
    // then closes. A client that accepted the certificate would therefore read "ok".
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* s = server.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                s->disconnectFromHost();
            });
    });

    dbsp_forms::install();
    // HTTPpost must be created by the Tdbs constructor for the request below.
    Tdbs dm(nullptr, false);
    ASSERT_NE(nullptr, dm.HTTPpost);
    QNetworkReply* reply = dm.HTTPpost->get(QNetworkRequest(QUrl(QString("https://localhost:%1/").arg(server.serverPort()))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(reply->isFinished());
    // The handshake must fail, the module must record no accepted certificate, and no body may
    // arrive.
    EXPECT_EQ(QNetworkReply::SslHandshakeFailedError, reply->error());
    EXPECT_FALSE(dm.last_certificate_accepted);
    EXPECT_TRUE(reply->readAll().isEmpty());
    reply->deleteLater();
}

}  // namespace
