#pragma once
// Controls of the forms with what Qt's controls lack and the forms use: a label's `Tag`
// and click event, a shape's brush and pen, the open and save dialogs with their filter, file name, initial
// folder, options and places bar.
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QString>

class QMouseEvent;
class QPaintEvent;

// A label with the free integer `Tag` (the styling reads -1 and 1) and a click event. A plain QLabel may carry
// a Tag too, as the dynamic property "Tag".
class TLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    qint64 Tag = 0;
    // True when something listens to `clicked` (the label has a click handler).
    bool hasClickHandler() const;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The Tag of a label: TLabel::Tag, else the property "Tag", else 0.
qint64 label_tag(const QLabel* label);

// A shape: a rectangle filled with the brush colour and outlined with the pen colour.
class TShape : public QFrame {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);
    QColor brushColor() const { return brush_; }
    QColor penColor() const { return pen_; }
    void setBrushColor(const QColor& c);
    void setPenColor(const QColor& c);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_ = Qt::white, pen_ = Qt::black;
};

// The open dialog. The filter is a "description|pattern|description|pattern..." text.
class TOpenDialog : public QFileDialog {
    Q_OBJECT
public:
    enum Option : quint32 {
        ofHideReadOnly = 1u << 0,     // no read-only choice
        ofEnableSizing = 1u << 1,     // the dialog can be resized
        ofNoChangeDir = 1u << 2,      // the process's current folder stays
        ofNoNetworkButton = 1u << 3,  // no network places
        ofDontAddToRecent = 1u << 4,  // the chosen file is not added to the desktop's recent files
        ofOverwritePrompt = 1u << 5,  // a save dialog asks before replacing a file
    };
    explicit TOpenDialog(QWidget* parent = nullptr);

    QString Filter;
    QString FileName;
    QString InitialDir;
    quint32 Options = ofHideReadOnly | ofEnableSizing;
    bool PlacesBar = true;            // the column of places at the dialog's left

    // Shows the dialog; true when a file was chosen (then in FileName).
    bool Execute();
    // Puts the settings above into the dialog (Execute does it first).
    void applySettings();
    // The pairs of the filter, in order.
    struct FilterPair { QString description, pattern; };
    static QList<FilterPair> filterPairs(const QString& filter);
};

class TSaveDialog : public TOpenDialog {
    Q_OBJECT
public:
    explicit TSaveDialog(QWidget* parent = nullptr);
};
