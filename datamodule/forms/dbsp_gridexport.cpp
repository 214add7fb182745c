// What a data grid shows into a spreadsheet, a print copy of a grid, the save steps of a web-client session,
// and a file move that never leaves the target half-written.
#include "datamodule/dbsp.h"
#include "datamodule/forms/dbsp_gridexport.h"
#include "datamodule/forms/pwp.h"

#include "common/qvmtools.h"
#include "common/formats/qvmnumbers.h"
#include "platform/grid/dbgrid.h"
#include "platform/report/export.h"
#include "platform/report/xls_writer.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString cancel_caption = QStringLiteral("Άκυρο");

// The field a grid column shows: its field name, and the dataset's field of exactly that name.
struct column {
    int logical = 0;
    kndb::Field* field = nullptr;
    QString title;
    int pixels = 0;
};

QString column_field_name(const TDBGrid* g, int logical)
{
    const QStringList named = g->dataModel()->columns();
    if (!named.isEmpty())
        return named.value(logical);
    kndb::Field* f = g->dataModel()->fieldAt(logical);
    return f ? f->fieldName() : QString();
}

kndb::Field* exact_field(kndb::Dataset* ds, const QString& name)
{
    for (kndb::Field* f : ds->fields())
        if (f->fieldName() == name)
            return f;
    return nullptr;
}

// The grid's columns that are shown and have their field, in the grid's order.
std::vector<column> exported_columns(const TDBGrid* g)
{
    std::vector<column> out;
    kndb::Dataset* ds = g->dataset();
    const QHeaderView* h = g->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (g->isColumnHidden(logical))
            continue;
        kndb::Field* f = exact_field(ds, column_field_name(g, logical));
        if (!f)
            continue;
        out.push_back({logical, f, g->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString(),
                       g->columnWidth(logical)});
    }
    return out;
}

// The spreadsheet library's conversion of pixels to character widths.
double pixels_to_width(int pixels)
{
    return pixels <= 12 ? pixels / 12.0 : (pixels - 5) / 7.0;
}

// One cell as the export writes it.
enum class cell_kind { text, number, date, datetime, empty_date, empty_datetime, boolean, empty };
struct cell {
    cell_kind kind = cell_kind::empty;
    QString text;
    double number = 0;
};

// The UTF-8 of `t` as QString::toUtf8 writes it ("?" for a lone surrogate), written at `at`, where there is room
// for three bytes a UTF-16 unit; returns the end.
char* put_utf8(char* at, QStringView t)
{
    const char16_t* p = t.utf16();
    const char16_t* const end = p + t.size();
    while (p < end) {
        const char32_t c = *p++;
        if (c < 0x80) {
            *at++ = char(c);
        } else if (c < 0x800) {
            *at++ = char(0xC0 | (c >> 6));
            *at++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
                const char32_t u = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
                *at++ = char(0xF0 | (u >> 18));
                *at++ = char(0x80 | ((u >> 12) & 0x3F));
                *at++ = char(0x80 | ((u >> 6) & 0x3F));
                *at++ = char(0x80 | (u & 0x3F));
            } else {
                *at++ = '?';
            }
        } else {
            *at++ = char(0xE0 | (c >> 12));
            *at++ = char(0x80 | ((c >> 6) & 0x3F));
            *at++ = char(0x80 | (c & 0x3F));
        }
    }
    return at;
}

bool fsync_path(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The sheet the export fills, in one of the three file kinds.
class sheet {
public:
    virtual ~sheet() = default;
    virtual void header(int col, const QString& title, int pixels) = 0;
    virtual void put(int row, int col, const cell& c) = 0;
    virtual void save(const QString& file) = 0;
};

// The workbook is written beside the target under a hidden name and moved into place only when it is whole, so
// a failed export leaves the target as it was.
class xlsx_sheet : public sheet {
public:
    explicit xlsx_sheet(const QString& file) : file_(file)
    {
        const QFileInfo fi(file);
        QTemporaryFile reserve(fi.absoluteDir().filePath(QLatin1Char('.') + fi.fileName() + QStringLiteral(".XXXXXX.part")));
        reserve.setAutoRemove(false);
        if (!reserve.open())
            throw GridExportError(file, reserve.errorString());
        temp_ = reserve.fileName();
        reserve.close();
        const QByteArray name = QFile::encodeName(temp_);
        // Rows go to disk as they are finished and texts stay in their cells, instead of the whole sheet
        // and a table of every text being held until the end; the export writes row after row.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        wb_ = workbook_new_opt(name.constData(), &options);
        if (!wb_)
            throw GridExportError(file, QStringLiteral("the workbook cannot be made"));
        ws_ = workbook_add_worksheet(wb_, nullptr);
        datetime_ = workbook_add_format(wb_);
        format_set_num_format(datetime_, (date_mask() + QLatin1Char(' ') + time_mask()).toUtf8().constData());
        date_ = workbook_add_format(wb_);
        format_set_num_format(date_, date_mask().toUtf8().constData());
        header_ = workbook_add_format(wb_);
        format_set_pattern(header_, LXW_PATTERN_SOLID);
        format_set_bg_color(header_, 0xD8E4BC);   // red 216, green 228, blue 188
    }
    ~xlsx_sheet() override
    {
        if (wb_)
            lxw_workbook_free(wb_);   // released without writing the file
        if (!temp_.isEmpty())
            QFile::remove(temp_);
    }
    void header(int col, const QString& title, int pixels) override
    {
        check(worksheet_write_string(ws_, 0, lxw_col_t(col), title.toUtf8().constData(), header_));
        check(worksheet_set_column_pixels(ws_, lxw_col_t(col), lxw_col_t(col), uint32_t(std::max(0, pixels)), nullptr));
    }
    void put(int row, int col, const cell& c) override
    {
        const lxw_row_t r = lxw_row_t(row);
        const lxw_col_t k = lxw_col_t(col);
        switch (c.kind) {
        case cell_kind::text: check(worksheet_write_string(ws_, r, k, utf8(c.text), nullptr)); break;
        case cell_kind::number: check(worksheet_write_number(ws_, r, k, c.number, nullptr)); break;
        case cell_kind::date: check(worksheet_write_number(ws_, r, k, c.number, date_)); break;
        case cell_kind::datetime: check(worksheet_write_number(ws_, r, k, c.number, datetime_)); break;
        case cell_kind::empty_date: check(worksheet_write_blank(ws_, r, k, date_)); break;
        case cell_kind::empty_datetime: check(worksheet_write_blank(ws_, r, k, datetime_)); break;
        case cell_kind::boolean: check(worksheet_write_boolean(ws_, r, k, c.number != 0, nullptr)); break;
        case cell_kind::empty: break;
        }
    }
    void save(const QString&) override
    {
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        check(workbook_close(wb));
        const QString target = QFileInfo(file_).absoluteFilePath();
        const QByteArray from = QFile::encodeName(temp_), to = QFile::encodeName(target);
        if (::chmod(from.constData(), report::replacing_mode(target)) != 0 || !fsync_path(temp_, false))
            throw GridExportError(file_, QString::fromLocal8Bit(std::strerror(errno)));
        if (::rename(from.constData(), to.constData()) != 0)
            throw GridExportError(file_, QString::fromLocal8Bit(std::strerror(errno)));
        temp_.clear();
        fsync_path(QFileInfo(file_).absolutePath(), true);
    }

private:
    void check(lxw_error e) const
    {
        if (e != LXW_NO_ERROR)
            throw GridExportError(file_, QString::fromUtf8(lxw_strerror(e)));
    }
    // A text as the library takes it, in one buffer for every cell (the library copies it).
    const char* utf8(const QString& t)
    {
        text_.resize(size_t(3 * t.size() + 1));
        *put_utf8(text_.data(), t) = '\0';
        return text_.data();
    }
    QString file_, temp_;
    std::string text_;
    lxw_workbook* wb_ = nullptr;
    lxw_worksheet* ws_ = nullptr;
    lxw_format *datetime_ = nullptr, *date_ = nullptr, *header_ = nullptr;
};

class xls_sheet : public sheet {
public:
    xls_sheet()
    {
        date_.numberFormat = date_mask();
        datetime_.numberFormat = date_mask() + QLatin1Char(' ') + time_mask();
        header_.fill = 0xD8E4BC;
    }
    void header(int col, const QString& title, int pixels) override
    {
        guard([&] {
            wb_.setText(0, col, title, header_);
            wb_.setColumnWidth(col, pixels_to_width(pixels));
        });
    }
    void put(int row, int col, const cell& c) override
    {
        guard([&] {
            switch (c.kind) {
            case cell_kind::text: wb_.setText(row, col, c.text); break;
            case cell_kind::number:
            case cell_kind::boolean: wb_.setNumber(row, col, c.number); break;
            case cell_kind::date: wb_.setNumber(row, col, c.number, date_); break;
            case cell_kind::datetime: wb_.setNumber(row, col, c.number, datetime_); break;
            case cell_kind::empty_date: wb_.setBlank(row, col, date_); break;
            case cell_kind::empty_datetime: wb_.setBlank(row, col, datetime_); break;
            case cell_kind::empty: break;
            }
        });
    }
    void save(const QString& file) override
    {
        QByteArray bytes;
        guard([&] { bytes = wb_.toBytes(); }, file);
        QSaveFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw GridExportError(file, f.errorString());
    }

private:
    template <class F> void guard(F&& f, const QString& file = {})
    {
        try {
            f();
        } catch (const xls::XlsError& e) {
            throw GridExportError(file, QString::fromUtf8(e.what()));
        }
    }
    xls::Workbook wb_;
    xls::CellStyle date_, datetime_, header_;
};

// Delimited text: ";" between fields, CR LF after rows, UTF-8 with its byte-order mark; a field holding the
// separator, a quote or a line break is quoted. The text is built as the cells come, row after row; a large
// export goes to the file's temporary copy block by block (the file itself is replaced only when all is written).
class csv_sheet : public sheet {
public:
    explicit csv_sheet(const QString& file)
        : file_(file),
          date_pattern_(formats().short_date_format),
          datetime_pattern_(formats().short_date_format + QLatin1Char(' ') + formats().short_time_format)
    {
        out_.reserve(block + block / 4);
        out_ += "\xEF\xBB\xBF";
    }
    void header(int col, const QString& title, int) override { put_text(0, col, title); }
    void put(int row, int col, const cell& c) override
    {
        switch (c.kind) {
        case cell_kind::text: put_text(row, col, c.text); break;
        case cell_kind::number: put_number(row, col, c.number); break;
        case cell_kind::date: put_text(row, col, date_str(date_pattern_, c.number)); break;
        case cell_kind::datetime: put_text(row, col, date_str(datetime_pattern_, c.number)); break;
        case cell_kind::boolean: put_ascii(row, col, c.number != 0 ? "TRUE" : "FALSE"); break;
        default: move_to(row, col); break;
        }
    }
    void save(const QString&) override
    {
        if (row_ >= 0)
            out_ += "\r\n";
        write_block();
        if (!file_.commit())
            throw GridExportError(file_.fileName(), file_.errorString());
    }

private:
    static constexpr qsizetype block = qsizetype(1) << 18;

    // The text so far to the file; the buffer is used again, its memory already at hand.
    void write_block()
    {
        if (!file_.isOpen() && !file_.open(QIODevice::WriteOnly))
            throw GridExportError(file_.fileName(), file_.errorString());
        if (file_.write(out_) != out_.size())
            throw GridExportError(file_.fileName(), file_.errorString());
        out_.truncate(0);
    }
    // Ends the rows before `row` and puts the separators up to the field `col` of it.
    void move_to(int row, int col)
    {
        for (; row_ < row; ++row_, col_ = 0) {
            if (row_ < 0)
                continue;
            out_ += "\r\n";
            if (out_.size() >= block)
                write_block();
        }
        for (; col_ < col; ++col_)
            out_ += ';';
    }
    void put_ascii(int row, int col, const char* t)
    {
        move_to(row, col);
        out_ += t;
    }
    void put_number(int row, int col, double v)
    {
        // A whole number of up to 15 digits is its digits, as 15 significant digits write it.
        if (v == std::trunc(v) && std::fabs(v) < 1e15) {
            char digits[24];
            const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(v));
            move_to(row, col);
            out_.append(digits, r.ptr - digits);
            return;
        }
        put_text(row, col, QString::number(v, 'g', 15).replace(QLatin1Char('.'), formats().decimal_separator));
    }
    void put_text(int row, int col, const QString& t)
    {
        move_to(row, col);
        const qsizetype start = out_.size();
        out_.resize(start + 3 * t.size());
        const char* const first = out_.data() + start;
        const char* const last = put_utf8(out_.data() + start, t);
        out_.resize(last - out_.constData());
        // The separator, quote and line breaks are single bytes in UTF-8 and never part of another character.
        bool quote = false;
        for (const char* p = first; p < last && !quote; ++p)
            quote = *p == ';' || *p == '"' || *p == '\n' || *p == '\r';
        if (!quote)
            return;
        const QByteArray field = out_.mid(start);
        out_.truncate(start);
        out_ += '"';
        for (char ch : field) {
            if (ch == '"')
                out_ += '"';
            out_ += ch;
        }
        out_ += '"';
    }
    QSaveFile file_;
    QByteArray out_;
    int row_ = -1, col_ = 0;
    const QString date_pattern_, datetime_pattern_;
};

// Separators that reading the shown text back can only take for themselves.
bool plain_separators(const format_settings& fs)
{
    auto plain = [](QChar c) { return !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('-') && c != QLatin1Char('+'); };
    return plain(fs.decimal_separator) && plain(fs.thousand_separator) && fs.decimal_separator != fs.thousand_separator;
}

// A number as the field's display format shows it, read back.
double as_shown(const kndb::Field& f, double v)
{
    if (f.displayFormat.isEmpty())
        return QString::number(v, 'g', 15).toDouble();
    const format_settings& fs = formats();
    double shown = 0;
    if (plain_separators(fs) && pattern_value(f.displayFormat, v, &shown))
        return shown;
    QString t = format_float(f.displayFormat, v);
    if (!fs.thousand_separator.isNull())
        t.remove(fs.thousand_separator);
    t.replace(fs.decimal_separator, QLatin1Char('.'));
    bool ok = false;
    const double back = t.toDouble(&ok);
    return ok ? back : v;
}

cell cell_of(const kndb::Field& f, bool no_decimals)
{
    cell c;
    const QVariant v = f.value();
    const bool null = !v.isValid() || v.isNull();
    switch (f.dataType()) {
    case kndb::FieldType::Date:
        if (null)
            c.kind = cell_kind::empty_date;
        else {
            c.kind = cell_kind::date;
            c.number = to_day_count(v.toDate());
        }
        return c;
    case kndb::FieldType::DateTime:
        if (null)
            c.kind = cell_kind::empty_datetime;
        else {
            c.kind = cell_kind::datetime;
            c.number = to_day_count(v.toDateTime());
        }
        return c;
    default: break;
    }
    if (null)
        return c;
    switch (f.dataType()) {
    case kndb::FieldType::Float:
        c.kind = cell_kind::number;
        c.number = no_decimals ? v.toDouble() : as_shown(f, v.toDouble());
        break;
    case kndb::FieldType::SmallInt:
    case kndb::FieldType::Integer:
    case kndb::FieldType::LargeInt:
        c.kind = cell_kind::number;
        c.number = double(v.toLongLong());
        break;
    case kndb::FieldType::Time:
        c.kind = cell_kind::number;
        c.number = v.toTime().msecsSinceStartOfDay() / 86400000.0;
        break;
    case kndb::FieldType::Boolean:
        c.kind = cell_kind::boolean;
        c.number = v.toBool() ? 1 : 0;
        break;
    default:
        c.kind = cell_kind::text;
        c.text = v.toString();
        break;
    }
    return c;
}

QString lower_extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot) + name.mid(dot).toLower();
}

}  // namespace

void Tdbs::export_dbgrid_to_xls(TDBGrid* ds, const QString& filename_)
{
    if (!ds || !ds->dataset())
        return;
    kndb::Dataset* data = ds->dataset();
    const bool no_decimals = str_to_bool(newINI(tempcur + QStringLiteral("settings.ini"), QStringLiteral("General"),
                                                QStringLiteral("no_decimals"), QStringLiteral("0"), restore));
    // The writer by the file's extension; no name or an unknown one gives the xls sheet.
    const QString lower = filename_.toLower();
    std::unique_ptr<sheet> out;
    if (lower.endsWith(QLatin1String(".csv")))
        out = std::make_unique<csv_sheet>(filename_);
    else if (lower.endsWith(QLatin1String(".xlsx")) && !is_blank(filename_))
        out = std::make_unique<xlsx_sheet>(filename_);
    else
        out = std::make_unique<xls_sheet>();
    // The grid's shown columns; a progress window of its own unless one is open.
    const std::vector<column> cols = exported_columns(ds);
    const bool own_progress = pw && !pw->isVisible();
    if (own_progress)
        pw->progress_window(QFileInfo(filename_).fileName(), pp_open, data->recordCount(), false);
    struct close_progress {
        bool on;
        ~close_progress()
        {
            if (on && pw)
                pw->progress_window(QString(), pp_close, 0, false);
        }
    } closing{own_progress};
    // The grid's selection does not follow every record of the walk; it catches up at the end.
    struct resume_grid {
        TDBGrid* g;
        ~resume_grid() { g->suspendCursorSync(false); }
    } resume{ds};
    ds->suspendCursorSync(true);
    data->first();
    int row = 1;   // 0-based: the header is row 0
    while (!data->eof()) {
        // The titles go with the first record, before its cells: the writers take the rows in order.
        if (row == 1)
            for (int col = 0; col < int(cols.size()); ++col)
                out->header(col, cols[size_t(col)].title, cols[size_t(col)].pixels);
        int col = 0;
        for (const column& c : cols) {
            out->put(row, col, cell_of(*c.field, no_decimals));
            ++col;
        }
        data->next();
        if (pw && pw->isVisible())
            pw->progress_window(QString(), pp_progress, -1, false);
        ++row;
    }
    if (!is_blank(filename_))
        out->save(filename_);
}

void Tdbs::copy_to_advgrid(TDBGrid* DBGrid_, TDBGrid* print_temp_grid_)
{
    if (!DBGrid_ || !print_temp_grid_)
        return;
    // The source is only read here; its grid keeps following its dataset.
    // The copy shows the source's dataset with all its columns in their own order.
    TDBGrid* p = print_temp_grid_;
    QHeaderView* h = p->horizontalHeader();
    for (int c = 0; c < p->model()->columnCount(); ++c)
        p->setColumnHidden(c, false);
    p->setColumns({});
    p->setDataset(nullptr);
    p->setDataset(DBGrid_->dataset());
    for (int c = 0; c < h->count(); ++c)
        h->moveSection(h->visualIndex(c), c);
    // The copy's columns in the source's visual order.
    const int last = h->count() - 1;
    auto counterpart = [p](const QString& name) {
        for (int c = 0; c < p->model()->columnCount(); ++c)
            if (column_field_name(p, c) == name)
                return c;
        return -1;
    };
    const QHeaderView* src = DBGrid_->horizontalHeader();
    for (int v = 0; v < src->count(); ++v) {
        const int k = counterpart(column_field_name(DBGrid_, src->logicalIndex(v)));
        if (k >= 0)
            h->moveSection(h->visualIndex(k), last);
    }
    // Only the columns the source shows.
    for (int c = 0; c <= last; ++c)
        p->setColumnHidden(c, true);
    for (int v = 0; v < src->count(); ++v) {
        const int logical = src->logicalIndex(v);
        if (DBGrid_->isColumnHidden(logical))
            continue;
        const int k = counterpart(column_field_name(DBGrid_, logical));
        if (k >= 0)
            p->setColumnHidden(k, false);
    }
}

bool Tdbs::savedialog_webclient(TSaveDialog* dialog_)
{
    if (!dialog_)
        return false;
    if (app_running_id != QLatin1String("webclient"))
        return dialog_->Execute();
    QList<TOpenDialog::FilterPair> pairs = TOpenDialog::filterPairs(dialog_->Filter);
    pairs.insert(std::min<qsizetype>(3, pairs.size()), {cancel_caption, cancel_caption});
    QStringList buttons;
    for (const auto& p : pairs)
        buttons << p.description;
    const int chosen = msgbox::ask(msgbox::Kind::Confirmation, QString(), buttons);
    if (chosen < 0 || chosen > 8 || chosen >= pairs.size())
        return false;
    const auto& p = pairs[chosen];
    if (p.description == cancel_caption && p.pattern == cancel_caption)
        return false;
    QString ext = p.pattern;
    const qsizetype star = ext.indexOf(QLatin1Char('*'));
    if (star >= 0)
        ext.remove(star, 1);
    dialog_->FileName = QDir::tempPath() + QLatin1Char('/') + greeklish(dialog_->FileName) + ext;
    return true;
}

void Tdbs::move_the_file_webclient(const QString& filename_)
{
    if (app_running_id != QLatin1String("webclient"))
        return;
    const QString target = webclient_downloads() + lower_extension(greeklish(QFileInfo(filename_).fileName()));
    if (!move_file_replacing(filename_, target))
        move_file_replacing(filename_, target);   // a second failure leaves the file where it is
}

bool Tdbs::move_file_replacing(const QString& source, const QString& target)
{
    const QByteArray src = QFile::encodeName(source), dst = QFile::encodeName(target);
    const QString folder = QFileInfo(target).absolutePath();
    if (::rename(src.constData(), dst.constData()) == 0)
        return fsync_path(target, false) && fsync_path(folder, true);
    if (errno != EXDEV)
        return false;
    // Another file system: a copy beside the target, written through, then renamed over it.
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    ::fstat(in, &st);
    QByteArray tmpl = QFile::encodeName(folder + QLatin1Char('/') + QLatin1Char('.') + QFileInfo(target).fileName() +
                                        QStringLiteral(".XXXXXX"));
    const int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n && ok;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(tmpl.constData(), dst.constData()) == 0;
    if (!ok) {
        ::unlink(tmpl.constData());
        return false;
    }
    fsync_path(folder, true);
    ::unlink(src.constData());
    return true;
}

