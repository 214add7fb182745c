#pragma once
// Drawing and printing of the desk's tickets: the station's sheet (a rich-text control), drawn onto a canvas,
// the barcode of the document code, the bitmap print of a drawn ticket, and the printer lookup.
#include "core/ticket.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;
class QTextEdit;
class QWidget;

// A station's hidden sheet: white, black ticket font, no word wrap, 1000 pixels wide.
QTextEdit* make_sheet(QWidget* owner, int station, const QFont& font);
// Puts a composed ticket into a sheet, its first big_lines lines at twice the font's size.
void write_sheet(QTextEdit* control, const desk::sheet& sh, const QFont& font);
// Draws the whole text of a rich-text control onto a canvas, from its top-left corner, in one pass; returns the
// height in pixels that the laid-out text takes.
int render_rich_text(QTextEdit* control, QPainter& canvas, int pixels_per_inch);
// The Code 128 barcode of a document code in `box` (from its left edge, bars one pixel per module when they
// fit, the code's text below them).
void draw_document_code(QPainter& canvas, const QRect& box, const QString& code);
// The position of the installed printer of that name (ignoring case) in the system's list; -1 when none.
int printer_index(const QString& name);
// Prints a bitmap as one job on the current printer, its top-left corner at (x, y).
void print_bitmap(const QImage& bitmap, int x, int y, const QString& title = {});
// The maker's web address printed near the ticket's end.
QString maker_web_address();
