#include "desk/desk_print.h"

#include "platform/print/printing.h"
#include "platform/report/report_render.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

QTextEdit* make_sheet(QWidget* owner, int station, const QFont& font)
{
    auto* sheet = new QTextEdit(owner);
    sheet->setObjectName(QStringLiteral("fylloektypvshs_%1").arg(station));
    sheet->setFont(font);
    sheet->document()->setDefaultFont(font);
    sheet->document()->setDocumentMargin(0);
    QPalette p = sheet->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    sheet->setPalette(p);
    sheet->setLineWrapMode(QTextEdit::NoWrap);
    sheet->setAcceptRichText(false);
    sheet->setFixedWidth(1000);
    sheet->hide();
    return sheet;
}

void write_sheet(QTextEdit* control, const desk::sheet& sh, const QFont& font)
{
    QTextDocument* doc = control->document();
    doc->setDefaultFont(font);
    doc->setPlainText(sh.lines.join(QLatin1Char('\n')));
    if (sh.big_lines <= 0)
        return;
    // To the end of the last big line, short of its line break: the break belongs to the next line, which would
    // be drawn big as well, one line more than the barcode's place counts.
    QTextCursor c(doc);
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, sh.big_lines - 1);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat big;
    big.setFontPointSize(font.pointSizeF() * 2);
    c.mergeCharFormat(big);
    // The empty lines of the block are as tall as the big ones.
    for (QTextBlock b = doc->begin(); b.isValid() && b.blockNumber() < sh.big_lines; b = b.next()) {
        QTextCursor bc(b);
        bc.mergeBlockCharFormat(big);
    }
}

int render_rich_text(QTextEdit* control, QPainter& canvas, int)
{
    // The sheet's text, laid out without wrapping, drawn transparently onto whatever the canvas holds.
    std::unique_ptr<QTextDocument> doc(control->document()->clone());
    doc->setDocumentMargin(0);
    doc->setTextWidth(-1);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    const QRect clip = canvas.device() ? QRect(0, 0, canvas.device()->width(), canvas.device()->height()) : QRect();
    ctx.clip = clip;
    canvas.save();
    canvas.setBackgroundMode(Qt::TransparentMode);
    doc->documentLayout()->draw(&canvas, ctx);
    canvas.restore();
    return int(std::ceil(doc->documentLayout()->documentSize().height()));
}

QList<int> line_ends(QTextEdit* control)
{
    std::unique_ptr<QTextDocument> doc(control->document()->clone());
    doc->setDocumentMargin(0);
    doc->setTextWidth(-1);
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    QList<int> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        out << int(std::ceil(layout->blockBoundingRect(b).bottom()));
    return out;
}

void draw_document_code(QPainter& canvas, const QRect& box, const QString& code)
{
    QString error;
    // Code 128 with the subsets chosen by libzint: Debian's 2.11 cannot force subset A (its "\^A" escape came
    // with 2.12), and every subset reads back as the same text.
    const std::shared_ptr<const report::BarcodeShape> shape = report::encodeBarcode(QStringLiteral("Code128"), code, &error);
    if (!shape || shape->width <= 0)
        return;
    // Whole pixels per module, one at least (the component's module width), more when that still fits the box.
    double module_units = shape->width;
    for (const QRectF& bar : shape->bars)
        module_units = std::min(module_units, bar.width());
    const double modules = shape->width / module_units;
    const double module = std::max(1.0, std::floor(box.width() / modules)) / module_units;
    const QFontMetrics fm(canvas.font());
    const double text_height = fm.height();
    const double bars_height = std::max(10.0, box.height() - text_height);
    const double sy = bars_height / std::max(1.0, shape->height);
    canvas.save();
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(Qt::black);
    for (const QRectF& bar : shape->bars)
        canvas.drawRect(QRectF(box.left() + bar.x() * module, box.top() + bar.y() * sy, bar.width() * module,
                               bar.height() * sy));
    canvas.setPen(Qt::black);
    const double width = shape->width * module;
    canvas.drawText(QRectF(box.left(), box.top() + bars_height, width, text_height), Qt::AlignHCenter | Qt::AlignTop, code);
    canvas.restore();
}

int printer_index(const QString& name) { return printing::printer_index(name); }

void print_bitmap(const QImage& bitmap, int x, int y, const QString& title)
{
    printing::print_image(bitmap, x, y, title);
}

void print_ticket(const QImage& picture, int height, const QList<int>& breaks, const QString& title)
{
    printing::print_image_pages(picture, height, breaks, title);
}

QString maker_web_address() { return QStringLiteral("www.example.com"); }
