#pragma once
// The about form `Tabout` (object "about"): the maker's logo, the program's version from its version block,
// and a link to the maker's web page.
#include <QDialog>
#include <QString>

class QAction;
class QLabel;
class THRVersionInfo;

class Tabout : public QDialog {
    Q_OBJECT
public:
    explicit Tabout(QWidget* parent = nullptr);
    ~Tabout() override;

    QLabel* Image2 = nullptr;        // the maker's logo, 448 x 94
    QLabel* Label3 = nullptr;        // the version
    QLabel* HyperLink1 = nullptr;    // the link to the maker's web page
    THRVersionInfo* HRVersionInfo1 = nullptr;
    QAction* exit_action = nullptr;  // "Exit", Esc

    void FormActivate();
    void exit_actionExecute();
    void HyperLink1Click();
    void Image2Click();

    // The maker's web page: [kanitro] `web_page` of the program folder's "settings.ini" (through the data
    // module's settings store), default `default_web_page`.
    static QString web_page();
    static const QString default_web_page;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString link_text() const;
};

// The one about form while it lives.
extern Tabout* about;
