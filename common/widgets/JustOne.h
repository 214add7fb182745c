#pragma once
// TXJustOne: lets one copy of a program run per name. Switching it on takes an exclusive system lock for the
// name (released by the kernel when the process ends in any way); when another process holds it, the
// AlreadyExist event runs and this process ends at once with exit code 0, without a message.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace os { class InstanceLock; }

class TXJustOne : public QObject {
    Q_OBJECT
public:
    explicit TXJustOne(QObject* aOwner = nullptr);
    // Releases the lock when this guard holds it.
    ~TXJustOne() override;

    bool SwitchToPrevious() const { return FSwitchToPrevious; }
    void setSwitchToPrevious(bool v) { FSwitchToPrevious = v; }
    QString ApplicationTitle() const { return FApplicationTitle; }
    void setApplicationTitle(const QString& v) { FApplicationTitle = v; }
    bool Enabled() const { return FEnabled; }
    // Stores the value; True runs the check (Loaded). Does not return when the name is already taken.
    void setEnabled(bool v);
    // Runs the check when Enabled.
    void Loaded();

    bool isCreated() const { return IsCreated; }

    std::function<void(QObject* sender)> AlreadyExist;

    // The lock name for a wanted name: blanks and / \ : - ( ) removed; empty or blank-led gives `appTitle`.
    static QString cleanName(const QString& wanted, const QString& appTitle, bool* cleaned = nullptr);

private:
    bool FSwitchToPrevious = true;
    QString FApplicationTitle;
    std::unique_ptr<os::InstanceLock> Mutex;
    bool IsCreated = false;
    bool FEnabled = false;
};
