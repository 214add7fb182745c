// The print tick: one pending document a tick, routed to its stations, its tickets composed, drawn and printed.
#include "dirarovuzur_.h"

void Tmaindirarovuzur::Timer2Timer()
{
}

void Tmaindirarovuzur::N2Click()
{
}
