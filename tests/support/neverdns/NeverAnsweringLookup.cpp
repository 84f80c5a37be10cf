// A library the end-to-end tests preload into the program (LD_PRELOAD) to play a name server
// that never answers: a look-up of any name ending in ".never-answers.test" (in any case, with or
// without trailing dots, as a name server takes a name) waits for ever; every other look-up goes
// to the system's getaddrinfo.
#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    static const char suffix[] = ".never-answers.test";
    size_t length = node != nullptr ? std::strlen(node) : 0;
    while (length > 0 && node[length - 1] == '.') {
        --length;
    }
    if (length >= sizeof suffix - 1 &&
        ::strncasecmp(node + length - (sizeof suffix - 1), suffix, sizeof suffix - 1) == 0) {
        for (;;) {
            ::pause();
        }
    }
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, res);
}
