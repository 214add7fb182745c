#pragma once
// Shared fixture of the intake tests: a temporary program folder with "logs/", the intake with callbacks that
// record what it staged, showed and logged, the process formats of a Greek desktop, and printout texts.
#include "connector/core/intake.h"
#include "common/qvmclock.h"
#include "common/formats/qvmformats.h"

#include <gtest/gtest.h>
#include <QList>
#include <QSet>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include "tests/support/test_support.h"

namespace kntest_intake {

// The two layouts, in UTF-8 text. The efood one holds order 4711 with two items; the deliveras one order
// 5550001 with one item (it also names "deliveras", so the efood parser runs on it first).
QString efood_text();
QString deliveras_text();
// A printout cut in the middle of its first item.
QString cut_efood_text();

QByteArray utf8(const QString& text);   // no byte-order mark
QByteArray utf8_bom(const QString& text);
QByteArray utf16le_bom(const QString& text);

class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString folder() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const;
    bool exists(const QString& name) const;

    // Ticks the file watch until it stops waiting (at most `ticks` times, the clock 200 ms on between two);
    // the last step.
    intake::file_step take(int ticks = 5);
    // The same for a printout that reads unfinished: it waits until it has stayed the same for the wait.
    intake::file_step take_unfinished();
    // Files of the spool folder.
    QStringList spool() const;
    intake::pdf_step convert(int ticks = 5);

    // Sends print jobs to PDF files in the folder "jobs/" of the program folder.
    void print_to_pdf();
    QStringList pdf_jobs() const;

    // Log lines that contain the text.
    int logged(const QString& part) const;
    QString log_text() const;

    QTemporaryDir dir_;
    intake::intake_settings settings_;
    QList<std::pair<printout::printout_kind, printout::staged_order>> staged_;
    QStringList log_;
    QStringList shown_;
    int refreshed_ = 0;
    std::function<void(const printout::staged_order&)> on_stage_; // runs inside the stage callback
    std::optional<QString> stage_failure_;   // set: the staging fails with this text
    QSet<QString> marks_;                     // marks of the printouts staged
    int forgotten_ = 0;
    QStringList alerts_;
    QList<intake::rejected_printout> rejected_;   // what the intake told of printouts that gave no order
    std::unique_ptr<intake::printout_intake> intake_;

    // The process's clock, standing still unless a test or take() moves it.
    std::optional<qvmclock::manual> clock_;

private:
    std::optional<formats_scope> formats_;
    QByteArray saved_pdf_env_;
    bool had_pdf_env_ = false;
};

} // namespace kntest_intake
