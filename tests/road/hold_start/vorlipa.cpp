// A mail library that holds the program's start-up where the data module loads it: "start_held" beside it says
// the program got there, and the load returns once "start_go" appears beside it (or after two minutes).
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void hold_start()
{
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&hold_start), &self) == 0 || !self.dli_fname)
        return;
    std::string folder = self.dli_fname;
    folder.erase(folder.find_last_of('/') + 1);
    const int fd = ::open((folder + "start_held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    const std::string go = folder + "start_go";
    struct stat st{};
    const timespec tick{0, 10 * 1000 * 1000};
    for (int i = 0; i < 12000 && ::stat(go.c_str(), &st) != 0; ++i)
        ::nanosleep(&tick, nullptr);
}

}  // namespace
