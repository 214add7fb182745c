/*
 * Reads a version block out of a program file and turns it into typed values. read_elf_section
 * walks the ELF header and the section headers by hand to find a named section, bounds-checking
 * every read against the file size. parse_block splits the section's text into "\key=value" lines
 * and stores them in a case-insensitive map. Refresh ties the two together: it first resets every
 * value to unknown, then fills the fixed numbers, flags, system, type, translations and the
 * requested named texts from the map. Each setter calls Refresh, so values always match the
 * current source, file and name list.
 */
#include "connector/VersionInfo.h"

#include "platform/os/os.h"

#include <QFile>
#include <QHash>

const char* const THRVersionInfo::section_name = ".kn_version";

// ---- THRVersionNumber -----------------------------------------------------------------------------------

QString THRVersionNumber::AsString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(MajorVersion).arg(MinorVersion).arg(Release).arg(Build);
}

void THRVersionNumber::Reset()
{
    MajorVersion = MinorVersion = Release = Build = 0;
}

// ---- the ELF section ------------------------------------------------------------------------------------

namespace {

// These follow the ELF standard: a section type that occupies no bytes in the file, and the
// string-table index that means "look in the first section header".
constexpr quint32 sht_nobits = 8;
constexpr quint16 shn_xindex = 0xffff;
// These caps bound how much a damaged header can make the reader load into memory.
constexpr qint64 max_block = 1 << 20;          // a version block is a few hundred bytes
constexpr qint64 max_names = 16 << 20;         // section-name table

class elf_file {
public:
    explicit elf_file(const QString& path) : f_(path) {}

    // The identification bytes give the class at byte 4 (1 for 32-bit, 2 for 64-bit) and the byte
    // order at byte 5 (1 for little-endian, 2 for big-endian); any other value rejects the file.
    bool open()
    {
        if (!f_.open(QIODevice::ReadOnly))
            return false;
        size_ = f_.size();
        const QByteArray id = bytes(0, 16);
        if (id.size() != 16 || !id.startsWith("\x7f" "ELF"))
            return false;
        wide_ = id.at(4) == 2;
        if (id.at(4) != 1 && id.at(4) != 2)
            return false;
        big_ = id.at(5) == 2;
        if (id.at(5) != 1 && id.at(5) != 2)
            return false;
        return true;
    }

    QByteArray bytes(qint64 at, qint64 n)
    {
        // The check is written as n > size_ - at rather than at + n > size_, so that a large n
        // cannot overflow the sum.
        if (at < 0 || n < 0 || at > size_ || n > size_ - at || !f_.seek(at))
            return {};
        return f_.read(n);
    }

    // An unsigned number of `n` bytes at `at` in the file's byte order; `ok` false when out of the file.
    quint64 number(qint64 at, int n, bool& ok)
    {
        const QByteArray b = bytes(at, n);
        if (b.size() != n) {
            ok = false;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < n; ++i) {
            const quint8 c = quint8(b.at(big_ ? i : n - 1 - i));
            v = (v << 8) | c;
        }
        return v;
    }

    bool wide() const { return wide_; }
    qint64 size() const { return size_; }

private:
    QFile f_;
    qint64 size_ = 0;
    bool wide_ = false;
    bool big_ = false;
};

struct section_header {
    quint32 name = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

// The offsets are those of name, type, offset, size and link in a 64-bit (0, 4, 24, 32, 40) or a
// 32-bit (0, 4, 16, 20, 24) section header. The single `ok` flag can only turn false, so one
// failed field fails the whole header.
bool read_header(elf_file& e, quint64 shoff, quint64 entsize, quint64 index, section_header& out)
{
    bool ok = true;
    const qint64 at = qint64(shoff + index * entsize);
    if (e.wide()) {
        out.name = quint32(e.number(at, 4, ok));
        out.type = quint32(e.number(at + 4, 4, ok));
        out.offset = e.number(at + 24, 8, ok);
        out.size = e.number(at + 32, 8, ok);
        out.link = quint32(e.number(at + 40, 4, ok));
    } else {
        out.name = quint32(e.number(at, 4, ok));
        out.type = quint32(e.number(at + 4, 4, ok));
        out.offset = e.number(at + 16, 4, ok);
        out.size = e.number(at + 20, 4, ok);
        out.link = quint32(e.number(at + 24, 4, ok));
    }
    return ok;
}

} // namespace

QByteArray THRVersionInfo::read_elf_section(const QString& file, const QString& section, bool* found)
{
    if (found)
        *found = false;
    elf_file e(file);
    if (file.isEmpty() || !e.open())
        return {};
    bool ok = true;
    // These are the header fields for the section-header offset, the entry size, the entry count
    // and the index of the names table, at their 64-bit or 32-bit positions.
    const quint64 shoff = e.number(e.wide() ? 0x28 : 0x20, e.wide() ? 8 : 4, ok);
    const quint64 entsize = e.number(e.wide() ? 0x3a : 0x2e, 2, ok);
    quint64 count = e.number(e.wide() ? 0x3c : 0x30, 2, ok);
    quint64 names = e.number(e.wide() ? 0x3e : 0x32, 2, ok);
    // A section header is at least 64 bytes in a 64-bit file and 40 bytes in a 32-bit one.
    if (!ok || shoff == 0 || entsize < (e.wide() ? 64u : 40u) || shoff >= quint64(e.size()))
        return {};
    // Extended numbering: the counts live in the first section header.
    section_header first;
    if (!read_header(e, shoff, entsize, 0, first))
        return {};
    if (count == 0)
        count = first.size;
    if (names == shn_xindex)
        names = first.link;
    // Dividing the file size by entsize, rather than multiplying count by entsize, keeps the check
    // free of overflow.
    if (count == 0 || count > quint64(e.size()) / entsize || names >= count)
        return {};

    section_header strtab;
    if (!read_header(e, shoff, entsize, names, strtab) || strtab.size > quint64(max_names))
        return {};
    const QByteArray table = e.bytes(qint64(strtab.offset), qint64(strtab.size));
    if (table.size() != qint64(strtab.size))
        return {};
    const QByteArray wanted = section.toUtf8();

    // Index 0 is the null section, so the search starts at 1.
    for (quint64 i = 1; i < count; ++i) {
        section_header h;
        if (!read_header(e, shoff, entsize, i, h))
            return {};
        if (h.name >= quint64(table.size()))
            continue;
        const char* n = table.constData() + h.name;
        // qstrnlen stops at the end of the table, so a name without a closing NUL is not read past
        // it.
        const qsizetype len = qstrnlen(n, size_t(table.size() - h.name));
        if (QByteArray::fromRawData(n, len) != wanted)
            continue;
        // The first section with a matching name settles the result: when it has no usable
        // contents, the search ends with `found` still false.
        if (h.type == sht_nobits || h.size == 0 || h.size > quint64(max_block))
            return {};
        QByteArray data = e.bytes(qint64(h.offset), qint64(h.size));
        if (data.size() != qint64(h.size))
            return {};
        const qsizetype nul = data.indexOf('\0');
        if (nul >= 0)
            data.truncate(nul);
        if (found)
            *found = true;
        return data;
    }
    return {};
}

// ---- the block ------------------------------------------------------------------------------------------

namespace {

// The block as answers to queries: "\FileVersion", "\VarFileInfo\Translation", "\StringFileInfo\<pair>\<name>"
// and so on, keys without regard to case.
struct block {
    // Keys are lower-cased both on insert and on lookup, which makes queries case-insensitive.
    QHash<QString, QString> values;   // lower-case key -> value

    bool has(const QString& key) const { return values.contains(key.toLower()); }
    QString value(const QString& key) const { return values.value(key.toLower()); }
};

QString unescape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s.at(i + 1);
            if (n == QLatin1Char('n')) { out += QLatin1Char('\n'); ++i; continue; }
            if (n == QLatin1Char('r')) { out += QLatin1Char('\r'); ++i; continue; }
            if (n == QLatin1Char('t')) { out += QLatin1Char('\t'); ++i; continue; }
            if (n == QLatin1Char('\\')) { out += QLatin1Char('\\'); ++i; continue; }
        }
        out += c;
    }
    return out;
}

block parse_block(const QByteArray& bytes)
{
    block b;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Dropping the carriage return lets a block written with CRLF line ends parse the same
        // way.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without '=', with an empty key, or without a leading backslash are skipped. The
        // key is trimmed but the value is not.
        if (eq <= 0 || !line.startsWith(QLatin1Char('\\')))
            continue;
        // When a key appears twice, the later line replaces the earlier one.
        b.values.insert(line.left(eq).trimmed().toLower(), unescape(line.mid(eq + 1)));
    }
    return b;
}

// "1.2.0.5": four parts of 0 to 65535; false for anything else.
bool parse_version(const QString& text, THRVersionNumber& out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    qint32 v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint n = parts.at(i).trimmed().toUInt(&ok, 10);
        if (!ok || n > 0xffff)
            return false;
        v[i] = qint32(n);
    }
    out.MajorVersion = v[0];
    out.MinorVersion = v[1];
    out.Release = v[2];
    out.Build = v[3];
    return true;
}

// Decimal, or hexadecimal after "0x".
bool parse_word(const QString& text, quint32& out)
{
    const QString t = text.trimmed();
    bool ok = false;
    // "0x1F" gives 31 and "31" gives 31; an empty value, which is what a missing key returns,
    // fails.
    const qulonglong v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                                 : t.toULongLong(&ok, 10);
    if (!ok || v > 0xffffffffULL)
        return false;
    out = quint32(v);
    return true;
}

const QStringList standard_names = {
    QStringLiteral("CompanyName"),      QStringLiteral("FileDescription"), QStringLiteral("FileVersion"),
    QStringLiteral("InternalName"),     QStringLiteral("LegalCopyright"),  QStringLiteral("OriginalFilename"),
    QStringLiteral("ProductName"),      QStringLiteral("ProductVersion"),
};

// This is the text before the first '=', or the whole line when it has none.
QString name_of(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

} // namespace

// ---- THRVersionInfo -------------------------------------------------------------------------------------

THRVersionInfo::THRVersionInfo(QObject* AOwner) : QObject(AOwner)
{
    for (const QString& n : standard_names)
        FFileInfo << n + QLatin1Char('=');
    Refresh();
}

THRVersionInfo::~THRVersionInfo() = default;

void THRVersionInfo::setSource(THRVerSource v)
{
    FSource = v;
    Refresh();
}

void THRVersionInfo::setFileName(const QString& v)
{
    FFileName = v;
    Refresh();
}

void THRVersionInfo::setFileInfo(const QStringList& v)
{
    FFileInfo.clear();
    // Only the names are kept, in the given order, duplicates included; values are always read
    // from the file again.
    for (const QString& line : v)
        FFileInfo << name_of(line) + QLatin1Char('=');
    Refresh();
}

// The first line whose name matches, ignoring case, wins. Every line stored here contains '=', so
// the value is everything after it.
QString THRVersionInfo::info(const QString& name) const
{
    for (const QString& line : FFileInfo)
        if (name_of(line).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return QString();
}

QString THRVersionInfo::file() const
{
    // An empty FileName with vscFileName makes read_elf_section return nothing, so nothing is
    // available.
    return FSource == vscFileName ? FFileName : os::program_file();
}

void THRVersionInfo::Refresh()
{
    // Every value back to unknown.
    FAvailable = false;
    FFileVersion.Reset();
    FProductVersion.Reset();
    FAttributes.clear();
    FOperatingSystem = vosUNKNOWN;
    FFileType = vftUNKNOWN;
    FFileSubType = vft2UNKNOWN;
    FLangCharSetPairs.clear();
    // Clearing the values here means a failed read leaves each name with an empty value rather
    // than one from the previous file.
    for (QString& line : FFileInfo)
        line = name_of(line) + QLatin1Char('=');

    // The version block of the program's ELF section; without one nothing is available.
    bool found = false;
    const QByteArray bytes = read_elf_section(file(), QLatin1String(section_name), &found);
    // A section that starts with NUL is found but empty, and counts as unavailable.
    FAvailable = found && !bytes.isEmpty();
    if (!FAvailable)
        return;
    const block b = parse_block(bytes);

    // Fixed part: each value that cannot be read keeps its reset value.
    if (b.has(QStringLiteral("\\FileVersion")))
        parse_version(b.value(QStringLiteral("\\FileVersion")), FFileVersion);
    if (b.has(QStringLiteral("\\ProductVersion")))
        parse_version(b.value(QStringLiteral("\\ProductVersion")), FProductVersion);
    quint32 w = 0;
    // Bits 0 to 5 map in order to the six attributes, and higher bits are ignored. Example: 0x3
    // gives DEBUG and PRERELEASE.
    if (parse_word(b.value(QStringLiteral("\\FileFlags")), w)) {
        const THRVerFileAttr bits[] = {vsffDEBUG, vsffPRERELEASE, vsffPATCHED, vsffPRIVATEBUILD, vsffINFOINFERRED,
                                       vsffSPECIALBUILD};
        for (int i = 0; i < 6; ++i)
            if (w & (1u << i))
                FAttributes.insert(bits[i]);
    }
    // Only these exact words are recognised; any other word gives unknown.
    if (parse_word(b.value(QStringLiteral("\\FileOS")), w)) {
        switch (w) {
        case 0x00010001: FOperatingSystem = vosDOS_WINDOWS16; break;
        case 0x00010004: FOperatingSystem = vosDOS_WINDOWS32; break;
        case 0x00020002: FOperatingSystem = vosOS216_PM16; break;
        case 0x00030003: FOperatingSystem = vosOS232_PM32; break;
        case 0x00040004: FOperatingSystem = vosNT_WINDOWS32; break;
        default: FOperatingSystem = vosUNKNOWN;
        }
    }
    // The type gets its own variable because the subtype below is decided from the FFileType it
    // sets, so this step must come first.
    quint32 type = 0;
    if (parse_word(b.value(QStringLiteral("\\FileType")), type)) {
        switch (type) {
        case 1: FFileType = vftAPP; break;
        case 2: FFileType = vftDLL; break;
        case 3: FFileType = vftDRV; break;
        case 4: FFileType = vftFONT; break;
        case 5: FFileType = vftVXD; break;
        case 7: FFileType = vftSTATIC_LIB; break;
        default: FFileType = vftUNKNOWN;
        }
    }
    if (parse_word(b.value(QStringLiteral("\\FileSubType")), w)) {
        // Driver subtypes 0 to 10 map directly onto the enum from vft2UNKNOWN to vft2DRV_COMM.
        // Font subtype 2 gives vft2FONT_RASTER + 1, which is vft2FONT_VECTOR.
        if (FFileType == vftDRV && w <= 10)
            FFileSubType = THRVerFileSubType(w);
        else if (FFileType == vftFONT && w >= 1 && w <= 3)
            FFileSubType = THRVerFileSubType(int(vft2FONT_RASTER) + int(w) - 1);
    }

    // Translations: language word and code-page word, four upper-case hexadecimal digits each.
    if (b.has(QStringLiteral("\\VarFileInfo\\Translation"))) {
        // Entries are separated by spaces, and each must be exactly 8 hexadecimal digits. Example:
        // "040904b0" becomes "0409" and "04B0", stored as "040904B0".
        const QStringList entries =
            b.value(QStringLiteral("\\VarFileInfo\\Translation")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& e : entries) {
            bool ok = false;
            const uint v = e.toUInt(&ok, 16);
            if (e.size() != 8 || !ok)
                continue;
            FLangCharSetPairs << QStringLiteral("%1%2")
                                     .arg(v >> 16, 4, 16, QLatin1Char('0'))
                                     .arg(v & 0xffff, 4, 16, QLatin1Char('0'))
                                     .toUpper();
        }
    }

    // Texts, under the first translation.
    const QString pair = FLangCharSetPairs.isEmpty() ? QStringLiteral("040904E4") : FLangCharSetPairs.first();
    for (QString& line : FFileInfo) {
        const QString n = name_of(line);
        line = n + QLatin1Char('=');
        // The lookup key is "\StringFileInfo\<pair>\<name>", matched ignoring case.
        const QString v = b.value(QStringLiteral("\\StringFileInfo\\") + pair + QLatin1Char('\\') + n);
        // A text that is missing or empty leaves the line as "Name=".
        if (!v.isEmpty())
            line += v;
    }
}
