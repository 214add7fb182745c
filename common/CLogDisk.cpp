/*
 * Keeps an in-memory list of log lines for one program copy and writes it to a text file named
 * from the clock, the program file or the application title. Loaded names the file. It then either
 * reads an existing dated file back into the list, keeping its encoding, or starts a fresh list
 * with a header. Log cleans and time-stamps each line and, with ContinuousWrite, calls writeStep.
 * writeStep locks the file and either appends the lines past written_ or rewrites the whole file,
 * then syncs it. Destroy adds the footer rule, writes once more and prunes old .log files in the
 * folder.
 */
#include "common/CLogDisk.h"
#include "common/qvmclock.h"
#include "common/formats/qvmformats.h"
#include "common/qvmtools_ini.h"
#include "common/qvmtools_text.h"
#include "platform/os/os.h"
#include "common/formats/qvmbasics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ends the header block, and Destroy adds it again as a footer unless IgnoreHeader is set.
const QString kRule = QString(65, QLatin1Char('-'));

// Pads to at least two digits without cutting longer numbers: 7 gives "07" and 123 stays "123".
QString two(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString date_part(const QDate& d)
{
    // Gives year_month_day with underscores, each part zero-padded; a year below 1000 still takes
    // four digits.
    return QStringLiteral("%1_%2_%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(two(d.month())).arg(two(d.day()));
}

// The name with the part from its last full stop (if any) replaced by ext. A title may hold "/" or ":" after
// its last full stop; they do not stop the search.
QString change_file_ext(const QString& name, const QString& ext)
{
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // With no full stop, ext is simply appended: "prog" with "2.log" gives "prog2.log", and so
    // does "prog.bin".
    return dot >= 0 ? name.left(dot) + ext : name + ext;
}

QString reason()
{
    // Must run before anything else can change errno, which is why callers take it before close or
    // ftruncate.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// pwrite writes at absolute offsets, so the descriptor's file position plays no part. Short writes
// loop and EINTR retries. A zero return or any other error gives false and may leave part of the
// bytes written; the caller undoes that part.
bool write_all(int fd, const QByteArray& bytes, qint64 offset)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), offset + done);
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            return false;
    }
    return true;
}

}  // namespace

TLogDisk::TLogDisk(QObject* AOwner) : QObject(AOwner) {}

TLogDisk::~TLogDisk()
{
    try {
        // Exceptions are caught because one leaving a destructor would end the program.
        Destroy();
    } catch (const std::exception& e) {
        qWarning("log %s: %s", qPrintable(FLogFileName), e.what());
    }
}

void TLogDisk::setFileNameFormat(TFileNameFormat v)
{
    FFileNameFormat = v;
    // Pruning is zeroed here, so setMaxLogFiles must come after this setter for a limit to hold.
    if (v == ffAppNameFormat)
        FMaxLogFiles = 0;
}

void TLogDisk::setFileSavePath(TFileSavePath v)
{
    FFileSavePath = v;
    // Same rule as for the name format: a limit set before this call is lost.
    if (v == spAppDirectory)
        FMaxLogFiles = 0;
}

QString TLogDisk::fileNameFor(TFileNameFormat format, int instance, const QDateTime& when, const QString& programFile,
                              const QString& title)
{
    // Copy number 0 adds nothing; copy 2 puts "2" just before ".log".
    const QString suffix = instance > 0 ? QString::number(instance) : QString();
    const QString date = date_part(when.date());
    const QString program = QFileInfo(programFile).fileName();
    switch (format) {
    case ffDateTimeFormat: {
        const QTime t = when.time();
        // For 09:05:07 the date part is followed by "_09_05_07", then the copy number and ".log".
        return date + QStringLiteral("_%1_%2_%3").arg(two(t.hour()), two(t.minute()), two(t.second())) + suffix +
               QStringLiteral(".log");
    }
    case ffAppNameFormat:
        // Only the file name of the program path is kept, and its extension becomes suffix +
        // ".log": "/opt/x/prog.bin" with copy 0 gives "prog.log".
        return change_file_ext(program, suffix + QStringLiteral(".log"));
    case ffDateFormat:
        return date + suffix + QStringLiteral(".log");
    case ffAppNameDateFormat:
        return date + QLatin1Char('_') + change_file_ext(program, suffix + QStringLiteral(".log"));
    case ffAppTitleFormat: {
        // The "_" is added before the extension change. A title without a full stop keeps it
        // ("Desk" gives "Desk_.log"). A title with one loses everything from its last full stop,
        // the "_" included.
        QString name = date + QLatin1Char('_') + change_file_ext(title + QLatin1Char('_'), suffix + QStringLiteral(".log"));
        // Slashes become underscores so the title cannot add folder levels; blanks, hyphens and
        // one fixed text are then removed.
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        name.remove(QStringLiteral("OVTA"));
        name.remove(QLatin1Char(' '));
        name.remove(QLatin1Char('-'));
        return name;
    }
    }
    // Reached only with a value outside the enum, giving an empty name.
    return {};
}

QString TLogDisk::logDirectoryFor(const QString& appData, const QString& title)
{
    QString t = title;
    // Slashes go before the split so that the title adds no folder levels beyond the two built
    // below.
    t.replace(QLatin1Char('/'), QLatin1Char('_'));
    t.remove(QLatin1Char('-'));
    QString rest;
    for (int n = 2; n <= 5; ++n)
        rest += field_of(t, n, QLatin1Char(' '));
    // The first level is field 1 of the blank-split title; the second is fields 2 to 5, as
    // field_of returns them, joined without separators.
    return appData + QStringLiteral("/Qvm systems/Logs/") + field_of(t, 1, QLatin1Char(' ')) + QLatin1Char('/') + rest +
           QLatin1Char('/');
}

QString TLogDisk::cleanLine(const QString& text)
{
    QString s = text;
    // Inner breaks become blanks so each logged text stays one file line. The line count of a file
    // read back by split_lines then matches the list that wrote it.
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return trim_blanks(s);
}

void TLogDisk::addHeader()
{
    // The labelled lines and the rule go only into the list; they reach the file with the next
    // writeStep.
    const QString program = os::program_file();
    FTSLog << QStringLiteral("Application:") + QFileInfo(program).fileName()
           << QStringLiteral("Path:") + os::program_dir() << QStringLiteral("UserName:") + os::user_name()
           << QStringLiteral("ComputerName:") + os::computer_name() << kRule;
}

void TLogDisk::Loaded()
{
    const QString title = os::application_title();
    // The clock is read once here, so this copy keeps one file name for its whole run.
    const QString name = fileNameFor(FFileNameFormat, Finstance, qvmclock::now(), os::program_file(), title);
    const QString folder = FFileSavePath == spLogDirectory ? logDirectoryFor(os::app_data_dir(), title) : os::program_dir();
    FLogFileName = folder + name;

    // Only names built from the date without the time of day can match a file from an earlier run,
    // and only these continue an existing file.
    const bool dated = FFileNameFormat == ffDateFormat || FFileNameFormat == ffAppNameDateFormat ||
                       FFileNameFormat == ffAppTitleFormat;
    if (dated && QFileInfo::exists(FLogFileName)) {
        QFile f(FLogFileName);
        if (!f.open(QIODevice::ReadOnly))
            throw tools_file_error(FLogFileName, f.errorString());
        const QByteArray bytes = f.readAll();
        QString text;
        // A byte order mark, if present, fixes the encoding later appends use and is stripped
        // before decoding. A file without one is read as UTF-8 and appended to as UTF-8 without a
        // mark.
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            encoding_ = Encoding::Utf8Bom;
            text = QString::fromUtf8(bytes.mid(3));
        } else if (bytes.startsWith("\xFF\xFE")) {
            encoding_ = Encoding::Utf16LE;
            text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
        } else if (bytes.startsWith("\xFE\xFF")) {
            encoding_ = Encoding::Utf16BE;
            text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
        } else {
            encoding_ = Encoding::Ansi;
            text = QString::fromUtf8(bytes);
        }
        FTSLog = split_lines(text);
        // Every line already in the file counts as written, so the first write appends only new
        // lines; a continued file gets no second header.
        written_ = int(FTSLog.size());
        replaceFile_ = false;
        return;
    }
    encoding_ = Encoding::Ansi;
    written_ = 0;
    // The two undated formats start their file afresh; a dated file that another copy starts meanwhile is kept.
    replaceFile_ = !dated;
    if (!FIgnoreHeader)
        addHeader();
    // With Active set, the file exists from the start even without ContinuousWrite.
    writeStep();
}

void TLogDisk::Log(const QString& AStr)
{
    // An inactive log drops the line entirely: it is neither kept nor passed to OnAddStringEvent.
    if (!FActive)
        return;
    const QString text = cleanLine(AStr);
    // The event gets the cleaned text without the time prefix.
    if (OnAddStringEvent)
        OnAddStringEvent(text);
    QString line = text;
    if (FLogWithTime) {
        const QTime t = qvmclock::now().time();
        const QChar sep = formats().time_separator;
        // The milliseconds take the same separator as the other parts: with ':' a line reads
        // "09:05:07:042|text".
        line = two(t.hour()) + sep + two(t.minute()) + sep + two(t.second()) + sep +
               QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0')) + QLatin1Char('|') + text;
    }
    FTSLog << line;
    // Otherwise lines wait in the list until SaveToDisk or Destroy writes them.
    if (FContinuousWrite)
        writeStep();
}

void TLogDisk::Log(const QStringList& AStrings)
{
    // cleanLine turns each CR LF joint into blanks, so a list is logged as one line.
    Log(AStrings.join(QStringLiteral("\r\n")));
}

void TLogDisk::Log(const QString& AStr, const QString& Value)
{
    Log(AStr + QLatin1Char(' ') + Value);
}

void TLogDisk::Log(const QString& AStr, const char* Value)
{
    Log(AStr, QString::fromUtf8(Value));
}

void TLogDisk::Log(const QString& AStr, int Value)
{
    Log(AStr, QString::number(Value));
}

void TLogDisk::Log(const QString& AStr, bool Value)
{
    Log(AStr, Value ? QStringLiteral("True") : QStringLiteral("False"));
}

void TLogDisk::SaveToDisk()
{
    writeStep();
}

// Writes under an exclusive lock: a file started afresh gets every line, otherwise the lines not yet written
// are added at its end. The result equals the whole line list as long as no other copy shares the file, and
// keeps both copies' lines when one does. Each write reaches the disk before it returns.
void TLogDisk::writeStep()
{
    // Before Loaded names the file nothing is written, and written_ stays as it is.
    if (!FActive || FLogFileName.isEmpty())
        return;
    const QFileInfo fi(FLogFileName);
    const QString folder = fi.absolutePath();
    if (!QDir().mkpath(folder))
        throw tools_file_error(folder, QStringLiteral("the folder cannot be created"));
    // LogPath is set only once a write gets this far.
    FLogPath = folder + QLatin1Char('/');

    const QByteArray path = QFile::encodeName(FLogFileName);
    int fd;
    do {
        // There is no O_TRUNC, so existing content survives the open; whether it is replaced is
        // decided only under the lock.
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw tools_file_error(FLogFileName, reason());
    int rc;
    do {
        // Blocks until another holder releases the lock, so a second copy on the same file waits
        // here.
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    struct stat st;
    // The size is read while holding the lock, so it includes lines another copy appended
    // meanwhile.
    if (rc != 0 || ::fstat(fd, &st) != 0) {
        const QString why = reason();
        ::close(fd);
        throw tools_file_error(FLogFileName, why);
    }
    // The lines name customers and statements: owner and group only, also for a file an older copy made.
    if ((st.st_mode & S_IRWXO) != 0)
        ::fchmod(fd, st.st_mode & 07770);

    QByteArray bom;
    switch (encoding_) {
    case Encoding::Ansi: break;
    case Encoding::Utf8Bom: bom = "\xEF\xBB\xBF"; break;
    case Encoding::Utf16LE: bom = "\xFF\xFE"; break;
    case Encoding::Utf16BE: bom = "\xFE\xFF"; break;
    }
    // The bytes are encoded without a byte order mark; Ansi and Utf8Bom both give UTF-8.
    const bool wide = encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE;
    auto encode = [&](const QString& text) -> QByteArray {
        if (encoding_ == Encoding::Utf16LE)
            return QStringEncoder(QStringEncoder::Utf16LE).encode(text);
        if (encoding_ == Encoding::Utf16BE)
            return QStringEncoder(QStringEncoder::Utf16BE).encode(text);
        return text.toUtf8();
    };

    const qint64 size = st.st_size;
    // An empty file counts as a fresh one. It gets the mark and every line, even lines counted as
    // written before the file was emptied.
    const bool whole = replaceFile_ || size == 0;
    // written_ is capped by the list size. from is 0 whenever the whole file is rewritten.
    int from = whole ? 0 : std::min<int>(written_, int(FTSLog.size()));
    QString text;
    // A file holding no more than its mark needs no leading line break.
    if (!whole && size > bom.size()) {
        // A file that does not end its last line gets a line break first.
        const int unit = wide ? 2 : 1;
        QByteArray last(unit, '\0');
        // The last code unit is one byte, or two for UTF-16; a short read skips the check and adds
        // no break.
        if (::pread(fd, last.data(), size_t(unit), size - unit) == unit) {
            // In UTF-16 both bytes count: U+010A ends in the byte of a LF too.
            const char c = encoding_ == Encoding::Utf16BE ? last[1] : last[0];
            // In UTF-8 a single CR or LF byte is that character. In UTF-16 the other byte must
            // also be zero: little-endian 0A 00 ends a line, 0A 01 does not.
            const bool high_zero = !wide || (encoding_ == Encoding::Utf16BE ? last[0] : last[1]) == 0;
            if (!high_zero || (c != '\n' && c != '\r'))
                text += QStringLiteral("\r\n");
        }
    }
    for (int i = from; i < FTSLog.size(); ++i)
        text += FTSLog.at(i) + QStringLiteral("\r\n");
    QByteArray bytes = encode(text);
    // The mark for the file's encoding goes first only when the whole file is written.
    if (whole)
        bytes.prepend(bom);

    bool ok = true;
    if (whole)
        ok = ::ftruncate(fd, 0) == 0 && write_all(fd, bytes, 0);
    else
        ok = write_all(fd, bytes, size);
    if (ok)
        ok = ::fdatasync(fd) == 0 || errno == EINVAL;
    if (!ok) {
        const QString why = reason();
        // Undo the part written: an append goes back to the old end; a file started afresh goes back to empty,
        // so the next write starts it again instead of adding to half a file.
        if (::ftruncate(fd, whole ? 0 : size) != 0) {
            // nothing more to undo
        }
        ::close(fd);
        throw tools_file_error(FLogFileName, why);
    }
    ::close(fd);
    // Lines count as written only after a successful write. After a throw, written_ and
    // replaceFile_ stay unchanged and the next write retries the same lines.
    written_ = int(FTSLog.size());
    replaceFile_ = false;
    // Runs after the file is closed and the counters are updated.
    if (OnSaveEvent)
        OnSaveEvent(this);
}

void TLogDisk::prune()
{
    // A limit of zero or less keeps every file.
    if (FMaxLogFiles <= 0 || FLogFileName.isEmpty())
        return;
    const QDir dir(QFileInfo(FLogFileName).absolutePath());
    // Every .log file in the log's folder counts, the current file included.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden | QDir::System);
    QStringList paths;
    for (const QFileInfo& f : files)
        paths << f.absoluteFilePath();
    // Compares code units with only ASCII a to z folded to upper case, so the order does not
    // depend on the locale. Names that start with the date part sort oldest first.
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const int n = int(std::min(a.size(), b.size()));
        for (int i = 0; i < n; ++i) {
            char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
            if (x >= 'a' && x <= 'z')
                x = char16_t(x - 32);
            if (y >= 'a' && y <= 'z')
                y = char16_t(y - 32);
            if (x != y)
                return x < y;
        }
        // When one path is a prefix of the other, the shorter sorts first.
        return a.size() < b.size();
    });
    // Removes the first size minus MaxLogFiles paths: with 12 files and a limit of 10, the two
    // lowest go.
    for (int i = 0; i < paths.size() - FMaxLogFiles; ++i)
        QFile::remove(paths.at(i));  // a file that cannot go stays
}

void TLogDisk::Destroy()
{
    if (destroyed_)
        return;
    // Set before anything can throw, so the destructor does not repeat a Destroy that failed.
    destroyed_ = true;
    if (!FIgnoreHeader)
        FTSLog << kRule;
    writeStep();
    // A write error throws before this, so clear and prune are skipped and the lines stay in the
    // list.
    FTSLog.clear();
    // Runs whether or not the log is Active, once a file name is set.
    prune();
}
