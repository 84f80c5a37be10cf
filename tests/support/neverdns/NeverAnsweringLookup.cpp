// A library the end-to-end tests preload into the program (LD_PRELOAD) to play a name server
// that never answers: a look-up of any name ending in ".never-answers.test" waits for ever; every
// other look-up goes to the system's getaddrinfo.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    static const char suffix[] = ".never-answers.test";
    const size_t length = node != nullptr ? std::strlen(node) : 0;
    if (length >= sizeof suffix - 1 && std::strcmp(node + length - (sizeof suffix - 1), suffix) == 0) {
        for (;;) {
            ::pause();
        }
    }
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, res);
}
