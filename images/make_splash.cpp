// Draws the placeholder splash pictures splash_1.png ... splash_4.png (396 x 296, the inner area of the splash
// form's panel): a dark banner with "OVTA" and a progress bar, white below for the form's two texts.
// Build and run from this folder:
//   g++ -std=c++20 -fPIC make_splash.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_splash
//   QT_QPA_PLATFORM=offscreen /tmp/make_splash .
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const int w = 396, h = 296, banner = 212;
    // splash_4 is shown first (no progress yet); 1, 2 and 3 follow the data module's start-up.
    const int steps[] = {0, 1, 2, 3};
    const char* names[] = {"splash_4.png", "splash_1.png", "splash_2.png", "splash_3.png"};
    for (int i = 0; i < 4; ++i) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, banner);
        g.setColorAt(0, QColor(0x1b, 0x24, 0x3a));
        g.setColorAt(1, QColor(0x2c, 0x3e, 0x63));
        p.fillRect(0, 0, w, banner, g);
        QFont big(QStringLiteral("DejaVu Sans"));
        big.setPixelSize(72);
        big.setBold(true);
        big.setLetterSpacing(QFont::AbsoluteSpacing, 6);
        p.setFont(big);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 40, w, 90), Qt::AlignCenter, QStringLiteral("OVTA"));
        QFont small(QStringLiteral("DejaVu Sans"));
        small.setPixelSize(13);
        p.setFont(small);
        p.setPen(QColor(0xc8, 0xd2, 0xe6));
        p.drawText(QRect(0, 128, w, 24), Qt::AlignCenter, QStringLiteral("delivery orders"));
        const QRect bar(48, 176, w - 96, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x45, 0x55, 0x78));
        p.drawRoundedRect(bar, 4, 4);
        if (steps[i] > 0) {
            QRect done = bar;
            done.setWidth(bar.width() * steps[i] / 3);
            p.setBrush(QColor(0xf5, 0xa6, 0x23));
            p.drawRoundedRect(done, 4, 4);
        }
        p.end();
        if (!img.save(QDir(folder).filePath(QString::fromLatin1(names[i]))))
            return 1;
    }
    return 0;
}
