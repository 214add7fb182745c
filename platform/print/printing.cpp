/*
 * Sends print output either to the CUPS scheduler or, when KN_PRINT_TO_PDF names a folder, to PDF
 * files in that folder. A Job renders through a QPrinter into a hidden PDF part file. finish()
 * then either submits that file to the server as a print-job request over a cups_connection, whose
 * every wait is bounded, or renames it to its final name in the folder. The printer list, the
 * default and the selection are module-wide statics, and an open PrinterListScope keeps one server
 * reading for all calls inside it. print_text, print_image and print_image_pages open a job on the
 * current printer, paint it and finish it.
 */
#include "platform/print/printing.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextDocument>
#include <QTemporaryFile>
#include <QTextOption>

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <optional>
#include <utility>

namespace printing {
namespace {

// The printer chosen by select_printer; it stays empty until a selection is made.
QString& selected()
{
    static QString name;
    return name;
}

QString& last_pdf()
{
    static QString path;
    return path;
}

// One counter for all publishes in this process, so names made in the same millisecond still
// differ.
int& sequence()
{
    static int n = 0;
    return n;
}

// Every character other than a letter, a digit, '-' or '_' becomes '_', and an empty name gives
// "printer". Example: "HP Laser/2" becomes "HP_Laser_2".
QString file_safe(const QString& name)
{
    QString out;
    for (QChar c : name)
        out += (c.isLetterOrNumber() || c == u'-' || c == u'_') ? c : QChar(u'_');
    return out.isEmpty() ? QStringLiteral("printer") : out;
}

// A PDF job is written under a hidden name of its own and published under its final name only once it is
// complete, so a reader of the folder never sees half a job; the final name is taken without replacing any file,
// also against another process publishing at the same moment.
QString part_file(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw PrintError("cannot create the PDF folder " + folder.toStdString());
    QTemporaryFile part(QDir(folder).filePath(QStringLiteral(".job_XXXXXX.part")));
    // Without this, the file would be deleted when the QTemporaryFile goes out of scope here. From
    // now on the Job removes it, or publish_pdf renames it.
    part.setAutoRemove(false);
    if (!part.open())
        throw PrintError("cannot write in " + folder.toStdString() + ": " + part.errorString().toStdString());
    return part.fileName();
}

// Names are "<stamp>_<n>_<printer>.pdf" with n padded to four digits. Example: sequence 7 with
// printer "Desk 1" ends in "_0007_Desk_1.pdf". Each try takes a fresh number.
QString publish_pdf(const QString& part, const QString& folder, const QString& printer)
{
    const QByteArray from = QFile::encodeName(part);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmsszzz"));
    for (int tries = 0; tries < 100000; ++tries) {
        const int n = ++sequence();
        const QString path = QDir(folder).filePath(
            QStringLiteral("%1_%2_%3.pdf").arg(stamp).arg(n, 4, 10, QChar(u'0')).arg(file_safe(printer)));
        const QByteArray to = QFile::encodeName(path);
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting, so a name taken in the
        // meantime moves on to the next number.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return path;
        if (errno == EEXIST)
            continue;
        // EINVAL, ENOSYS and ENOTSUP are read as the no-replace flag being unsupported; any other
        // error stops trying.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            break;
        // A file system without no-replace renames: a hard link fails as well when the name is taken.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    // The error text is taken before unlink can change errno. The part file is removed, so a
    // failed publish leaves nothing behind.
    const std::string why = std::strerror(errno);
    ::unlink(from.constData());
    throw PrintError("cannot put the PDF job into " + folder.toStdString() + ": " + why);
}

// Image sizes are taken as screen pixels and scaled by the printer DPI over this value; the
// fallback without a screen is 96.
int screen_dpi_x()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? qRound(s->logicalDotsPerInchX()) : 96;
}

int screen_dpi_y()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? qRound(s->logicalDotsPerInchY()) : 96;
}

// The print server is asked through a connection of our own that waits a bounded time for each answer: a
// scheduler that takes the connection and then never answers (hung, or stopped) costs a few seconds and is a
// printer fault, where the library's shared connection (and Qt's printer list over it) would wait for good.
constexpr int answer_ms = 2000;
// After a server did not answer, it is not asked again for a while: a tick a second would otherwise spend
// most of its time waiting on it.
constexpr int quiet_ms = 10000;

// Maps each server to the deadline before which it is not asked again. fell_silent sets an entry,
// and the cups_connection constructor clears it once it has expired.
QHash<QByteArray, QDeadlineTimer>& quiet_servers()
{
    static QHash<QByteArray, QDeadlineTimer> q;
    return q;
}

QString server_name(const QByteArray& server) { return QString::fromUtf8(server); }

QString no_answer(const QByteArray& server)
{
    return QStringLiteral("the print server %1 does not answer").arg(server_name(server));
}

// Holds one HTTP connection of its own to cupsServer() on ippPort(). It refuses at once while that
// server is in its quiet period, and starts one when connecting or an answer times out. It is not
// copyable because it owns http_.
class cups_connection {
public:
    cups_connection() : server_(cupsServer())
    {
        auto& quiet = quiet_servers();
        if (const auto it = quiet.constFind(server_); it != quiet.cend()) {
            if (!it->hasExpired())
                throw PrintError(no_answer(server_).toStdString());
            quiet.remove(server_);
        }
        int cancel = 0;
        // cancel stays 0, so only answer_ms bounds the connect wait.
        http_ = httpConnect2(server_.constData(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, answer_ms, &cancel);
        if (!http_) {
            // errno is saved first, since building the message may change it.
            const int e = errno;
            if (e == ETIMEDOUT)
                fell_silent();
            throw PrintError(QStringLiteral("the print server %1 cannot be reached: %2")
                                 .arg(server_name(server_), QString::fromLocal8Bit(std::strerror(e)))
                                 .toStdString());
        }
        // Each later wait on this connection is limited to answer_ms / 1000.0 seconds (2) with no
        // callback, so a silent server ends in a timeout error instead of a hang.
        httpSetTimeout(http_, answer_ms / 1000.0, nullptr, nullptr);
    }
    ~cups_connection() { httpClose(http_); }
    cups_connection(const cups_connection&) = delete;
    cups_connection& operator=(const cups_connection&) = delete;

    // The server's answer to the request (taken over), with its status; `file` is sent as the document. Throws
    // PrintError when no answer comes.
    std::unique_ptr<ipp_t, void (*)(ipp_t*)> ask(ipp_t* request, const char* resource, const QString& file = {})
    {
        ipp_t* answer = file.isEmpty() ? cupsDoRequest(http_, request, resource)
                                       : cupsDoFileRequest(http_, request, resource, QFile::encodeName(file).constData());
        if (!answer) {
            if (httpError(http_) == ETIMEDOUT) {
                fell_silent();
                throw PrintError(no_answer(server_).toStdString());
            }
            // The library's own error text is used when it has one and its last status is not OK;
            // otherwise the text is strerror of the HTTP error.
            const char* why = cupsLastErrorString();
            throw PrintError(QStringLiteral("the print server %1 gave no answer: %2")
                                 .arg(server_name(server_),
                                      why && *why && cupsLastError() != IPP_STATUS_OK
                                          ? QString::fromUtf8(why)
                                          : QString::fromLocal8Bit(std::strerror(httpError(http_))))
                                 .toStdString());
        }
        return {answer, ippDelete};
    }
    QString server() const { return server_name(server_); }

private:
    void fell_silent() { quiet_servers().insert(server_, QDeadlineTimer(quiet_ms)); }
    QByteArray server_;
    http_t* http_ = nullptr;
};

// Returns the server's status-message, or the library's name for the status code when the server
// sent none.
QString status_message(ipp_t* answer)
{
    ipp_attribute_t* a = ippFindAttribute(answer, "status-message", IPP_TAG_TEXT);
    const char* text = a ? ippGetString(a, 0, nullptr) : nullptr;
    return text && *text ? QString::fromUtf8(text) : QString::fromUtf8(ippErrorString(ippGetStatusCode(answer)));
}

void add_user(ipp_t* request)
{
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
}

// The scheduler's destinations (printers and classes), sorted as the library sorts them, with the address a
// job for each is sent to.
struct cups_reading {
    QStringList names, uris;
    QString fault;          // why the server could not be asked; empty when it answered
};

// Any PrintError (server unreachable, silent or refusing) is caught and kept in fault, with names
// and uris left empty.
cups_reading read_cups()
{
    cups_reading out;
    try {
        cups_connection c;
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        static const char* const wanted[] = {"printer-name", "printer-uri-supported"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
        add_user(request);
        const auto answer = c.ask(request, "/");
        // No destination at all is an answer too ("not found").
        if (ippGetStatusCode(answer.get()) > IPP_STATUS_OK_CONFLICTING &&
            ippGetStatusCode(answer.get()) != IPP_STATUS_ERROR_NOT_FOUND)
            throw PrintError(QStringLiteral("the print server %1 does not list its printers: %2")
                                 .arg(c.server(), status_message(answer.get()))
                                 .toStdString());
        QList<std::pair<QString, QString>> found;
        QString name, uri;
        // An attribute without a name ends a group, and so does the end of the list. A group is
        // kept only when it had a printer-name; one without printer-uri-supported keeps an empty
        // uri.
        for (ipp_attribute_t* a = ippFirstAttribute(answer.get());; a = ippNextAttribute(answer.get())) {
            // Each destination's attributes form a group of their own.
            if (!a || !ippGetName(a)) {
                if (!name.isEmpty())
                    found.append({name, uri});
                name.clear();
                uri.clear();
                if (!a)
                    break;
                continue;
            }
            const char* n = ippGetName(a);
            if (std::strcmp(n, "printer-name") == 0)
                name = QString::fromUtf8(ippGetString(a, 0, nullptr));
            else if (std::strcmp(n, "printer-uri-supported") == 0)
                uri = QString::fromUtf8(ippGetString(a, 0, nullptr));
        }
        // Sorted case-insensitively by name. names and uris stay index-aligned, and the Job
        // constructor relies on that.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        for (const auto& [n, u] : found) {
            out.names << n;
            out.uris << u;
        }
    } catch (const PrintError& e) {
        out.fault = QString::fromUtf8(e.what());
    }
    return out;
}

// The default the library would give: LPDEST or PRINTER, the "Default" of the user's and then the system's
// lpoptions, else the server's own.
QString read_default(const cups_reading& cups)
{
    // PRINTER set to "lp" is ignored, and an instance suffix is cut. Example: "office/duplex"
    // gives "office".
    for (const char* var : {"LPDEST", "PRINTER"}) {
        const QString v = qEnvironmentVariable(var);
        if (!v.isEmpty() && !(std::strcmp(var, "PRINTER") == 0 && v == QLatin1String("lp")))
            return v.section(u'/', 0, 0);
    }
    const QString home = QDir::homePath() + QStringLiteral("/.cups/lpoptions");
    // The system lpoptions file is read only when the server is a local socket path, one starting
    // with '/'.
    const QString system = QString::fromUtf8(cupsServer()).startsWith(u'/')
                               ? QStringLiteral("/etc/cups/lpoptions")
                               : QString();
    for (const QString& path : {home, system}) {
        QFile f(path);
        if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
            continue;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            const QString l = line.trimmed();
            // "Default " is 8 characters. The first word after it, without its instance, is the
            // name: "Default office/duplex sides=two" gives "office".
            if (l.startsWith(QLatin1String("Default "), Qt::CaseInsensitive))
                return l.mid(8).trimmed().section(u' ', 0, 0).section(u'/', 0, 0);
        }
    }
    // The server is not asked again when the reading just made failed.
    if (!cups.fault.isEmpty())
        return {};
    try {
        cups_connection c;
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
        static const char* const wanted[] = {"printer-name"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
        add_user(request);
        const auto answer = c.ask(request, "/");
        ipp_attribute_t* a = ippFindAttribute(answer.get(), "printer-name", IPP_TAG_NAME);
        return a ? QString::fromUtf8(ippGetString(a, 0, nullptr)) : QString();
    } catch (const PrintError&) {
        return {};
    }
}

// What the system lists: its printers, then in PDF mode the names of "printers.txt".
QStringList read_printers(const cups_reading& cups)
{
    // Without a PDF folder, this is the server's list as it is, which may be empty. In PDF mode,
    // non-empty lines of printers.txt are appended, skipping names already present in any case,
    // and an empty result becomes the single name "PDF".
    QStringList names = cups.names;
    const QString folder = pdf_folder();
    if (folder.isEmpty())
        return names;
    QFile list(QDir(folder).filePath(QStringLiteral("printers.txt")));
    if (list.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(list.readAll()).split(u'\n')) {
            const QString name = line.trimmed();
            if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
                names << name;
        }
    }
    if (names.isEmpty())
        names << QStringLiteral("PDF");
    return names;
}

// The reading that the open PrinterListScopes hold, each part read when first asked for.
struct held_reading {
    // depth counts open scopes. While it is above 0, each optional is filled on its first use; all
    // are reset when the outermost scope closes.
    int depth = 0;
    std::optional<cups_reading> cups;
    std::optional<QStringList> names;
    std::optional<QString> system_default;
};

held_reading& held()
{
    static held_reading h;
    return h;
}

// The fault of the last reading outside any scope.
QString& last_fault()
{
    static QString f;
    return f;
}

// Outside a scope, each call asks the server and records the fault in last_fault. Inside a scope,
// the first reading, fault included, is reused.
cups_reading cups_now()
{
    held_reading& h = held();
    if (h.depth == 0) {
        cups_reading r = read_cups();
        last_fault() = r.fault;
        return r;
    }
    if (!h.cups)
        h.cups = read_cups();
    return *h.cups;
}

QString system_default_printer()
{
    held_reading& h = held();
    if (h.depth == 0)
        return read_default(cups_now());
    if (!h.system_default)
        h.system_default = read_default(cups_now());
    return *h.system_default;
}

// The id of the last job the server took; take_last_job reads and clears it.
int& last_job()
{
    static int id = 0;
    return id;
}

}  // namespace

PrinterListScope::PrinterListScope() { ++held().depth; }

PrinterListScope::~PrinterListScope()
{
    held_reading& h = held();
    // Only the closing of the outermost scope drops the held reading, so the next call asks the
    // server again.
    if (--h.depth == 0)
        h = held_reading();
}

// A non-empty KN_PRINT_TO_PDF switches printers() and Job to PDF mode.
QString pdf_folder() { return qEnvironmentVariable("KN_PRINT_TO_PDF"); }

QStringList printers()
{
    held_reading& h = held();
    if (h.depth == 0)
        return read_printers(cups_now());
    if (!h.names)
        h.names = read_printers(cups_now());
    return *h.names;
}

// Inside a scope that has read the server, this is that reading's fault; otherwise it is the fault
// of the last reading made outside any scope.
QString printer_list_fault()
{
    const held_reading& h = held();
    if (h.depth > 0 && h.cups)
        return h.cups->fault;
    return last_fault();
}

// Compares case-insensitively and returns -1 for an empty or unknown name. Outside a scope, each
// call reads the server again through printers().
int printer_index(const QString& name)
{
    if (name.isEmpty())
        return -1;
    const QStringList names = printers();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Returns the listed name matching the system default, in the list's spelling. Otherwise it
// returns the first listed name, or an empty string when the list is empty.
QString default_printer()
{
    const QStringList names = printers();
    const QString system = system_default_printer();
    for (const QString& n : names)
        if (!system.isEmpty() && n.compare(system, Qt::CaseInsensitive) == 0)
            return n;
    return names.value(0);
}

QString current_printer()
{
    // A selection whose printer has gone falls back to the default, as a fresh process would start.
    const int i = printer_index(selected());
    return i >= 0 ? printers().at(i) : default_printer();
}

bool select_printer(const QString& name)
{
    const int i = printer_index(name);
    if (i < 0)
        return false;
    // The list's spelling is stored, so later lookups get the exact name.
    selected() = printers().at(i);
    return true;
}

bool select_printer_index(int index)
{
    const QStringList names = printers();
    if (index < 0 || index >= names.size())
        return false;
    selected() = names.at(index);
    return true;
}

// In PDF mode the name is kept as given, without a check against any list, and the part file goes
// in the PDF folder. In server mode the name is looked up case-insensitively in the server
// reading, its uri is taken from the same index, and the part goes to the system temporary folder.
Job::Job(const QString& name, const QString& title)
{
    folder_ = pdf_folder();
    if (!folder_.isEmpty()) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setCreator(QStringLiteral("OVTA"));
        printer_->setDocName(title);
        name_ = name;
        part_ = part_file(folder_);
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(part_);
        return;
    }
    // The server is asked first, within its time: Qt's printer (made next) asks it again without a limit.
    const cups_reading cups = cups_now();
    if (!cups.fault.isEmpty())
        throw PrintError(((name.isEmpty() ? QStringLiteral("no printer") : QStringLiteral("printer not available: ") + name) +
                          QStringLiteral(" (") + cups.fault + QLatin1Char(')'))
                             .toStdString());
    if (name.isEmpty())
        throw PrintError("no printer");
    // When several names match case-insensitively, the last one wins.
    for (qsizetype i = 0; i < cups.names.size(); ++i)
        if (cups.names[i].compare(name, Qt::CaseInsensitive) == 0) {
            name_ = cups.names[i];
            uri_ = cups.uris[i];
        }
    if (name_.isEmpty())
        throw PrintError(("printer not available: " + name + " (the print server does not know it)").toStdString());
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setCreator(QStringLiteral("OVTA"));
    printer_->setDocName(title);
    part_ = part_file(QDir::tempPath());
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(part_);
    // The page the queue prints on by default; a caller may set its own layout.
    const QPrinterInfo info = QPrinterInfo::printerInfo(name_);
    if (!info.isNull() && info.defaultPageSize().isValid())
        printer_->setPageSize(info.defaultPageSize());
    title_ = title;
    to_cups_ = true;
}

// printer_ is reset first so QPrinter closes its file before the removal. part_ is empty after
// finish, so a finished job keeps its output.
Job::~Job()
{
    // A job that was not finished leaves nothing behind.
    printer_.reset();
    if (!part_.isEmpty())
        QFile::remove(part_);
}

// part_ is cleared before anything can throw, so the destructor never removes a published file.
// Returns the published path in PDF mode, and an empty string after a server submission or a
// second call.
QString Job::finish()
{
    if (part_.isEmpty())
        return {};
    // Closing the QPrinter completes the PDF, which must happen before the file is sent or
    // renamed.
    printer_.reset();  // closes the file
    const QString part = std::exchange(part_, QString());
    if (to_cups_) {
        // Its destructor removes the part file on every way out of this block, throws included.
        struct remove_part {
            QString path;
            ~remove_part() { QFile::remove(path); }
        } removed{part};
        const QByteArray title = (title_.isEmpty() ? QStringLiteral("OVTA") : title_).toUtf8();
        const QByteArray uri = uri_.toUtf8();
        const auto refused = [&](const QString& why) {
            return PrintError(("the printer " + name_ + " did not take the job: " + why).toStdString());
        };
        std::unique_ptr<ipp_t, void (*)(ipp_t*)> answer(nullptr, ippDelete);
        try {
            cups_connection c;
            ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
            add_user(request);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
            // The request goes to the resource path of the printer's uri, which httpSeparateURI
            // writes here; it starts as "/".
            char resource[1024] = "/";
            char scheme[32], user[256], host[256];
            int port = 0;
            httpSeparateURI(HTTP_URI_CODING_ALL, uri.constData(), scheme, sizeof scheme, user, sizeof user, host,
                            sizeof host, &port, resource, sizeof resource);
            answer = c.ask(request, resource, part);
        } catch (const PrintError& e) {
            // Any connection or answer fault is reported with the printer name.
            throw refused(QString::fromUtf8(e.what()));
        }
        if (ippGetStatusCode(answer.get()) > IPP_STATUS_OK_CONFLICTING)
            throw refused(status_message(answer.get()));
        ipp_attribute_t* id = ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER);
        // The job counts as taken only when the answer holds a positive job-id.
        if (!id || ippGetInteger(id, 0) <= 0)
            throw refused(QStringLiteral("no job id in its answer"));
        last_job() = ippGetInteger(id, 0);
        return {};
    }
    const QString path = publish_pdf(part, folder_, name_);
    last_pdf() = path;
    return path;
}

// Returns the id and resets it to 0, so each id is handed out once.
int take_last_job() { return std::exchange(last_job(), 0); }

job_status job_state(int id)
{
    cups_connection c;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = QStringLiteral("ipp://localhost/jobs/%1").arg(id).toUtf8();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    add_user(request);
    const auto answer = c.ask(request, "/");
    job_status out;
    if (ippGetStatusCode(answer.get()) == IPP_STATUS_ERROR_NOT_FOUND) {
        out.state = job_status::gone;
        return out;
    }
    if (ippGetStatusCode(answer.get()) > IPP_STATUS_OK_CONFLICTING)
        throw PrintError(QStringLiteral("the print server %1 does not tell the state of job %2: %3")
                             .arg(c.server())
                             .arg(id)
                             .arg(status_message(answer.get()))
                             .toStdString());
    ipp_attribute_t* state = ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM);
    QStringList reasons;
    if (ipp_attribute_t* r = ippFindAttribute(answer.get(), "job-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(r); ++i)
            if (const char* k = ippGetString(r, i, nullptr); k && std::strcmp(k, "none") != 0)
                reasons << QString::fromUtf8(k);
    if (ipp_attribute_t* m = ippFindAttribute(answer.get(), "job-printer-state-message", IPP_TAG_TEXT))
        if (const char* text = ippGetString(m, 0, nullptr); text && *text)
            reasons << QString::fromUtf8(text);
    // Completed maps to completed, and canceled or aborted to failed. Held, stopped and processing
    // keep the default state and set only why. A missing job-state reads as 0 and so as "queued".
    switch (state ? ippGetInteger(state, 0) : 0) {
    case IPP_JSTATE_COMPLETED:
        out.state = job_status::completed;
        out.why = QStringLiteral("printed");
        break;
    case IPP_JSTATE_CANCELED:
        out.state = job_status::failed;
        out.why = QStringLiteral("canceled");
        break;
    case IPP_JSTATE_ABORTED:
        out.state = job_status::failed;
        out.why = QStringLiteral("aborted");
        break;
    case IPP_JSTATE_HELD:
        out.why = QStringLiteral("held");
        break;
    case IPP_JSTATE_STOPPED:
        out.why = QStringLiteral("stopped");
        break;
    case IPP_JSTATE_PROCESSING:
        out.why = QStringLiteral("printing");
        break;
    default:
        out.why = QStringLiteral("queued");
        break;
    }
    // Reasons are appended in brackets; "none" is left out. Example: a processing job with reason
    // "job-printing" gives "printing (job-printing)".
    if (!reasons.isEmpty() && !out.why.isEmpty())
        out.why += QStringLiteral(" (") + reasons.join(QStringLiteral(", ")) + QLatin1Char(')');
    return out;
}

std::unique_ptr<Job> open_job(const QString& name, const QString& title)
{
    return std::make_unique<Job>(name, title);
}

void print_text(const QString& text, const QFont& font, const QString& title)
{
    auto job = open_job(current_printer(), title);
    QPrinter* printer = job->printer();
    QTextDocument doc;
    // The layout uses printer device units, so line breaks follow print resolution font metrics.
    doc.documentLayout()->setPaintDevice(printer);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setPlainText(text);
    const QSizeF page = printer->pageRect(QPrinter::DevicePixel).size();
    doc.setPageSize(page);

    QPainter painter;
    if (!painter.begin(printer))
        throw PrintError("the print job cannot start on " + printer->printerName().toStdString());
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !printer->newPage())
            throw PrintError("the printer refused a new page");
        painter.save();
        // Example: with a page 6000 units high, page 2 (i = 1) is shifted up by 6000 and draws the
        // slice from 6000 to 12000 at the top of the sheet.
        painter.translate(0, -i * page.height());
        doc.drawContents(&painter, QRectF(QPointF(0, i * page.height()), page));
        painter.restore();
    }
    if (!painter.end())
        throw PrintError("the print job failed");
    // A throw before this leaves finish uncalled, and the Job's destructor removes the part file.
    job->finish();
}

void print_image(const QImage& image, int x, int y, const QString& title)
{
    auto job = open_job(current_printer(), title);
    QPrinter* printer = job->printer();
    QPainter painter;
    if (!painter.begin(printer))
        throw PrintError("the print job cannot start on " + printer->printerName().toStdString());
    // Scales by printer DPI over screen DPI: an 800-pixel-wide image at 96 screen DPI on a 1200
    // DPI printer becomes 10000 device pixels.
    const int w = image.width() * printer->logicalDpiX() / screen_dpi_x();
    const int h = image.height() * printer->logicalDpiY() / screen_dpi_y();
    if (!image.isNull() && w > 0 && h > 0) {
        // Only the part that reaches the paper goes into the job, at the same scale: a tall bitmap (the desk's
        // ticket picture is 15000 pixels high) is otherwise encoded whole into every job to be cut anyway.
        const QRect paper = printer->paperRect(QPrinter::DevicePixel).toAlignedRect().translated(
            -printer->pageRect(QPrinter::DevicePixel).toAlignedRect().topLeft());
        // Source pixels whose scaled place starts before `end`, of `n` scaled to `size` from `from`.
        auto reaching = [](int from, int end, int size, int n) {
            const qint64 room = qint64(end) - from;
            if (room >= size)
                return n;
            // Rounds up, so a pixel partly on the paper is kept. Example: room 1001, size 3000 and
            // n 600 give (1001*600+2999)/3000 = 201.
            return room <= 0 ? 0 : int(std::min<qint64>(n, (room * n + size - 1) / size));
        };
        // The paper edges are moved into page coordinates, so columns and rows past the sheet are
        // not sent.
        const int cols = reaching(x, paper.right() + 1, w, image.width());
        const int rows = reaching(y, paper.bottom() + 1, h, image.height());
        if (cols == image.width() && rows == image.height())
            painter.drawImage(QRect(x, y, w, h), image);
        else if (cols > 0 && rows > 0) {
            // The top-left part as a picture over the same pixels: a part given as a source rectangle is copied
            // first, and a fresh copy of that size costs more than its encoding.
            QImage part(image.constBits(), cols, rows, image.bytesPerLine(), image.format());
            // An indexed image needs its colour table on the view as well.
            if (image.colorCount() > 0)
                part.setColorTable(image.colorTable());
            // The target is cut by the same ratio (cols * w / width), so the printed scale does
            // not change.
            painter.drawImage(QRectF(x, y, double(cols) * w / image.width(), double(rows) * h / image.height()), part);
        }
    }
    if (!painter.end())
        throw PrintError("the print job failed");
    job->finish();
}

// Splits rows [0, height) into pages. Each page ends at the last break within its room, or at the
// room's end when it has none. On paper up to 120 mm wide, the page is first resized to hold the
// whole height.
void print_image_pages(const QImage& image, int height, const QList<int>& breaks, const QString& title)
{
    auto job = open_job(current_printer(), title);
    QPrinter* printer = job->printer();
    height = std::clamp(height, 0, image.height());
    const double sx = double(printer->logicalDpiX()) / screen_dpi_x();
    const double sy = double(printer->logicalDpiY()) / screen_dpi_y();
    const QPageLayout layout = printer->pageLayout();
    const QSizeF paper = layout.pageSize().size(QPageSize::Millimeter);
    if (paper.width() <= 120 && height > 0) {
        // A receipt roll: one page as long as the picture, within the printer's margins.
        const QMarginsF m = layout.margins(QPageLayout::Millimeter);
        // Rows become millimetres at screen DPI, plus the top and bottom margins, with a minimum
        // of 10 mm. Example: 960 rows at 96 DPI give 254 mm plus the margins.
        const double long_ = height * 25.4 / screen_dpi_y() + m.top() + m.bottom();
        printer->setPageSize(QPageSize(QSizeF(paper.width(), std::max(long_, 10.0)), QPageSize::Millimeter,
                                       QStringLiteral("Roll"), QPageSize::ExactMatch));
    }
    QPainter painter;
    if (!painter.begin(printer))
        throw PrintError("the print job cannot start on " + printer->printerName().toStdString());
    // Source rows a page takes, at the scale the picture prints.
    const int page_rows = std::max(1, int(printer->pageRect(QPrinter::DevicePixel).height() / sy));
    for (int from = 0; from < height;) {
        int end = std::min(height, from + page_rows);
        // The last page needs no break.
        if (end < height) {
            int at = -1;
            // Only breaks after from and at or before end count, and the largest wins. Example:
            // from 0, page_rows 1000 and breaks {300, 950, 1200} give end 950.
            for (int b : breaks)
                if (b > from && b <= end)
                    at = std::max(at, b);
            if (at > 0)
                end = at;
        }
        if (from > 0 && !printer->newPage())
            throw PrintError("the printer refused a new page");
        // The rows as a picture over the same pixels: no copy of them is made.
        QImage part(image.constScanLine(from), image.width(), end - from, image.bytesPerLine(), image.format());
        if (image.colorCount() > 0)
            part.setColorTable(image.colorTable());
        // Each slice is drawn at the page's top-left, scaled by sx and sy.
        painter.drawImage(QRectF(0, 0, image.width() * sx, (end - from) * sy), part);
        from = end;
    }
    if (!painter.end())
        throw PrintError("the print job failed");
    job->finish();
}

// The path of the last PDF this process published; empty before the first.
QString last_pdf_file() { return last_pdf(); }

}  // namespace printing
