/* Name resolution that never answers, for the closing tests: preloaded into
 * a test (LD_PRELOAD), getaddrinfo() blocks for ever on any host name ending
 * in ".hangs.test", as a resolver whose server has gone silent does; every
 * other name goes to the C library. hanging_resolver_waiting() tells how many
 * resolutions are blocked now. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdatomic.h>
#include <string.h>
#include <unistd.h>

static atomic_int waiting;

int hanging_resolver_waiting(void) { return atomic_load(&waiting); }

static int hangs(const char *node) {
    static const char suffix[] = ".hangs.test";
    const size_t n = node ? strlen(node) : 0;
    const size_t s = sizeof suffix - 1;
    return n >= s && strcmp(node + n - s, suffix) == 0;
}

typedef int (*getaddrinfo_fn)(const char *, const char *, const struct addrinfo *,
                              struct addrinfo **);

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                struct addrinfo **res) {
    if (hangs(node)) {
        atomic_fetch_add(&waiting, 1);
        for (;;)
            pause();
    }
    getaddrinfo_fn real;
    void *next = dlsym(RTLD_NEXT, "getaddrinfo");
    memcpy(&real, &next, sizeof real);
    return real(node, service, hints, res);
}
