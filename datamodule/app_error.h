#pragma once
// The programs' handling of an exception that leaves an event handler: logged through the data module
// and shown in an error box, unless the database layer's handler has shown it already or it is a silent
// cancel. Call it only inside a catch block; it rethrows the exception being handled to sort it.
#include <QString>

#include <utility>

void application_error(const QString& where);

// The same for a handler that runs on every tick: an error with the text of the handler's previous one
// (`last`) is neither logged nor shown again, so a condition that repeats gives one box and one log line
// until it changes. The handler clears `last` after a run without error.
void application_error_once(const QString& where, QString& last);

// A slot that runs `handler` (callable without arguments) and hands what it throws to application_error(where).
template <class F>
auto guarded_slot(QString where, F handler)
{
    return [where = std::move(where), handler = std::move(handler)] {
        try {
            handler();
        } catch (...) {
            application_error(where);
        }
    };
}

// The same for a handler that runs on every tick: its errors go through application_error_once with `last`,
// which a run without error clears; without `last`, through application_error. `last` outlives the slot.
template <class F>
auto guarded_tick(QString where, QString* last, F handler)
{
    return [where = std::move(where), last, handler = std::move(handler)] {
        try {
            handler();
            if (last)
                last->clear();
        } catch (...) {
            if (last)
                application_error_once(where, *last);
            else
                application_error(where);
        }
    };
}
