#pragma once
// Settings files, the language-file path and the readers of the database connection string.
//
// A settings file is read whole as UTF-8 (a leading byte-order mark skipped) at every call
// and, whenever a value is written, written whole: UTF-8 with the byte-order mark, CR LF,
// sections and keys in their order, one empty line after each section, comments dropped.
// Section and key names are compared without regard to case. A write goes to a temporary
// file in the same folder, given the old file's owner, group and mode, that then replaces the old
// one, so a failed write leaves the old file as it was; another user's file (a folder shared by
// several users) is written in place and keeps its owner. Writers of one folder are serialised
// with a lock on that folder.
#include <QString>
#include <stdexcept>

enum grid_col { save, restore };

// A settings or text file that cannot be read or written (folder missing, no permission...).
class tools_file_error : public std::runtime_error {
public:
    tools_file_error(const QString& path, const QString& reason);
    QString path() const { return path_; }
    QString reason() const { return reason_; }

private:
    QString path_;
    QString reason_;
};

// mode save: stores the value (result undefined: the value). mode restore: returns the stored
// value, first writing the default when the key is missing. Throws tools_file_error.
QString ini_value(const QString& file, const QString& section, const QString& key,
                  const QString& value, grid_col mode);
// direction 0: CR LF -> "\+", lone CR -> "\^"; direction 1: back; other directions: unchanged.
QString ini_escape(const QString& text, int direction);
// Rewrites a UTF-8 text file with the byte-order mark in front, lines ending in CR LF.
// Throws tools_file_error.
void add_utf8_bom(const QString& file);

// base folder + "language/" + code + "/" + program name + ".lng" of the running program. A
// settings file it cannot read or write gives the code "el" and a start-up note; a key it
// writes outside the program folder gives a note too. Never throws.
QString lang_file();
// The same for a given program file (full path).
QString lang_file(const QString& program_file);

// What the start-up could not write, or wrote outside the program folder: said on the error
// output at once and kept until the program's log takes them (take_startup_notes).
void startup_note(const QString& text);
QStringList take_startup_notes();

// Connection strings "host/port:path", "host:path" or a local path. The path may be a
// Windows path with its drive letter (C:\data\erp.fdb) or a Unix path (/var/db/erp.fdb).
QString db_host(const QString& connection, const QString& def);
int db_port(const QString& connection, int def);
QString db_path(const QString& connection);
