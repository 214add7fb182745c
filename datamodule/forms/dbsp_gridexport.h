#pragma once
// The error of a grid export that could not be written (file system or spreadsheet library).
#include <QString>
#include <stdexcept>

class GridExportError : public std::runtime_error {
public:
    GridExportError(const QString& file, const QString& reason)
        : std::runtime_error((file + QStringLiteral(": ") + reason).toStdString()), file_(file), reason_(reason) {}
    QString file() const { return file_; }
    QString reason() const { return reason_; }

private:
    QString file_, reason_;
};
