/*
 * Wraps Qt file dialogs, question and warning boxes, and standard dialog buttons so that the
 * labels they set come from Report::text, with English as the fallback. askSaveFile and
 * askOpenFile each run a modal QFileDialog relabelled through translate and return the first
 * selected path, or an empty string when cancelled. warnBox always logs the message but shows a
 * box only on a windowing platform.
 */
#include "platform/report/dialogs.h"
#include "platform/report/report.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

Q_DECLARE_LOGGING_CATEGORY(lcReport)

namespace report {
namespace {

// The save flag decides whether the accept button reads Save or Open.
void translate(QFileDialog& d, bool save)
{
    d.setLabelText(QFileDialog::LookIn, Report::text(QStringLiteral("fd_lookin"), QStringLiteral("Look in:")));
    d.setLabelText(QFileDialog::FileName, Report::text(QStringLiteral("fd_filename"), QStringLiteral("File name:")));
    d.setLabelText(QFileDialog::FileType, Report::text(QStringLiteral("fd_filetype"), QStringLiteral("Files of type:")));
    d.setLabelText(QFileDialog::Accept, save ? Report::text(QStringLiteral("save"), QStringLiteral("Save"))
                                             : Report::text(QStringLiteral("open"), QStringLiteral("Open")));
    d.setLabelText(QFileDialog::Reject, Report::text(QStringLiteral("cancel"), QStringLiteral("Cancel")));
}

// The offscreen and minimal platforms have no visible screen, so warnBox skips its modal box there
// instead of entering a loop nobody can close.
bool realDisplay()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen") && QGuiApplication::platformName() != QLatin1String("minimal");
}

}  // namespace

QString askSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QStringList& filters,
                    QString* chosen, bool confirmOverwrite)
{
    QFileDialog d(parent, caption, suggested);
    d.setObjectName(QStringLiteral("save_file"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setNameFilters(filters);
    // The option is inverted, so confirmOverwrite true makes the dialog ask before replacing an
    // existing file.
    d.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    translate(d, true);
    // Cancel and an empty selection both give an empty string, which callers can test with
    // isEmpty.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    // chosen is optional and receives the filter text the user picked, letting a caller tell which
    // format was meant.
    if (chosen)
        *chosen = d.selectedNameFilter();
    return d.selectedFiles().front();
}

QString askOpenFile(QWidget* parent, const QString& caption, const QStringList& filters)
{
    QFileDialog d(parent, caption);
    d.setObjectName(QStringLiteral("open_file"));
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    d.setNameFilters(filters);
    translate(d, false);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().front();
}

bool askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // No is the default so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(Report::text(QStringLiteral("yes"), QStringLiteral("Yes")));
    box.button(QMessageBox::No)->setText(Report::text(QStringLiteral("no"), QStringLiteral("No")));
    return box.exec() == QMessageBox::Yes;
}

void warnBox(QWidget* parent, const QString& text)
{
    // The warning is logged even without a display, so headless runs still record it.
    qCWarning(lcReport) << text;
    if (!realDisplay())
        return;
    QMessageBox box(QMessageBox::Warning, parent ? parent->windowTitle() : QString(), text, QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setText(Report::text(QStringLiteral("ok"), QStringLiteral("OK")));
    box.exec();
}

void translateButtons(QDialogButtonBox* box)
{
    const struct {
        QDialogButtonBox::StandardButton b;
        const char* key;
        const char* english;
    } texts[] = {{QDialogButtonBox::Ok, "ok", "OK"}, {QDialogButtonBox::Cancel, "cancel", "Cancel"}, {QDialogButtonBox::Yes, "yes", "Yes"},
                 {QDialogButtonBox::No, "no", "No"}, {QDialogButtonBox::Close, "close", "Close"}};
    // Buttons the box does not contain come back null and are skipped.
    for (const auto& t : texts)
        if (QPushButton* b = box->button(t.b))
            b->setText(Report::text(QLatin1String(t.key), QLatin1String(t.english)));
}

}  // namespace report
