#pragma once
// Small helpers shared by every test binary.
#include <QString>
#include <QStringList>
#include <QByteArray>
#include <ostream>

// Texts in test failures as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kntest {
// The source tree (schemas, fixtures) and the build tree (programs).
QString sourceDir();
QString buildDir();
// Whole-file helpers for byte-exact checks.
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// Runs a program (argument vector) and returns its standard output; fails the test when it does not end
// within a minute, or when it fails and no exit_code is asked for.
QByteArray run(const QString& program, const QStringList& args, int* exit_code = nullptr);
// The text of a PDF file through poppler's pdftotext (layout kept).
QString pdf_text(const QString& pdf);
// Values of pdfinfo ("Pages", "Creator", "PDF version", "Page size").
QString pdf_info(const QString& pdf, const QString& key);
// Runs /usr/bin/python3 with the script and arguments; its standard output.
QString python(const QString& script, const QStringList& args = {});
// Barcodes that zbarimg finds in a picture ("CODE-128:...", one a line).
QString zbar(const QString& picture);
}
