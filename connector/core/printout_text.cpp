#include "printout_text.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace printout {

namespace {
const QByteArray utf8_bom("\xEF\xBB\xBF", 3);
const QByteArray utf16le_bom("\xFF\xFE", 2);
const QByteArray utf16be_bom("\xFE\xFF", 2);
} // namespace

text_encoding detect_encoding(const QByteArray& bytes)
{
    if (bytes.startsWith(utf8_bom))
        return text_encoding::utf8;
    if (bytes.startsWith(utf16le_bom))
        return text_encoding::utf16le;
    if (bytes.startsWith(utf16be_bom))
        return text_encoding::utf16be;
    return text_encoding::ansi;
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
        if (body.size() % 2)
            body.chop(1);
        QStringDecoder dec(enc == text_encoding::utf16le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless);
        return dec.decode(body);
    }
    case text_encoding::ansi:
        break;
    }
    return QString::fromUtf8(bytes);
}

QStringList split_lines(const QString& text)
{
    QStringList lines;
    const qsizetype n = text.size();
    const QChar* d = text.constData();
    qsizetype start = 0;
    auto piece = [&](qsizetype from, qsizetype to) {
        QString line(d + from, to - from);
        if (line.contains(QChar(0)))
            line.remove(QChar(0));
        return line;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = d[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(piece(start, i));
            if (c == QLatin1Char('\r') && i + 1 < n && d[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n) {
        QString last = piece(start, n);
        if (!last.isEmpty())
            lines.append(last);
    }
    return lines;
}

QString list_text(const QStringList& lines)
{
    QString text;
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
        return utf8_bom + text.toUtf8();
    case text_encoding::utf16le:
    case text_encoding::utf16be: {
        QStringEncoder enc(encoding == text_encoding::utf16le ? QStringConverter::Utf16LE
                                                              : QStringConverter::Utf16BE);
        return (encoding == text_encoding::utf16le ? utf16le_bom : utf16be_bom) + QByteArray(enc.encode(text));
    }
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
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    text_encoding enc = text_encoding::ansi;
    const QString text = decode_text(bytes, &enc);
    out.lines = split_lines(text);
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
    f.write(encode_lines(lines, encoding));
    if (!f.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

} // namespace printout
