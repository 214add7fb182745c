#pragma once
// Work and programs of a test run as another user of the machine (file modes, shared folders, locks that only
// show to another process): the user needs no account, only its ids. Switching user needs root.
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

namespace kntest {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;              // the primary group
    QList<gid_t> groups = {};   // the further groups (a shop's group), none but the primary one else
};

// Whether this process may act as another user.
bool can_switch_user();
// Runs `work` in a child process (forked) as `who` and returns the child's exit code: what `work` returned,
// 98 when it threw (its message on standard error), 99 when the user could not be taken; -1 when the child did
// not exit of itself. The child ends with _exit: nothing of the test runs after `work` there.
int as_user(const Account& who, const std::function<int()>& work);
// Starts `program` as `who` (through setpriv, which takes the user's groups and ids before it runs the program);
// it is killed when the test process ends, as end_with_test says.
void start_as(QProcess& p, const Account& who, const QString& program, const QStringList& args = {});

} // namespace kntest
