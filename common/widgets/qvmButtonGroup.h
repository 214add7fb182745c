#pragma once
// The colour setters of the button-group control: each stores one colour and repaints the control when the
// colour changed. Colours are 32-bit values, red in the lowest byte (a top byte of $FF names a system colour).
#include <QWidget>

class TqvmButtonGroup : public QWidget {
    Q_OBJECT
public:
    explicit TqvmButtonGroup(QWidget* parent = nullptr) : QWidget(parent) {}

    quint32 ColorNormal() const { return FColorNormal; }
    quint32 ColorHot() const { return FColorHot; }
    quint32 ColorDown() const { return FColorDown; }
    quint32 ColorSelected() const { return FColorSelected; }
    void SetColorNormal(quint32 value);
    void SetColorHot(quint32 value);
    void SetColorDown(quint32 value);
    void SetColorSelected(quint32 value);

    // How many repaints the setters asked for (a changed colour asks for one).
    int repaintRequests() const { return repaints_; }

private:
    void setColor(quint32& field, quint32 value);

    quint32 FColorNormal = 0xFF00000F;   // button face
    quint32 FColorHot = 0xFF000014;      // 3-D light
    quint32 FColorDown = 0xFF000010;     // button shadow
    quint32 FColorSelected = 0xFF00000D; // highlight
    int repaints_ = 0;
};
