#pragma once
// A temporary program folder for the report tests: the shipped templates copied into forms/templates/ (from the
// source tree), a personal folder, print jobs going to PDF files in prints/, a data module without a database
// pointed at it, and the process's formats set to a Greek shop's.
#include "datamodule/dbsp.h"
#include "tests/support/test_support.h"
#include "platform/report/report.h"
#include "platform/ui/msgbox.h"
#include "tests/support/datamodule/module_folder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace rtest {

// The independent readers of the shared test support.
using kntest::pdf_info;
using kntest::pdf_text;
using kntest::python;
using kntest::run;
using kntest::zbar;

// The ticket tables filled for one document whose lines go to stations 3 and 5, no filter set; the
// document row stays appended (not posted), as the desk leaves it.
extern const QString ticket_code;
void fill_ticket(Tdbs& dm);

// Calls `f` with the first modal window of class T that opens within a generous deadline, then closes it
// (a test that opens a modal window calls this first). A window that does not come fails the test.
template <class T>
void on_modal(std::function<void(T&)> f)
{
    auto* timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(60000);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, f] {
        T* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            f(*w);
            w->reject();
            return;
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the window did not open";
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->reject();
        }
    });
    timer->start(20);
}

class ReportTest : public ::testing::Test {
public:
    // A one-line template: a page of `body` (bands), the given print options and page attributes.
    static QByteArray tmpl(const QString& body, const QString& printOptions = {}, const QString& page = {});

protected:
    void SetUp() override;
    void TearDown() override;

    // A file of the program folder (relative name).
    void put(const QString& relative, const QByteArray& bytes);
    QByteArray get(const QString& relative) const;
    // The PDF print jobs written so far, oldest first.
    QStringList jobs() const;
    QTemporaryDir dir;
    QString cur, tempcur, prints;
    std::unique_ptr<msgbox::Recording> boxes;
    std::unique_ptr<Tdbs> dm;

private:
    std::optional<dmtest::module_folder> folder_;
    QByteArray pdf_env_;
};

}  // namespace rtest
