#pragma once
// One connector at a time takes the printouts of a program folder and posts its orders, whoever runs it:
// an exclusive flock on "kanitro.lock" in the folder, held for the rest of the run once taken. The kernel
// releases it when its holder ends, however it ends; another connector then takes it on its next tick.
#include <QString>

namespace intake {

class folder_lock {
public:
    explicit folder_lock(const QString& folder);
    ~folder_lock();
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;

    // True while this process holds the lock; takes it when it is free.
    bool hold();
    bool held() const { return held_; }
    // Who holds it, as its holder wrote it in the file ("user on host, process N"); empty when unknown.
    QString holder() const;
    QString path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
    bool held_ = false;
};

inline constexpr const char* lock_file_name = "kanitro.lock";

} // namespace intake
