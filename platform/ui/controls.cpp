/*
 * Extends Qt widgets for the forms: a label that reports left clicks and whether anything listens
 * for them, a shape that paints a filled and outlined rectangle, and Qt's file dialog set up from
 * public fields. The dialog fields (filter text, file name, initial folder, option bits, places
 * bar) are pushed into the dialog by applySettings, which Execute calls just before showing it.
 * Execute then copies the chosen path back into FileName.
 */
#include "platform/ui/controls.h"

#include <QDir>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

bool TLabel::hasClickHandler() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TLabel::clicked));
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A click counts only when the button is released over the label, so pressing on it and
    // dragging off gives no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

qint64 label_tag(const QLabel* label)
{
    if (!label)
        return 0;
    if (const auto* t = qobject_cast<const TLabel*>(label))
        return t->Tag;
    const QVariant v = label->property("Tag");
    return v.isValid() ? v.toLongLong() : 0;
}

TShape::TShape(QWidget* parent) : QFrame(parent) {}

void TShape::setBrushColor(const QColor& c)
{
    brush_ = c;
    update();
}

void TShape::setPenColor(const QColor& c)
{
    pen_ = c;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(pen_);
    p.setBrush(brush_);
    // The rectangle is shrunk by one pixel on the right and bottom so the pen's outline stays
    // inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TOpenDialog::TOpenDialog(QWidget* parent) : QFileDialog(parent)
{
    // Our own dialog, so that the places column can be shown or hidden.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
}

TSaveDialog::TSaveDialog(QWidget* parent) : TOpenDialog(parent)
{
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptSave);
    // Save dialogs ask before replacing a file by default; applySettings turns this bit into Qt's
    // DontConfirmOverwrite option.
    Options |= ofOverwritePrompt;
}

QList<TOpenDialog::FilterPair> TOpenDialog::filterPairs(const QString& filter)
{
    QList<FilterPair> out;
    if (filter.isEmpty())
        return out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Items are read two at a time; an odd trailing description gets an empty pattern, e.g.
    // "Text|*.txt|All" gives (Text, *.txt) and (All, "").
    for (qsizetype i = 0; i < parts.size(); i += 2)
        out.append({parts[i], i + 1 < parts.size() ? parts[i + 1] : QString()});
    return out;
}

void TOpenDialog::applySettings()
{
    QStringList filters;
    // Patterns separated by ";" become space-separated inside parentheses, as Qt's name filters
    // expect: ("Images", "*.png;*.jpg") becomes "Images (*.png *.jpg)".
    for (const FilterPair& p : filterPairs(Filter))
        filters << p.description + QStringLiteral(" (") + QString(p.pattern).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QLatin1Char(')');
    if (!filters.isEmpty())
        setNameFilters(filters);
    setOption(QFileDialog::ReadOnly, false);
    setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
    setSizeGripEnabled(Options & ofEnableSizing);
    if (!InitialDir.isEmpty())
        setDirectory(InitialDir);
    if (!FileName.isEmpty())
        selectFile(FileName);
    // The places column is looked up by object name; when no child carries that name, PlacesBar
    // has no effect.
    if (QWidget* places = findChild<QWidget*>(QStringLiteral("sidebar")))
        places->setVisible(PlacesBar);
}

bool TOpenDialog::Execute()
{
    applySettings();
    const QString keep = QDir::currentPath();
    // A dialog accepted with no file selected counts as no choice, and FileName is then left as it
    // was.
    const bool chosen = exec() == QDialog::Accepted && !selectedFiles().isEmpty();
    // Qt's own dialog never changes the current folder; kept all the same, as the option asks.
    if (Options & ofNoChangeDir)
        QDir::setCurrent(keep);
    if (chosen)
        FileName = selectedFiles().constFirst();
    return chosen;
}
