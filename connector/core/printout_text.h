#pragma once
// Printout files as the connector's list keeps them: read with byte-order-mark detection, split into lines,
// and written back (the copies under "logs/", "preview.txt") in the encoding the printout had.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace printout {

// How a printout file was encoded. `ansi` is a file without a byte-order mark: the system's code page,
// which is UTF-8 here; `cp1253` is one without a mark that is not valid UTF-8, which is what Greek Windows
// programs write (Windows-1253); the other three had their mark and get it back when written.
enum class text_encoding { ansi, utf8, utf16le, utf16be, cp1253 };

struct printout_file {
    QStringList lines;
    text_encoding encoding = text_encoding::ansi;
};

// The encoding that the byte-order mark at the start of the bytes names; without one, ansi for valid UTF-8
// and cp1253 for anything else.
text_encoding detect_encoding(const QByteArray& bytes);
// The bytes as text, their mark dropped. Malformed sequences become U+FFFD; a last odd byte of UTF-16 is dropped.
QString decode_text(const QByteArray& bytes, text_encoding* found = nullptr);

// Lines as the list makes them from a text: a line ends at CR LF, at a lone CR or at a lone LF; text after
// the last line break is one more line only when it is not empty. NUL characters are dropped.
QStringList split_lines(const QString& text);
// The text of a list: every line followed by CR LF (so split_lines gives the same lines back).
QString list_text(const QStringList& lines);
// The bytes of a saved list: the mark of the encoding, then its text.
QByteArray encode_lines(const QStringList& lines, text_encoding encoding);

// Reads a printout file. False (and a reason) when it cannot be read; `out` is then unchanged.
bool read_printout(const QString& path, printout_file& out, QString* error = nullptr);
// Writes the lines in that encoding, replacing the file, owner and group only (0640); nothing is left
// half-written. False (and a reason)
// when the file cannot be written, for example because its folder does not exist.
bool save_lines(const QString& path, const QStringList& lines, text_encoding encoding, QString* error = nullptr);
// Writes the bytes as a new file at `target`, owner and group only (0640): whole and synced before it takes its
// name, never over an existing file (false, with errno EEXIST).
bool write_new_file(const QString& target, const QByteArray& bytes, QString* error = nullptr);
// Writes the lines in that encoding as a new file, never over an existing one: at `path` when that name is
// free, else at the first free name with "_1", "_2", ... before the extension. The file is whole and synced
// before it gets its name, readable by owner and group only (0640). `written` gets the name used.
bool save_lines_new(const QString& path, const QStringList& lines, text_encoding encoding, QString* written,
                    QString* error = nullptr);

} // namespace printout
