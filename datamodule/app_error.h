#pragma once
// The programs' handling of an exception that leaves an event handler: logged through the data module
// and shown in an error box, unless the database layer's handler has shown it already or it is a silent
// cancel. Call it only inside a catch block; it rethrows the exception being handled to sort it.
#include <QString>

void application_error(const QString& where);
