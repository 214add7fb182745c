#pragma once
// The preview window: the prepared pages at a zoom (1.0 when it opens), page navigation, print, export (one
// dialog for every format) and quick export (a menu of the formats).
#include "platform/report/report.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace report {

class ExportFilter;

// One page drawn at a zoom.
class PageView : public QWidget {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);
    void setPage(const PreparedPage* page, double zoom);
    double zoom() const { return zoom_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const PreparedPage* page_ = nullptr;
    double zoom_ = 1.0;
};

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    // With `events`, opening and closing it are the report's onPreview and onClosePreview (showPreview does so).
    explicit PreviewWindow(Report& report, QWidget* parent = nullptr, bool events = false);
    ~PreviewWindow() override;

    int pageIndex() const { return page_; }        // 0-based
    int pageCount() const;
    void setPageIndex(int index);
    double zoom() const { return zoom_; }
    void setZoom(double zoom);                     // 1.0 = the page's own size on this screen
    void fitWidth();
    void fitPage();

    // The buttons' actions.
    void printReport();
    bool exportWith(ExportFilter& filter);         // asks for the file name
    void exportAny();                              // one dialog with every format

    QToolButton* printButton() const { return print_; }
    QToolButton* exportButton() const { return export_; }
    QToolButton* quickExportButton() const { return quick_; }
    QComboBox* zoomBox() const { return zoomBox_; }
    QSpinBox* pageBox() const { return pageBox_; }
    PageView* view() const { return view_; }

    void done(int result) override;

protected:
    // The first show is the report's onPreview (with events): the frame is known by then, so a placement
    // of the outer window comes out right.
    void showEvent(QShowEvent* e) override;

private:
    std::vector<ExportFilter*> filters();
    void refresh();

    Report& report_;
    std::vector<std::unique_ptr<ExportFilter>> own_;
    int page_ = 0;
    double zoom_ = 1.0;
    bool closing_ = false;
    bool events_ = false;
    bool shown_ = false;
    QToolButton *print_ = nullptr, *export_ = nullptr, *quick_ = nullptr;
    QToolButton *first_ = nullptr, *prior_ = nullptr, *next_ = nullptr, *last_ = nullptr, *close_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* ofLabel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PageView* view_ = nullptr;
};

// Asks for the printer and the copies (the print dialog); false when the user cancels.
bool askPrintOptions(QWidget* parent, QString* printer, int* copies);

}  // namespace report
