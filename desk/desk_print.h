#pragma once
// Drawing and printing of the desk's tickets: the station's sheet (a rich-text control), drawn onto a canvas,
// the barcode of the document code, the bitmap print of a drawn ticket, and the printer lookup.
#include "desk/core/ticket.h"

#include <QFont>
#include <QImage>
#include <QList>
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
// Where each line of a rich-text control's text ends, in pixels from its top, as render_rich_text lays it out: the
// rows where a printed page may end.
QList<int> line_ends(QTextEdit* control);
// The Code 128 barcode of a document code in `box` (from its left edge, bars one pixel per module when they
// fit, the code's text below them).
void draw_document_code(QPainter& canvas, const QRect& box, const QString& code);
// The position of the installed printer of that name (ignoring case) in the system's list; -1 when none.
int printer_index(const QString& name);
// Prints a bitmap as one job on the current printer, its top-left corner at (x, y).
void print_bitmap(const QImage& bitmap, int x, int y, const QString& title = {});
// Prints a drawn ticket, the top `height` rows of its picture, as one job on the current printer: on as many
// pages as it needs, each ending at the end of a line, or on a roll one page as long as the ticket.
void print_ticket(const QImage& picture, int height, const QList<int>& breaks, const QString& title = {});
// The maker's web address printed near the ticket's end.
QString maker_web_address();
