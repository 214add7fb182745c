/*
 * Keeps one copy of a program per lock name. Loaded turns the configured title into a lock name
 * and tries the system lock, keeping it in Mutex on success. On failure it calls AlreadyExist, may
 * bring forward a same-titled window of this process, then ends the process with code 0.
 */
#include "common/widgets/JustOne.h"
#include "platform/os/os.h"

#include <QApplication>
#include <QWidget>

namespace {

QWidget* top_window_titled(const QString& title)
{
    // Without a QApplication there are no widgets to search, so a process with only a core
    // application finds no window.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* w : widgets)
        if (w->windowTitle() == title)
            return w;
    return nullptr;
}

// Only this process's windows can be reached here; the first copy's window lives in another process.
void switch_to_previous(const QString& name)
{
    // Blanking the first match drops it from the second search, so the window raised is another
    // one with the same title, if any.
    if (QWidget* own = top_window_titled(name))
        own->setWindowTitle(QString());
    if (QWidget* w = top_window_titled(name)) {
        if (w->isMinimized())
            w->showNormal();
        else
            w->raise();
    }
}

}  // namespace

TXJustOne::TXJustOne(QObject* aOwner) : QObject(aOwner) {}

TXJustOne::~TXJustOne() = default;

QString TXJustOne::cleanName(const QString& wanted, const QString& appTitle, bool* cleaned)
{
    // Example: "My App (2)" gives "MyApp2" with cleaned true; "" or " App" gives appTitle
    // unchanged with cleaned false.
    if (wanted.isEmpty() || wanted.at(0) == QLatin1Char(' ')) {
        if (cleaned)
            *cleaned = false;
        return appTitle;
    }
    QString name;
    name.reserve(wanted.size());
    for (const QChar c : wanted) {
        switch (c.unicode()) {
        case ' ': case '/': case '\\': case ':': case '-': case '(': case ')':
            break;
        default:
            name += c;
        }
    }
    if (cleaned)
        *cleaned = true;
    return name;
}

void TXJustOne::setEnabled(bool v)
{
    FEnabled = v;
    if (FEnabled)
        Loaded();
}

void TXJustOne::Loaded()
{
    if (!FEnabled)
        return;
    bool cleaned = false;
    const QString name = cleanName(FApplicationTitle, os::application_title(), &cleaned);
    // Only a cleaned name is written back, so the property then holds the lock name in use.
    if (cleaned)
        FApplicationTitle = name;

    IsCreated = false;
    // The lock already held (a second check in this process) stays held while the new one is tried.
    auto lock = std::make_unique<os::InstanceLock>();
    if (lock->try_lock(name)) {
        Mutex = std::move(lock);
        IsCreated = true;
        return;
    }
    if (AlreadyExist)
        AlreadyExist(this);
    if (FSwitchToPrevious)
        switch_to_previous(name);
    os::exit_now(0);
}
