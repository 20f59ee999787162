/* Counts the SQLite connections a server opens, for bench/ab.sh: preloaded into the server
 * (LD_PRELOAD), it passes every sqlite3_open_v2 on to SQLite and writes the number of opens
 * so far into the file named by TOVREL_BENCH_OPENS. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct sqlite3 sqlite3;
typedef int (*open_v2_fn)(const char*, sqlite3**, int, const char*);

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static unsigned long opens;
static int out = -1;

int sqlite3_open_v2(const char* name, sqlite3** db, int flags, const char* vfs) {
    static open_v2_fn real;
    if (!real) real = (open_v2_fn)dlsym(RTLD_NEXT, "sqlite3_open_v2");
    pthread_mutex_lock(&lock);
    const char* path = getenv("TOVREL_BENCH_OPENS");
    if (out < 0 && path) out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char text[32];
    const int n = snprintf(text, sizeof text, "%-20lu\n", ++opens);
    if (out >= 0 && pwrite(out, text, (size_t)n, 0) != n) out = -1;
    pthread_mutex_unlock(&lock);
    return real(name, db, flags, vfs);
}
