// OutOfFileHandles: puts this process out of file handles for a test of what a listener does
// then: the limit on open files is lowered to just above the highest handle open, and every free
// handle below it is taken, so that the next accept (or any other new handle) fails with "Too
// many open files" until a handle is closed. The destructor gives the handles back and restores
// the limit. Open beforehand whatever the test needs meanwhile (a client's socket: a connect
// takes no handle). Used by one test thread; other threads of the process are out of handles
// too meanwhile.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vantrel::test {

class OutOfFileHandles {
  public:
    OutOfFileHandles() {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = static_cast<rlim_t>(highestOpenHandle() + 1);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int handle = dup(STDIN_FILENO); handle >= 0; handle = dup(STDIN_FILENO)) {
            taken.push_back(handle);
        }
    }
    ~OutOfFileHandles() {
        for (const int handle : taken) {
            close(handle);
        }
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    OutOfFileHandles(const OutOfFileHandles&) = delete;
    OutOfFileHandles& operator=(const OutOfFileHandles&) = delete;

  private:
    static int highestOpenHandle() {
        int highest = STDERR_FILENO;
        DIR* dir = opendir("/proc/self/fd");
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir)) {
                highest = std::max(highest, std::atoi(entry->d_name));
            }
        }
        closedir(dir);
        return highest;
    }

    rlimit saved{};
    std::vector<int> taken;
};

}  // namespace vantrel::test
