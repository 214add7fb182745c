#pragma once
// Tools that only the desk uses: the double-press test, the fitting of grid columns, giving freed memory
// back to the system, and the scrambler of the remembered login.
#include <QList>
#include <QString>

// False when the last accepted call was at most 0.432 s ago (50 / 10,000,000 of a day); otherwise the
// call is accepted and its time remembered. Refused calls do not move the window. By the process clock.
bool slow_enough();
// Forgets the last accepted call (tests).
void reset_slow_enough();

// Gives the heap memory that the process has freed back to the system (the nearest thing on Linux to
// trimming a working set). Never fails.
void free_memory();

// The remembered login's scrambler. Each character of `text` that lies in one of two ranges is moved
// forward within its range (backward when `reverse` is 1): the printable ASCII characters "!" to "~"
// (94 of them) and the Greek and Coptic block U+0370 to U+03FF (144). The move of the character at
// position i (from 0) is the code of the key's character at i modulo the key's length, plus i, plus 1.
// Other characters (blanks among them) stay, so a scrambled text keeps its length, holds no line break
// and no blank that a settings file could lose at its ends unless the text had one. An empty key returns
// the text unchanged. Scrambling and unscrambling with the same key are exact inverses.
QString shift_crypt(const QString& text, const QString& key, unsigned char reverse);

// The column fitting of a data grid, as numbers: `widths` of every column (hidden ones included, marked
// in `hidden`), the grid's width, and what the grid takes from it. Returns the new widths; the same widths
// when nothing is to change.
struct grid_metrics {
    int grid_width = 0;
    int scroll_bar_width = 0;   // a vertical scroll bar
    bool column_lines = true;
    bool indicator = false;      // a row indicator column
    int single_border = 0;       // the frame taken by a single border, 0 without one
};
QList<int> autofit_widths(const QList<int>& widths, const QList<bool>& hidden, const grid_metrics& g);
