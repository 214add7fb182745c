/*
 * Builds an Excel 97-2003 (BIFF8) workbook with one sheet in memory and wraps it in a compound
 * document. The setters store cells in cells_ keyed by (row, column). Texts are pooled into a
 * shared string table and styles into XF indices, both numbered by first use and never removed
 * when a cell is overwritten. workbookStream writes the globals (fonts, formats, XFs, palette,
 * sheet entry, strings) and then the sheet. After that it patches the sheet's offset into the
 * globals. toBytes hands the result to compoundFile, which lays out the sectors, FAT and DIF.
 */
#include "platform/report/xls_writer.h"

#include <cmath>
#include <cstring>
#include <set>

namespace xls {
namespace {

// check() refuses cells outside these bounds, and setText cuts texts to maxChars.
constexpr int maxRows = 65536, maxCols = 256, maxChars = 32767;
// Only the shared-string writer splits data at this size; the other records written here are
// small.
constexpr int maxRecord = 8224;          // data bytes of one BIFF8 record
// The first CellStyle therefore gets XF 16, the second 17, and so on.
constexpr int firstCellXf = 16;          // 0-14 style XFs, 15 the default cell XF
constexpr int firstFormat = 164;         // user number formats

// Little-endian appender for record data.
struct Bytes {
    QByteArray b;
    void u8(unsigned v) { b.append(char(v & 0xFF)); }
    void u16(unsigned v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(quint32 v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Copies the double's bits and writes the low 32 bits first.
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        u32(quint32(bits & 0xFFFFFFFFu));
        u32(quint32(bits >> 32));
    }
    // Writes UTF-16 code units; a character outside the BMP takes two units, which QString::size
    // also counts.
    void utf16(const QString& s)
    {
        for (QChar c : s)
            u16(c.unicode());
    }
};

// A 4-byte header of type and data length, followed by the data; the length is not checked against
// maxRecord.
void record(QByteArray& out, unsigned type, const QByteArray& data)
{
    Bytes r;
    r.u16(type);
    r.u16(unsigned(data.size()));
    out += r.b;
    out += data;
}

QByteArray bof(unsigned kind)
{
    Bytes d;
    d.u16(0x0600);   // BIFF8
    d.u16(kind);     // 0x0005 workbook globals, 0x0010 worksheet
    d.u16(0x0DBB);   // build
    d.u16(0x07CC);   // year
    d.u32(0);
    d.u32(0x00000006);
    return d.b;
}

// Every font is 10 pt Arial; only the weight differs, 700 for bold and 400 otherwise.
QByteArray font(bool bold)
{
    Bytes d;
    d.u16(200);                 // 10 pt in twips
    d.u16(0);
    d.u16(0x7FFF);              // automatic colour
    d.u16(bold ? 700 : 400);
    d.u16(0);
    d.u8(0);
    d.u8(0);
    d.u8(0);
    d.u8(0);
    const QString name = QStringLiteral("Arial");
    d.u8(unsigned(name.size()));
    d.u8(1);                    // UTF-16 characters
    d.utf16(name);
    return d.b;
}

QByteArray xf(unsigned fontIndex, unsigned formatIndex, bool style, unsigned align, unsigned used, int fillIndex = -1)
{
    Bytes d;
    d.u16(fontIndex);
    d.u16(formatIndex);
    d.u16(style ? 0xFFF5 : 0x0001);   // locked; a style XF has no parent
    d.u8(align);
    d.u8(0);
    d.u8(0);
    d.u8(used);
    d.u32(0);                          // no borders
    if (fillIndex < 0) {
        d.u32(0);
        d.u16(0x20C0);                 // pattern colours: automatic
    } else {
        d.u32(1u << 26);               // solid pattern
        d.u16(unsigned(fillIndex) | (0x41u << 7));   // foreground: the fill; background: automatic
    }
    return d.b;
}

// 2 gives "0.00"; 0 gives "0".
QString formatText(int decimals) { return decimals > 0 ? QStringLiteral("0.") + QString(decimals, u'0') : QStringLiteral("0"); }

}  // namespace

Workbook::Workbook(const QString& sheetName) : sheet_(sheetName.left(31)) {}

// Rows and columns are 0-based here, but the message is 1-based: row 65536 is reported as row
// 65537.
void Workbook::check(int row, int col) const
{
    if (row < 0 || row >= maxRows || col < 0 || col >= maxCols)
        throw XlsError("cell outside the Excel 97-2003 sheet (65536 rows, 256 columns): row " + std::to_string(row + 1) +
                       ", column " + std::to_string(col + 1));
}

// Equal styles share one index. A new style gets 16 plus the number already stored, and an index
// above 4000 throws.
int Workbook::xfFor(const CellStyle& s)
{
    auto it = styleIndex_.find(s);
    if (it != styleIndex_.end())
        return it->second;
    const int i = firstCellXf + int(styles_.size());
    if (i > 4000)
        throw XlsError("too many cell styles");
    styles_.push_back(s);
    styleIndex_.emplace(s, i);
    return i;
}

// Texts are pooled: each distinct (truncated) text is stored once and indexed by its first use.
void Workbook::setText(int row, int col, const QString& text, const CellStyle& style)
{
    check(row, col);
    const QString t = text.left(maxChars);
    auto it = stringIndex_.find(t);
    int index;
    if (it == stringIndex_.end()) {
        index = int(strings_.size());
        strings_.push_back(t);
        stringIndex_.emplace(t, index);
    } else {
        index = it->second;
    }
    Cell& c = cells_[{row, col}];
    // stringRefs_ counts the cells holding a string and becomes the SST total. It grows only when
    // the cell did not already hold a string index.
    if (c.sst < 0)
        ++stringRefs_;
    c.number = false;
    c.blank = false;
    c.sst = index;
    c.xf = xfFor(style);
}

void Workbook::setNumber(int row, int col, double value, const CellStyle& style)
{
    check(row, col);
    Cell& c = cells_[{row, col}];
    if (c.sst >= 0)
        --stringRefs_;
    c.number = true;
    c.blank = false;
    c.sst = -1;
    c.value = value;
    c.xf = xfFor(style);
}

void Workbook::setBlank(int row, int col, const CellStyle& style)
{
    check(row, col);
    Cell& c = cells_[{row, col}];
    if (c.sst >= 0)
        --stringRefs_;
    c.number = false;
    c.blank = true;
    c.sst = -1;
    c.xf = xfFor(style);
}

// Stored in 1/256 of a character: 12.5 becomes 3200. Values are clamped to 0-255 characters.
void Workbook::setColumnWidth(int col, double characters)
{
    check(0, col);
    widths_[col] = std::clamp(characters, 0.0, 255.0) * 256;
}

// Stored in twips: 15 pt becomes 300. Values are clamped to 0-409 points.
void Workbook::setRowHeight(int row, double points)
{
    check(row, 0);
    heights_[row] = std::clamp(points, 0.0, 409.0) * 20;
}

// The sheet's offset is known only once the globals are complete, so BOUNDSHEET is written with 0
// and patched at the end.
QByteArray Workbook::workbookStream() const
{
    // ---- workbook globals
    QByteArray g;
    record(g, 0x0809, bof(0x0005));
    {
        Bytes d;
        d.u16(1200);   // code page: UTF-16
        record(g, 0x0042, d.b);
    }
    {
        Bytes d;
        d.u16(0);
        d.u16(0);
        d.u16(0x4000);
        d.u16(0x2000);
        d.u16(0x0038);
        d.u16(0);
        d.u16(0);
        d.u16(1);
        d.u16(600);
        record(g, 0x003D, d.b);   // WINDOW1
    }
    // Fonts 0-3 normal; the fifth record is font 5 (Excel has no font 4), bold.
    for (int i = 0; i < 4; ++i)
        record(g, 0x0031, font(false));
    record(g, 0x0031, font(true));
    // One format per distinct decimals count, capped at 30. Styles with 2 and 0 decimals give {0,
    // 2}, so format 164 is "0" and 165 is "0.00". Own formats then continue from 166.
    std::set<int> decimals;
    for (const CellStyle& s : styles_)
        if (s.decimals >= 0)
            decimals.insert(std::min(s.decimals, 30));
    std::map<int, int> formatIndex;
    std::map<QString, int> ownFormatIndex;
    int nextFormat = firstFormat;
    auto formatRecord = [&](int i, const QString& f) {
        Bytes r;
        r.u16(unsigned(i));
        r.u16(unsigned(f.size()));
        r.u8(1);
        r.utf16(f);
        record(g, 0x041E, r.b);   // FORMAT
    };
    for (int d : decimals) {
        const int i = nextFormat++;
        formatIndex[d] = i;
        formatRecord(i, formatText(d));
    }
    for (const CellStyle& s : styles_)
        if (!s.numberFormat.isEmpty() && !ownFormatIndex.count(s.numberFormat)) {
            const int i = nextFormat++;
            ownFormatIndex[s.numberFormat] = i;
            formatRecord(i, s.numberFormat.left(255));
        }
    // Fills take palette entries from the last one down (at most 40 of their own).
    std::map<int, int> fillIndex;
    for (const CellStyle& s : styles_)
        if (s.fill >= 0 && !fillIndex.count(s.fill)) {
            if (fillIndex.size() >= 40)
                throw XlsError("too many fill colours");
            // The first distinct fill takes entry 63, the next 62, and so on. The fortieth takes
            // 24 and a forty-first throws.
            fillIndex[s.fill] = 63 - int(fillIndex.size());
        }
    // The style XFs and the default cell XF that every workbook has.
    for (int i = 0; i < 15; ++i)
        record(g, 0x00E0, xf(i == 1 || i == 2 ? 1 : (i == 3 || i == 4 ? 2 : 0), 0, true, 0x20, i == 0 ? 0x00 : 0xF4));
    record(g, 0x00E0, xf(0, 0, false, 0x20, 0x00));
    for (const CellStyle& s : styles_) {
        const unsigned alc = s.align == Align::Left ? 1 : s.align == Align::Center ? 2 : s.align == Align::Right ? 3 : 0;
        // A style's own numberFormat wins over decimals. With neither, the cell uses built-in
        // format 0.
        const unsigned fmt = !s.numberFormat.isEmpty() ? unsigned(ownFormatIndex.at(s.numberFormat))
                             : s.decimals >= 0         ? unsigned(formatIndex.at(std::min(s.decimals, 30)))
                                                       : 0;
        // Bold uses font index 5, the fifth FONT record, because Excel has no font 4. 0x08 in the
        // alignment byte turns on wrapping.
        record(g, 0x00E0, xf(s.bold ? 5 : 0, fmt, false, alc | (s.wrap ? 0x08 : 0) | 0x20, 0xFC,
                             s.fill >= 0 ? fillIndex.at(s.fill) : -1));
    }
    {
        Bytes d;
        d.u16(0x8000);   // built-in style "Normal" on XF 0
        d.u8(0);
        d.u8(0xFF);
        record(g, 0x0293, d.b);   // STYLE
    }
    // Written only when fills exist. The record holds entries 8 to 63, hence index - 8.
    if (!fillIndex.empty()) {
        // The default palette of entries 8-63, with the fills in the entries they took.
        static const quint32 standard[56] = {
            0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
            0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
            0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
            0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
            0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
            0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
        quint32 entries[56];
        std::copy(std::begin(standard), std::end(standard), entries);
        for (const auto& [rgb, index] : fillIndex)
            entries[index - 8] = quint32(rgb);
        Bytes d;
        d.u16(56);
        for (quint32 e : entries) {
            d.u8((e >> 16) & 0xFF);
            d.u8((e >> 8) & 0xFF);
            d.u8(e & 0xFF);
            d.u8(0);
        }
        record(g, 0x0092, d.b);   // PALETTE
    }
    // The +4 skips the record header, so this points at the first u32 of BOUNDSHEET's data.
    const int boundsheetAt = int(g.size()) + 4;   // where its stream position goes
    {
        Bytes d;
        d.u32(0);        // patched below
        d.u8(0);
        d.u8(0);
        d.u8(unsigned(sheet_.size()));
        d.u8(1);
        d.utf16(sheet_);
        record(g, 0x0085, d.b);   // BOUNDSHEET
    }
    // Shared strings, continued in CONTINUE records; a string is never split inside its header, and a string
    // split between records repeats its flags byte at the start of the next one.
    {
        std::vector<QByteArray> recs;
        Bytes cur;
        // The first record starts with the total of string cells and the number of distinct
        // strings.
        cur.u32(quint32(stringRefs_));
        cur.u32(quint32(strings_.size()));
        for (const QString& s : strings_) {
            // Starts a CONTINUE record when the string's 3-byte header plus at least one character
            // (2 bytes) would not fit.
            if (cur.b.size() + 3 + (s.isEmpty() ? 0 : 2) > maxRecord) {
                recs.push_back(cur.b);
                cur.b.clear();
            }
            cur.u16(unsigned(s.size()));
            cur.u8(1);
            qsizetype at = 0;
            while (at < s.size()) {
                // Room is counted in characters. When the record is full, it is pushed and the
                // next one starts with flags byte 1, leaving (8224 - 1) / 2 = 4111 characters of
                // room.
                qsizetype room = (maxRecord - cur.b.size()) / 2;
                if (room == 0) {
                    recs.push_back(cur.b);
                    cur.b.clear();
                    cur.u8(1);
                    room = (maxRecord - 1) / 2;
                }
                const qsizetype n = std::min(room, s.size() - at);
                cur.utf16(s.mid(at, n));
                at += n;
            }
        }
        // The last record is pushed even when it holds only the 8-byte header, so an SST is
        // written even without strings.
        recs.push_back(cur.b);
        for (size_t i = 0; i < recs.size(); ++i)
            record(g, i == 0 ? 0x00FC : 0x003C, recs[i]);
    }
    record(g, 0x000A, {});   // EOF

    // ---- the sheet
    QByteArray s;
    record(s, 0x0809, bof(0x0010));
    // One COLINFO per set column, with the width rounded to 1/256 of a character and XF 15, the
    // default cell XF.
    for (const auto& [col, w] : widths_) {
        Bytes d;
        d.u16(unsigned(col));
        d.u16(unsigned(col));
        d.u16(unsigned(std::lround(w)));
        d.u16(15);
        d.u16(0);
        d.u16(0);
        record(s, 0x007D, d.b);   // COLINFO
    }
    // Rows that have cells or a set height, in ascending order. A row with only a height gets a
    // ROW record with columns 0 to 0 and no cells.
    std::set<int> rows;
    int firstCol = maxCols, lastCol = -1;
    for (const auto& [rc, c] : cells_) {
        rows.insert(rc.first);
        firstCol = std::min(firstCol, rc.second);
        lastCol = std::max(lastCol, rc.second);
    }
    for (const auto& [r, h] : heights_)
        rows.insert(r);
    {
        Bytes d;
        if (cells_.empty()) {
            d.u32(0);
            d.u32(0);
            d.u16(0);
            d.u16(0);
        } else {
            // cells_ is ordered by row and then column, so its first and last keys give the first
            // and last rows. The column bounds come from the scan above. The last row and column
            // are written one past the end.
            d.u32(quint32(cells_.begin()->first.first));
            d.u32(quint32(cells_.rbegin()->first.first + 1));
            d.u16(unsigned(firstCol));
            d.u16(unsigned(lastCol + 1));
        }
        d.u16(0);
        record(s, 0x0200, d.b);   // DIMENSIONS
    }
    // Rows and cells are both ascending, so one iterator advances through cells_ row by row.
    auto cell = cells_.begin();
    for (int r : rows) {
        int c0 = maxCols, c1 = -1;
        for (auto it = cells_.lower_bound({r, 0}); it != cells_.end() && it->first.first == r; ++it) {
            c0 = std::min(c0, it->first.second);
            c1 = std::max(c1, it->first.second);
        }
        const auto h = heights_.find(r);
        Bytes d;
        d.u16(unsigned(r));
        d.u16(c1 < 0 ? 0 : unsigned(c0));
        d.u16(c1 < 0 ? 0 : unsigned(c1 + 1));
        // The height is written in twips, or 255 when unset. Bit 0x40 of the flags marks a set
        // height.
        d.u16(h == heights_.end() ? 255 : unsigned(std::lround(h->second)) & 0x7FFF);
        d.u16(0);
        d.u16(0);
        d.u32(0x00000100u | (h == heights_.end() ? 0 : 0x40u) | (15u << 16));
        record(s, 0x0208, d.b);   // ROW
        for (; cell != cells_.end() && cell->first.first == r; ++cell) {
            Bytes c;
            c.u16(unsigned(r));
            c.u16(unsigned(cell->first.second));
            c.u16(unsigned(cell->second.xf));
            if (cell->second.blank) {
                record(s, 0x0201, c.b);   // BLANK
            } else if (cell->second.number) {
                c.f64(cell->second.value);
                record(s, 0x0203, c.b);   // NUMBER
            } else {
                c.u32(quint32(cell->second.sst));
                record(s, 0x00FD, c.b);   // LABELSST
            }
        }
    }
    {
        Bytes d;
        d.u16(0x06B6);
        d.u16(0);
        d.u16(0);
        d.u16(0x40);
        d.u16(0);
        d.u16(0);
        d.u16(0);
        d.u16(0);
        d.u16(0);
        record(s, 0x023E, d.b);   // WINDOW2
    }
    record(s, 0x000A, {});

    const quint32 at = quint32(g.size());
    // Writes the sheet's BOF offset, which is the size of the globals, low byte first, into
    // BOUNDSHEET.
    for (int i = 0; i < 4; ++i)
        g[boundsheetAt + i] = char((at >> (8 * i)) & 0xFF);
    return g + s;
}

QByteArray Workbook::toBytes() const { return compoundFile(QStringLiteral("Workbook"), workbookStream()); }

// Writes one stream into a version 3 compound document with 512-byte sectors. The layout is:
// header, stream sectors 0 to n-1, the directory in sector n, then the FAT sectors, then any DIF
// sectors.
QByteArray compoundFile(const QString& streamName, const QByteArray& stream)
{
    constexpr quint32 freeSect = 0xFFFFFFFF, endOfChain = 0xFFFFFFFE, fatSect = 0xFFFFFFFD, difSect = 0xFFFFFFFC;
    constexpr quint32 noStream = 0xFFFFFFFF;
    QByteArray data = stream;
    // Smaller streams would belong in the mini stream; padded, the stream stays in the ordinary sectors.
    if (data.size() < 4096)
        data.append(QByteArray(4096 - data.size(), '\0'));
    // 10000 bytes gives 20 sectors, padded to 10240 bytes.
    const quint32 n = quint32((data.size() + 511) / 512);
    data.append(QByteArray(qsizetype(n) * 512 - data.size(), '\0'));
    // Each FAT sector maps 128 sectors, including the FAT and DIF sectors themselves. The header
    // lists 109 FAT sectors, and each DIF sector lists 127 more. The counts are iterated until
    // stable: n = 20 gives a total of 22, so f stays 1 and d stays 0.
    quint32 f = 1, d = 0;
    for (;;) {
        const quint32 total = n + 1 + f + d;
        const quint32 nf = (total + 127) / 128;
        const quint32 nd = nf > 109 ? (nf - 109 + 126) / 127 : 0;
        if (nf == f && nd == d)
            break;
        f = nf;
        d = nd;
    }
    const quint32 dirSector = n, fatStart = n + 1, difStart = n + 1 + f;
    std::vector<quint32> fat(size_t(f) * 128, freeSect);
    // The stream's sectors are chained in order, and the directory is a one-sector chain.
    for (quint32 i = 0; i + 1 < n; ++i)
        fat[i] = i + 1;
    fat[n - 1] = endOfChain;
    fat[dirSector] = endOfChain;
    for (quint32 k = 0; k < f; ++k)
        fat[fatStart + k] = fatSect;
    for (quint32 k = 0; k < d; ++k)
        fat[difStart + k] = difSect;

    Bytes h;
    h.b.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.b.append(QByteArray(16, '\0'));
    h.u16(0x003E);
    h.u16(0x0003);
    h.u16(0xFFFE);
    h.u16(0x0009);
    h.u16(0x0006);
    h.b.append(QByteArray(6, '\0'));
    h.u32(0);               // directory sectors (version 3: 0)
    h.u32(f);
    h.u32(dirSector);
    h.u32(0);
    h.u32(0x00001000);      // mini stream cutoff
    h.u32(endOfChain);      // no mini FAT
    h.u32(0);
    h.u32(d ? difStart : endOfChain);
    h.u32(d);
    // The first 109 FAT sector locations are stored in the header itself.
    for (quint32 k = 0; k < 109; ++k)
        h.u32(k < f ? fatStart + k : freeSect);

    // Builds one 128-byte directory entry. The name is padded to 64 bytes, and its length is given
    // in bytes including the terminator: "Workbook" gives 18. The entry has no siblings.
    auto entry = [](Bytes& out, const QString& name, unsigned type, quint32 child, quint32 start, quint32 size) {
        const qsizetype before = out.b.size();
        out.utf16(name.left(31));
        out.b.append(QByteArray(64 - (out.b.size() - before), '\0'));
        out.u16(name.isEmpty() ? 0 : unsigned((std::min<qsizetype>(name.size(), 31) + 1) * 2));
        out.u8(type);
        out.u8(1);          // black
        out.u32(noStream);
        out.u32(noStream);
        out.u32(child);
        out.b.append(QByteArray(16 + 4 + 8 + 8, '\0'));
        out.u32(start);
        out.u32(size);
        out.u32(0);
    };
    Bytes dir;
    // The root's child is entry 1, the stream. With no mini stream, its start is endOfChain and
    // its size 0. The two empty entries fill the 512-byte directory sector.
    entry(dir, QStringLiteral("Root Entry"), 5, 1, endOfChain, 0);
    // A stream shorter than 4096 bytes is declared as 4096, so the padding zeros are part of the
    // stream.
    entry(dir, streamName, 2, noStream, 0, quint32(stream.size() < 4096 ? 4096 : stream.size()));
    entry(dir, QString(), 0, noStream, 0, 0);
    entry(dir, QString(), 0, noStream, 0, 0);

    QByteArray out = h.b;
    out += data;
    out += dir.b;
    Bytes fatBytes;
    for (quint32 v : fat)
        fatBytes.u32(v);
    out += fatBytes.b;
    // Each DIF sector lists the next 127 FAT sector locations beyond the first 109. Its last slot
    // points to the next DIF sector, or to endOfChain for the last one.
    for (quint32 k = 0; k < d; ++k) {
        Bytes s;
        for (quint32 j = 0; j < 127; ++j) {
            const quint32 idx = 109 + k * 127 + j;
            s.u32(idx < f ? fatStart + idx : freeSect);
        }
        s.u32(k + 1 < d ? difStart + k + 1 : endOfChain);
        out += s.b;
    }
    return out;
}

}  // namespace xls
