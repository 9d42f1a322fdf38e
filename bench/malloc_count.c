// Counts the calls to malloc, calloc, realloc and aligned allocation of a program it is
// preloaded into (LD_PRELOAD), by glibc's own entry points, so nothing is resolved at run
// time. On SIGUSR1 it writes the counts so far to stderr: two signals around a number of
// requests give the allocations a request costs. Built by bench/malloc_count.sh.
#define _GNU_SOURCE
#include <signal.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static atomic_ulong allocations;

void* malloc(size_t size) {
    atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
    atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    *result = memalign(alignment, size);
    return *result != NULL ? 0 : 12;  // ENOMEM
}

// Only async-signal-safe calls here: the number is written out by hand.
static void report(int signal) {
    (void)signal;
    char text[32];
    char* end = text + sizeof text;
    char* at = end;
    *--at = '\n';
    unsigned long count = atomic_load(&allocations);
    do {
        *--at = (char)('0' + count % 10);
        count /= 10;
    } while (count > 0);
    static const char kLabel[] = "allocations: ";
    (void)!write(2, kLabel, sizeof kLabel - 1);
    (void)!write(2, at, (size_t)(end - at));
}

__attribute__((constructor)) static void install(void) {
    signal(SIGUSR1, report);
}
