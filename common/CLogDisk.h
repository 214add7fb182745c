#pragma once
// TLogDisk: a text log on disk. Builds the file name and folder from the date, the program's name or title and a
// copy number, adds time-stamped lines and writes them, keeps an optional header and footer and can limit the
// number of log files in its folder.
//
// Writes go through an exclusive lock on the file and add the lines not yet written to what the file holds, so
// the file always ends with every line of this copy, each line is on disk when Log returns (with
// ContinuousWrite), and two copies that share one file keep each other's lines.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QDateTime>
#include <functional>

enum TFileNameFormat : quint8 { ffDateTimeFormat, ffAppNameFormat, ffDateFormat, ffAppNameDateFormat, ffAppTitleFormat };
enum TFileSavePath : quint8 { spLogDirectory, spAppDirectory };

// The event codes that end the programs' log lines ("...|3171"), one per kind of event.
namespace log_event {
inline constexpr int database_error = 3171;    // the database error handler
inline constexpr int failed_open = 7151;       // an error while opening at start
inline constexpr int index_statistics = 1784;  // the indices' statistics recalculated
inline constexpr int random_key = 3912;        // a random key added to a link
inline constexpr int customer_merged = 6120;   // a customer disabled by the customer merge
inline constexpr int desk_login = 2307;
inline constexpr int desk_exit = 313;
// "|" and the code, as a line ends.
inline QString suffix(int code) { return QLatin1Char('|') + QString::number(code); }
}

using TOnAddStringEvent = std::function<void(const QString& line)>;
using TNotifyEvent = std::function<void(QObject* sender)>;

class TLogDisk : public QObject {
    Q_OBJECT
public:
    explicit TLogDisk(QObject* AOwner = nullptr);
    // Finishes the log as Destroy does, unless that ran already; its errors go to qWarning, never thrown.
    ~TLogDisk() override;

    // Names the file and starts or continues it. Throws tools_file_error (qvmtools_ini.h) when a file cannot be read or written.
    void Loaded();
    // Adds one line (nothing when not Active). Throws tools_file_error when the write fails; the line stays and is
    // written with the next write.
    void Log(const QString& AStr);
    void Log(const QStringList& AStrings);
    void Log(const QString& AStr, const QString& Value);
    void Log(const QString& AStr, const char* Value);
    void Log(const QString& AStr, int Value);
    void Log(const QString& AStr, bool Value);
    // Writes the file now (when Active and a file is named).
    void SaveToDisk();
    // Footer, write, pruning; run once (by the destructor when not called before). Throws tools_file_error.
    void Destroy();

    const QStringList& LogLines() const { return FTSLog; }
    QString LogFileName() const { return FLogFileName; }
    QString LogPath() const { return FLogPath; }

    TFileNameFormat FileNameFormat() const { return FFileNameFormat; }
    void setFileNameFormat(TFileNameFormat v);
    TFileSavePath FileSavePath() const { return FFileSavePath; }
    void setFileSavePath(TFileSavePath v);
    bool LogWithTime() const { return FLogWithTime; }
    void setLogWithTime(bool v) { FLogWithTime = v; }
    bool IgnoreHeader() const { return FIgnoreHeader; }
    void setIgnoreHeader(bool v) { FIgnoreHeader = v; }
    bool ContinuousWrite() const { return FContinuousWrite; }
    void setContinuousWrite(bool v) { FContinuousWrite = v; }
    bool Active() const { return FActive; }
    void setActive(bool v) { FActive = v; }
    int MaxLogFiles() const { return FMaxLogFiles; }
    void setMaxLogFiles(int v) { FMaxLogFiles = v; }
    int instance() const { return Finstance; }
    void setInstance(int v) { Finstance = v; }

    TOnAddStringEvent OnAddStringEvent;
    TNotifyEvent OnSaveEvent;

    // The file name for a format, copy number, clock, program file and application title.
    static QString fileNameFor(TFileNameFormat format, int instance, const QDateTime& when, const QString& programFile,
                               const QString& title);
    // The folder (trailing "/") for spLogDirectory: application data + "Qvm systems/Logs/" + title folders.
    static QString logDirectoryFor(const QString& appData, const QString& title);
    // The text of a line before its time prefix: LF and CR become blanks, blanks and control characters trimmed.
    static QString cleanLine(const QString& text);

private:
    enum class Encoding { Ansi, Utf8Bom, Utf16LE, Utf16BE };
    void writeStep();
    void addHeader();
    void prune();

    TFileNameFormat FFileNameFormat = ffDateTimeFormat;
    TFileSavePath FFileSavePath = spLogDirectory;
    QString FLogFileName;
    QStringList FTSLog;
    bool FLogWithTime = true;
    bool FContinuousWrite = false;
    bool FIgnoreHeader = false;
    bool FActive = false;
    int FMaxLogFiles = 0;
    int Finstance = 0;
    QString FLogPath;

    Encoding encoding_ = Encoding::Ansi;
    int written_ = 0;          // lines of FTSLog that the file already holds
    bool replaceFile_ = false; // the next write starts the file afresh
    bool destroyed_ = false;
};
