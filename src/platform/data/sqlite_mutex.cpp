#include "platform/data/sqlite_mutex.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <array>
#include <new>

struct sqlite3_mutex {
    pthread_mutex_t mutex;
};

namespace tovrel::data {

namespace {

void init_mutex(sqlite3_mutex& m, int kind) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, kind);
    pthread_mutex_init(&m.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// SQLite's static mutexes are numbered SQLITE_MUTEX_STATIC_MAIN (2) up to
// SQLITE_MUTEX_STATIC_VFS3 (13); a few to spare for later numbers. SQLite may initialise
// from several threads at once and more than once, and a mutex set up again while a
// thread holds it would be lost: they are set up once, on first use.
struct StaticMutexes {
    std::array<sqlite3_mutex, 20> all;
    StaticMutexes() {
        for (auto& m : all) init_mutex(m, PTHREAD_MUTEX_ADAPTIVE_NP);
    }
};

std::array<sqlite3_mutex, 20>& static_mutexes() {
    static StaticMutexes mutexes;  // set up by the first caller, the others wait for it
    return mutexes.all;
}

int mutex_init() {
    static_mutexes();
    return SQLITE_OK;
}

int mutex_end() { return SQLITE_OK; }

sqlite3_mutex* mutex_alloc(int type) {
    if (type == SQLITE_MUTEX_FAST || type == SQLITE_MUTEX_RECURSIVE) {
        auto* m = new (std::nothrow) sqlite3_mutex;
        if (m) init_mutex(*m, type == SQLITE_MUTEX_RECURSIVE ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ADAPTIVE_NP);
        return m;
    }
    auto& statics = static_mutexes();
    if (type < 0 || static_cast<std::size_t>(type) >= statics.size()) return nullptr;
    return &statics[static_cast<std::size_t>(type)];
}

bool is_static(sqlite3_mutex* m) {
    auto& statics = static_mutexes();
    return m >= statics.data() && m < statics.data() + statics.size();
}

void mutex_free(sqlite3_mutex* m) {
    if (!m || is_static(m)) return;
    pthread_mutex_destroy(&m->mutex);
    delete m;
}

void mutex_enter(sqlite3_mutex* m) { pthread_mutex_lock(&m->mutex); }
int mutex_try(sqlite3_mutex* m) { return pthread_mutex_trylock(&m->mutex) == 0 ? SQLITE_OK : SQLITE_BUSY; }
void mutex_leave(sqlite3_mutex* m) { pthread_mutex_unlock(&m->mutex); }
// Only SQLite's debugging builds ask these, in assertions; "true" is what SQLite allows
// an implementation that cannot tell.
int mutex_held(sqlite3_mutex*) { return 1; }
int mutex_not_held(sqlite3_mutex*) { return 1; }

const sqlite3_mutex_methods spinning_methods{mutex_init, mutex_end,   mutex_alloc, mutex_free,    mutex_enter,
                                             mutex_try,  mutex_leave, mutex_held,  mutex_not_held};

}  // namespace

bool install_embedded_mutexes() { return sqlite3_config(SQLITE_CONFIG_MUTEX, &spinning_methods) == SQLITE_OK; }

}  // namespace tovrel::data
