#pragma once
// Shared helpers of the printout parser tests: the process formats of a Greek desktop, fixture files and
// field-by-field row checks.
#include "tests/support/greek_formats.h"
#include "connector/core/parsers.h"
#include "common/formats/qvmformats.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QVariant>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// Readable texts in test failures.
#include "tests/support/test_support.h"

namespace kntest_parsers {

// Column name and expected value; an invalid QVariant is an expected null.
using want_row = std::vector<std::pair<QString, QVariant>>;

struct want_line {
    want_row row;
    std::vector<want_row> addons;
};

// The payment ids the tests use: cash "1", card "2", PayPal "3".
printout::payment_ids payments();

using kntest::greek_formats;

class ParsersTest : public ::testing::Test {
protected:
    void SetUp() override { scope_.emplace(greek_formats()); }
    void TearDown() override { scope_.reset(); }

private:
    std::optional<formats_scope> scope_;
};

QString fixture_path(const QString& name);
printout::printout_file load_fixture(const QString& name);

// The row holds exactly these columns with these values (type and value).
void expect_row(const printout::staged_row& actual, const want_row& expected, const std::string& what);
void expect_lines(const QList<printout::staged_line>& actual, const std::vector<want_line>& expected,
                  const std::string& what);

// Item rows as the parsers write them: item code "0" and an empty comment first.
want_row item(const QString& name, double quantity, double price);
// The discount row: "ΕΚΠΤΩΣΗ", quantity 1, the amount with its sign.
want_row discount(double price);
want_row option(const QString& name);

} // namespace kntest_parsers
