#pragma once
// The main window's hint window `hints_`: the hints of the window's controls shown in the desk's own look
// (Segoe UI 11 pixels, white on blue 49/105/198, square corners) instead of the platform's tooltip.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

class desk_hints : public QObject {
    Q_OBJECT
public:
    explicit desk_hints(QWidget* owner);
    ~desk_hints() override;

    // Shows the hints of `w` and of every control inside it.
    void watch(QWidget* w);
    // The hint window, created on first use; visible while a hint shows.
    QLabel* window();
    void show_hint(const QString& text, const QPoint& global_pos);
    void hide_hint();

    static QColor hint_color() { return QColor(49, 105, 198); }
    static QColor text_color() { return QColor(Qt::white); }
    static QFont hint_font();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* owner_;
    QLabel* window_ = nullptr;
    QTimer* hide_timer_ = nullptr;
};
