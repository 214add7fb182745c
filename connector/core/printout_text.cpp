/*
 * Converts printout files between bytes and lines: detect_encoding reads a leading byte-order mark
 * or, without one, tells UTF-8 from Windows-1253 by whether the bytes decode cleanly, decode_text
 * drops the mark and decodes, and split_lines cuts the text into lines. Saving reverses this, with
 * list_text ending every line in CR LF and encode_lines putting back the mark, so a file that is
 * read and saved keeps its encoding. save_lines replaces a file through QSaveFile. write_new_file
 * and save_lines_new go through write_new_file_as, which writes and syncs a hidden temporary file
 * before renaming it to a free name.
 */
#include "connector/core/printout_text.h"
#include "common/formats/qvmbasics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace printout {

namespace {
// decode_text skips these marks by their fixed lengths, 3 and 2 bytes.
const QByteArray utf8_bom("\xEF\xBB\xBF", 3);
const QByteArray utf16le_bom("\xFF\xFE", 2);
const QByteArray utf16be_bom("\xFE\xFF", 2);

// Windows-1253 from 0x80 on; 0 where the code page leaves a byte unassigned.
const char16_t cp1253_high[128] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0000, 0x2030, 0x0000, 0x2039, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0000, 0x203A, 0x0000, 0x0000, 0x0000, 0x0000,
    0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x0000, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x00B5, 0x00B6, 0x00B7,
    0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F,
    0x0390, 0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397,
    0x0398, 0x0399, 0x039A, 0x039B, 0x039C, 0x039D, 0x039E, 0x039F,
    0x03A0, 0x03A1, 0x0000, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7,
    0x03A8, 0x03A9, 0x03AA, 0x03AB, 0x03AC, 0x03AD, 0x03AE, 0x03AF,
    0x03B0, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7,
    0x03B8, 0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF,
    0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,
    0x03C8, 0x03C9, 0x03CA, 0x03CB, 0x03CC, 0x03CD, 0x03CE, 0x0000,
};

bool valid_utf8(const QByteArray& bytes)
{
    // Stateless makes a multi-byte sequence cut off at the end count as an error instead of being
    // held for a later call, so a truncated tail rules out UTF-8.
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = dec.decode(bytes);
    Q_UNUSED(text);
    return !dec.hasError();
}

QString from_cp1253(const QByteArray& bytes)
{
    // One character per byte, filled by index; a zero table entry, an unassigned byte, becomes
    // U+FFFD.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes.at(i));
        const char16_t c = b < 0x80 ? char16_t(b) : cp1253_high[b - 0x80];
        d[i] = c ? QChar(c) : QChar(QChar::ReplacementCharacter);
    }
    return out;
}

// Characters the code page lacks become "?".
QByteArray to_cp1253(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char* d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        char b = '?';
        if (c < 0x80) {
            b = char(c);
        } else {
            // A linear search of the 128 entries for each non-ASCII unit; zero entries never match
            // since c is at least 0x80 here, and each surrogate of a pair gives its own "?".
            for (int k = 0; k < 128; ++k)
                if (cp1253_high[k] == c) {
                    b = char(0x80 + k);
                    break;
                }
        }
        d[i] = b;
    }
    return out;
}
} // namespace

text_encoding detect_encoding(const QByteArray& bytes)
{
    // Empty bytes carry no mark and decode without error, so they count as ansi.
    if (bytes.startsWith(utf8_bom))
        return text_encoding::utf8;
    if (bytes.startsWith(utf16le_bom))
        return text_encoding::utf16le;
    if (bytes.startsWith(utf16be_bom))
        return text_encoding::utf16be;
    return valid_utf8(bytes) ? text_encoding::ansi : text_encoding::cp1253;
}

QString decode_text(const QByteArray& bytes, text_encoding* found)
{
    const text_encoding enc = detect_encoding(bytes);
    if (found)
        *found = enc;
    switch (enc) {
    case text_encoding::utf8:
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    case text_encoding::utf16le:
    case text_encoding::utf16be: {
        QByteArray body = bytes.mid(2);
        // A final odd byte cannot form a UTF-16 unit, so 7 body bytes decode as 3 characters.
        if (body.size() % 2)
            body.chop(1);
        QStringDecoder dec(enc == text_encoding::utf16le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless);
        return dec.decode(body);
    }
    case text_encoding::cp1253:
        return from_cp1253(bytes);
    case text_encoding::ansi:
        break;
    }
    return QString::fromUtf8(bytes);
}

QStringList split_lines(const QString& text)
{
    // The splitting is the global split_lines; this wrapper only strips NUL characters and trims
    // the end.
    QStringList lines = ::split_lines(text);
    for (QString& l : lines)
        if (l.contains(QChar(0)))
            l.remove(QChar(0));
    // A last line of NULs alone is no line, as an empty last line is none.
    const bool open_end = !text.isEmpty() && text.back() != QLatin1Char('\r') && text.back() != QLatin1Char('\n');
    if (open_end && !lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QString list_text(const QStringList& lines)
{
    QString text;
    // Each line costs its length plus 2 for CR LF: lines "ab" and "" give "ab\r\n\r\n", 6
    // characters.
    qsizetype size = 0;
    for (const QString& l : lines)
        size += l.size() + 2;
    text.reserve(size);
    for (const QString& l : lines) {
        text += l;
        text += QStringLiteral("\r\n");
    }
    return text;
}

QByteArray encode_lines(const QStringList& lines, text_encoding encoding)
{
    const QString text = list_text(lines);
    switch (encoding) {
    case text_encoding::utf8:
        // ansi and cp1253 get no mark; the three marked encodings get theirs back.
        return utf8_bom + text.toUtf8();
    case text_encoding::utf16le:
    case text_encoding::utf16be: {
        QStringEncoder enc(encoding == text_encoding::utf16le ? QStringConverter::Utf16LE
                                                              : QStringConverter::Utf16BE);
        return (encoding == text_encoding::utf16le ? utf16le_bom : utf16be_bom) + QByteArray(enc.encode(text));
    }
    case text_encoding::cp1253:
        return to_cp1253(text);
    case text_encoding::ansi:
        break;
    }
    return text.toUtf8();
}

bool read_printout(const QString& path, printout_file& out, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    // Reading can fail after a successful open, so the device error is checked too; out is
    // assigned only after both checks pass.
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    text_encoding enc = text_encoding::ansi;
    const QString text = decode_text(bytes, &enc);
    out.lines = printout::split_lines(text);
    out.encoding = enc;
    return true;
}

bool save_lines(const QString& path, const QStringList& lines, text_encoding encoding, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    // A failed write makes commit below fail, and the old file then stays in place.
    f.write(encode_lines(lines, encoding));
    // A printout names a customer: owner and group only, whatever the umask or the mode of the file replaced.
    ::fchmod(f.handle(), 0640);
    if (!f.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

namespace {
QString numbered(const QString& path, int n)
{
    // Otherwise "_n" goes before the last extension: ("report.txt", 3) gives "report_3.txt",
    // ("notes", 2) gives "notes_2", ("a.tar.gz", 1) gives "a.tar_1.gz".
    if (n == 0)
        return path;
    const QFileInfo fi(path);
    const QString suffix = fi.suffix();
    const QString stem = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    return stem + QLatin1Char('_') + QString::number(n) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}
} // namespace

namespace {
// Writes the bytes once into a temporary file of `folder`, synced, then gives it the first free name of
// `name_of(0)`, `name_of(1)`... (up to `tries`): a name that is taken costs a rename, not another write and sync.
bool write_new_file_as(const QString& folder, const QByteArray& bytes, const std::function<QString(int)>& name_of,
                       int tries, QString* written, QString* error)
{
    QString target = name_of(0);
    auto failed = [&](const QByteArray& tmp) {
        // errno is saved before unlink and put back, so callers see the original cause, EEXIST
        // included; target is read by reference, so the message names the last name tried.
        const int e = errno;
        if (!tmp.isEmpty())
            ::unlink(tmp.constData());
        if (error)
            *error = target + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e));
        errno = e;
        return false;
    };
    QByteArray tmp = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".new-XXXXXX")));
    // mkstemp fills in the XXXXXX of tmp in place, so tmp then names the real temporary file to
    // unlink or rename.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return failed({});
    ::fchmod(fd, 0640);
    qsizetype done = 0;
    // write may take fewer bytes than asked, so the loop resumes at done; EINTR retries, while any
    // other failure or a zero count gives up.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return failed(tmp);
        }
        done += n;
    }
    // Synced before the rename, so the name only ever points at complete data.
    if (::fsync(fd) != 0) {
        ::close(fd);
        return failed(tmp);
    }
    ::close(fd);
    // RENAME_NOREPLACE makes a taken name fail with EEXIST instead of being replaced, so the next
    // name is tried; another error, or all tries names used up, removes the temporary file.
    for (int n = 0;; ++n) {
        if (n > 0)
            target = name_of(n);
        if (::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, QFile::encodeName(target).constData(), RENAME_NOREPLACE) == 0)
            break;
        if (errno != EEXIST || n + 1 >= tries)
            return failed(tmp);
    }
    // Syncing the folder makes the rename durable; a folder that will not open is skipped.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    if (written)
        *written = target;
    return true;
}
} // namespace

bool write_new_file(const QString& target, const QByteArray& bytes, QString* error)
{
    // One try at one name: a taken target fails with errno EEXIST.
    return write_new_file_as(QFileInfo(target).absolutePath(), bytes, [&](int) { return target; }, 1, nullptr, error);
}

bool save_lines_new(const QString& path, const QStringList& lines, text_encoding encoding, QString* written,
                    QString* error)
{
    // path, then path with _1 through _99999.
    return write_new_file_as(QFileInfo(path).absolutePath(), encode_lines(lines, encoding),
                             [&](int n) { return numbered(path, n); }, 100000, written, error);
}

} // namespace printout
