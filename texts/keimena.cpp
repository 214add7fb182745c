/*
 * Keeps one translator for the whole process in a function-local static. res::str passes each
 * resource's name and UTF-8 text through it whenever it is set.
 */
#include "texts/keimena.h"

namespace keimena {
namespace {
translator& current()
{
    static translator t;
    return t;
}
}

QString res::str() const
{
    const QString own = QString::fromUtf8(text);
    return current() ? current()(QString::fromLatin1(name), own) : own;
}

void set_translator(translator t) { current() = std::move(t); }

bool has_translator() { return bool(current()); }

}  // namespace keimena
