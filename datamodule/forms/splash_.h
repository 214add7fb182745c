#pragma once
// The start-up splash form: a small borderless window that the data module's start-up writes its progress into
// (the picture `splash_image` and the upper text `Label3`). The programs' start-up creates it first and frees it
// just before the message loop.
#include <QWidget>

class QFrame;
class QLabel;

class Tsplash : public QWidget {
    Q_OBJECT
public:
    explicit Tsplash(QWidget* parent = nullptr);
    ~Tsplash() override;

    QFrame* Panel1 = nullptr;
    QLabel* splash_image = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label2 = nullptr;

    // OnCreate: the picture paints its whole area, and "images/splash_4.png" of the current folder is loaded.
    void FormCreate();
    // Loads a picture file into `splash_image` and repaints the form at once. A missing or unreadable file
    // leaves the picture as it was (false).
    bool load_picture(const QString& file);
    // Shows the form and paints it before returning.
    void show_and_paint();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The one splash form while it lives (set by its creation, cleared when it is freed).
extern Tsplash* splash;
