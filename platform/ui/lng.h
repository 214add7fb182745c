#pragma once
// The form translator: translates forms and resource strings from a ".lng" language file (our own UTF-8 text
// format, described in LNG_FORMAT.md). A missing or faulty file is ignored: nothing is translated and the
// program goes on with its own texts.
//
// Start-up of a program:   lng::start(lang_file());   // load + automatic translation
// A form may also translate itself at the end of its construction with lng::translate(this); forms that do not
// are translated by the automatic mode when they are first shown. Either way a form is translated once.
#include <QString>
#include <QStringList>

class QObject;

namespace lng {

// Loads the file, replacing whatever was loaded. False (and nothing loaded) when the file does not exist or is
// faulty; error() then tells why.
bool load(const QString& path);
void unload();
bool loaded();
QString error();
QString file();

// Automatic translation: every window is translated when it is first shown (once).
void set_auto(bool on);
bool is_auto();
// load + set_auto(true); the result of load.
bool start(const QString& path);

// Translates a form (or any object tree) now: its section is the object's class name (e.g. "Tsplash"), else its
// object name. Keys name descendants by object name. Returns the number of texts set. A form translated once is
// not translated again (force re-translates).
int translate(QObject* form, bool force = false);

// A resource string: its translation from [resourcestrings], else the given text.
QString res(const QString& name, const QString& text);

// The sections of the loaded file (tests, diagnostics).
QStringList sections();

}  // namespace lng
