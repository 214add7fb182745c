#pragma once
// The small dialogs of the preview and the designer (choosing a file, a question, a warning) with the captions
// of the report's texts (print_<code>.frc), Qt's own buttons and file-dialog labels included.
#include <QString>
#include <QStringList>

class QDialogButtonBox;
class QWidget;

namespace report {

// A file to write: the chosen name (empty when cancelled); `chosen` gets the chosen one of `filters`.
QString askSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QStringList& filters,
                    QString* chosen, bool confirmOverwrite);
// A file to read; empty when cancelled.
QString askOpenFile(QWidget* parent, const QString& caption, const QStringList& filters);
// Yes (true) or No.
bool askYesNo(QWidget* parent, const QString& title, const QString& text);
// A warning with one button (logged; shown only on a real display).
void warnBox(QWidget* parent, const QString& text);
// The OK, Cancel, Yes, No and Close buttons of a box in the report's texts.
void translateButtons(QDialogButtonBox* box);

}  // namespace report
