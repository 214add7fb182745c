#pragma once
// The designer: a window in which a shop changes a template. It shows the tree of pages, bands and objects,
// the properties of the one chosen (text, position, size, font, alignment, format...), a drawing of the page
// with its objects, and can add and remove objects, show the result in the preview and save the template to
// the report's file.
#include "platform/report/report.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QFormLayout;
class QStackedWidget;

namespace report {

// The designer's settings (the data module's `frxDesigner1`): what a new page and a new object start with.
class Designer : public QObject {
    Q_OBJECT
public:
    explicit Designer(QObject* parent = nullptr) : QObject(parent) {}
    FontSpec defaultFont;                  // Arial 10 pt
    double defaultMargin = 10;             // mm, every side
    double paperWidth = 210, paperHeight = 297;   // A4
    bool landscape = false;
    QString templateExtension = QStringLiteral("fr3");
    bool closeQuery = false;               // closing never asks to save
};

class DesignCanvas;

class DesignerWindow : public QDialog {
    Q_OBJECT
public:
    explicit DesignerWindow(Report& report, QWidget* parent = nullptr);
    ~DesignerWindow() override;

    // What the tree has chosen: indexes into the template (-1: none).
    struct Selection {
        int page = -1, band = -1, object = -1;
    };
    Selection selection() const { return sel_; }
    void select(Selection s);
    // Finds an object by name and selects it; false when there is none.
    bool selectObject(const QString& name);

    // Actions of the buttons, callable from code.
    void addObject(ObjectKind kind);
    void removeSelected();
    bool save();           // to the report's file; a message on failure
    void showResult();     // the preview of the result, modal

    // The property editors (tests fill them as a user would).
    QLineEdit* nameEdit() const { return name_; }
    QPlainTextEdit* textEdit() const { return text_; }
    QDoubleSpinBox* leftEdit() const { return left_; }
    QDoubleSpinBox* topEdit() const { return top_; }
    QDoubleSpinBox* widthEdit() const { return width_; }
    QDoubleSpinBox* heightEdit() const { return height_; }
    QLineEdit* formatEdit() const { return format_; }
    QComboBox* halignEdit() const { return halign_; }
    QTreeWidget* tree() const { return tree_; }
    DesignCanvas* canvas() const { return canvas_; }
    bool modified() const { return modified_; }

private:
    void rebuildTree();
    void showProperties();
    void apply();          // the editors' values into the chosen object, band or page
    Object* currentObject();
    Band* currentBand();
    Page* currentPage();
    void ensurePage();

    Report& report_;
    Selection sel_;
    bool loading_ = false;
    bool modified_ = false;
    QTreeWidget* tree_ = nullptr;
    DesignCanvas* canvas_ = nullptr;
    QStackedWidget* props_ = nullptr;
    QLabel* kind_ = nullptr;
    // object
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QDoubleSpinBox *left_ = nullptr, *top_ = nullptr, *width_ = nullptr, *height_ = nullptr;
    QComboBox* fontName_ = nullptr;
    QDoubleSpinBox* fontSize_ = nullptr;
    QCheckBox *bold_ = nullptr, *italic_ = nullptr, *underline_ = nullptr, *wrap_ = nullptr, *showText_ = nullptr;
    QComboBox *halign_ = nullptr, *valign_ = nullptr, *stretch_ = nullptr, *symbology_ = nullptr;
    QLineEdit *format_ = nullptr, *visibleIf_ = nullptr, *dataSet_ = nullptr, *dataField_ = nullptr, *file_ = nullptr;
    QLineEdit* frame_ = nullptr;
    // band
    QLineEdit* bandName_ = nullptr;
    QDoubleSpinBox* bandHeight_ = nullptr;
    QLineEdit* bandDataset_ = nullptr;
    // page
    QDoubleSpinBox *pageWidth_ = nullptr, *pageHeight_ = nullptr, *marginL_ = nullptr, *marginT_ = nullptr,
                   *marginR_ = nullptr, *marginB_ = nullptr;
    QCheckBox *landscape_ = nullptr, *endless_ = nullptr;
    QLineEdit* printer_ = nullptr;
    QSpinBox* copies_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace report
