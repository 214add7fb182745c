#pragma once
// The programs' handling of an exception that leaves an event handler: logged through the data module
// and shown in an error box, unless the database layer's handler has shown it already or it is a silent
// cancel. Call it only inside a catch block; it rethrows the exception being handled to sort it.
#include <QString>

void application_error(const QString& where);

// The same for a handler that runs on every tick: an error with the text of the handler's previous one
// (`last`) is neither logged nor shown again, so a condition that repeats gives one box and one log line
// until it changes. The handler clears `last` after a run without error.
void application_error_once(const QString& where, QString& last);
