// The splash form on the offscreen platform: its layout, its pictures and what it looks like.
#include "datamodule/forms/splash_.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QFrame>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs each test in a fresh start folder, as a program started from there.
class Splash : public ::testing::Test {
protected:
    // The tests build their image paths from the start folder, so the current folder is switched
    // first, and the old one is kept for TearDown to put back.
    void SetUp() override
    {
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(start.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    // The parent folders are created first because QFile::copy neither creates folders nor
    // overwrites an existing file. A failed ASSERT here only leaves this helper, not the test.
    void copy_picture(const QString& name, const QString& to)
    {
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QFile::copy(kntest::sourceDir() + "/images/" + name, to));
    }
    // Both sides are converted to RGB32, so the pixmap and the file are compared by their pixels,
    // whatever format each was stored in.
    static bool same_picture(const QLabel* label, const QString& file)
    {
        return label->pixmap().toImage().convertToFormat(QImage::Format_RGB32)
               == QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    // The folder is deleted when the fixture is destroyed, which happens after TearDown has moved
    // the current folder back out of it.
    QTemporaryDir start;
    QString previous;
};

}  // namespace

TEST_F(Splash, IsLaidOutAsDesigned)
{
    Tsplash form;
    // Building the form sets the global splash to point at it.
    EXPECT_EQ(splash, &form);
    EXPECT_EQ(form.size(), QSize(400, 300));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(form.Panel1->geometry(), form.rect());
    // The picture fills the panel's inner area, and the two labels sit on top of it near the
    // bottom.
    EXPECT_EQ(form.splash_image->geometry(), form.Panel1->contentsRect());
    EXPECT_EQ(form.Label3->geometry(), QRect(4, 236, 393, 18));
    EXPECT_EQ(form.Label2->geometry(), QRect(4, 252, 393, 18));
    EXPECT_EQ(form.Label3->text(), QStringLiteral("Παρακαλώ περιμένετε"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("Αναμονή για άνοιγμα βάσης δεδομένων"));
    EXPECT_TRUE(form.Label3->alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(form.Label3->autoFillBackground());
    EXPECT_TRUE(form.splash_image->autoFillBackground());
}

// Deleting the form resets the global to null, so nothing is left pointing at a freed form.
TEST_F(Splash, TheGlobalIsClearedWhenTheFormIsFreed)
{
    auto* form = new Tsplash;
    EXPECT_EQ(splash, form);
    delete form;
    EXPECT_EQ(splash, nullptr);
}

// A fresh start folder has no images/splash_4.png, so the picture stays empty and the white window
// palette shows through at (200,100).
TEST_F(Splash, WithoutPictureFourThePanelIsWhite)
{
    Tsplash form;
    EXPECT_TRUE(form.splash_image->pixmap().isNull());
    form.show_and_paint();
    const QImage shot = form.grab().toImage();
    EXPECT_EQ(shot.pixelColor(200, 100), QColor(Qt::white));
}

TEST_F(Splash, ShowsPictureFourOfTheStartFolderThenThePicturesItIsGiven)
{
    // At construction the form reads images/splash_4.png relative to the current folder. The other
    // pictures are placed under program/images.
    copy_picture("splash_4.png", start.filePath("images/splash_4.png"));
    const QString program = start.filePath("program");
    copy_picture("splash_1.png", program + "/images/splash_1.png");
    Tsplash form;
    EXPECT_TRUE(same_picture(form.splash_image, start.filePath("images/splash_4.png")));

    // load_picture returns false both for a missing file and for one that does not decode, and the
    // picture already shown is kept.
    EXPECT_FALSE(form.load_picture(program + "/images/splash_2.png"));  // missing: stays as it was
    EXPECT_TRUE(same_picture(form.splash_image, start.filePath("images/splash_4.png")));
    kntest::writeFile(program + "/images/splash_3.png", "not a picture");
    EXPECT_FALSE(form.load_picture(program + "/images/splash_3.png"));
    EXPECT_TRUE(same_picture(form.splash_image, start.filePath("images/splash_4.png")));

    EXPECT_TRUE(form.load_picture(program + "/images/splash_1.png"));
    EXPECT_TRUE(same_picture(form.splash_image, program + "/images/splash_1.png"));
}

TEST_F(Splash, ScreenshotShowsThePictureWithBothTextsOverIt)
{
    copy_picture("splash_4.png", start.filePath("images/splash_4.png"));
    Tsplash form;
    ASSERT_TRUE(form.load_picture(kntest::sourceDir() + "/images/splash_2.png"));
    form.Label3->setText(QStringLiteral("localhost/3050:/data/erp.fdb"));
    form.show_and_paint();
    const QImage shot = form.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(400, 300));
    // Keep screenshots out of the source tree: a temporary folder, or KN_SCREENSHOT_DIR when asked.
    const QString dir = qEnvironmentVariable("KN_SCREENSHOT_DIR", start.path());
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("splash.png"))));

    EXPECT_LT(shot.pixelColor(200, 30).lightness(), 80);    // the dark banner of the picture
    EXPECT_EQ(shot.pixelColor(200, 285), QColor(Qt::white));  // below the texts
    // Counts pixels darker than lightness 128 over x 4..396, the labels' horizontal span (4 +
    // 393). The rows are the top of each label: 236..251 for Label3, 252..269 for Label2.
    const auto inked = [&](int top, int bottom) {
        int dark = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 4; x < 397; ++x)
                dark += shot.pixelColor(x, y).lightness() < 128;
        return dark;
    };
    // More than 20 dark pixels is taken as text drawn, as opposed to the plain white background.
    EXPECT_GT(inked(236, 252), 20);  // Label3 drawn
    EXPECT_GT(inked(252, 270), 20);  // Label2 drawn
}
