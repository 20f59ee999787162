// What the embedded database answers is on disk: a crash of the machine at any moment
// keeps every write answered before it. The test keeps, beside the real files, what a
// machine crash would leave of them (what was written since each file's last flush is
// undone), makes that image while writers run, and opens it as the next start would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data_test_support.hpp"
#include "platform/data/query.hpp"
#include "support/wait.hpp"

namespace tovrel::data {
namespace {

// --- a disk that can crash ---------------------------------------------------------------
//
// A VFS over the system's that notes, for the database files and write-ahead logs under
// one folder, the bytes each write or truncation replaced since the file's last flush
// (xSync). The image of a crash is the files with those bytes put back: what a machine
// that lost its page cache would find.
class CrashableDisk {
public:
    // Installed once, as the default VFS of the process.
    static CrashableDisk& install(const std::filesystem::path& folder) {
        static CrashableDisk disk;
        std::lock_guard guard(disk.lock_);
        disk.folder_ = folder.string();
        disk.files_.clear();
        return disk;
    }

    // The files as a crash now would leave them, written into `into`; no write or flush
    // of the tracked files runs meanwhile. `at_crash` runs at that instant, with the
    // files frozen.
    template <class AtCrash>
    void crash_image(const std::filesystem::path& into, AtCrash&& at_crash) {
        std::lock_guard guard(lock_);
        at_crash();
        std::filesystem::create_directories(into);
        for (const auto& [path, state] : files_) {
            std::string bytes;
            if (std::ifstream in(path, std::ios::binary); in) bytes.assign(std::istreambuf_iterator<char>(in), {});
            for (auto undo = state.undo.rbegin(); undo != state.undo.rend(); ++undo) {
                if (bytes.size() < undo->offset + undo->old_bytes.size())
                    bytes.resize(undo->offset + undo->old_bytes.size());
                bytes.replace(undo->offset, undo->old_bytes.size(), undo->old_bytes);
            }
            if (!state.undo.empty()) bytes.resize(state.undo.front().old_size);
            std::ofstream(into / std::filesystem::path(path).filename(), std::ios::binary) << bytes;
        }
    }
    // Flushes of the write-ahead logs so far.
    int log_flushes() {
        std::lock_guard guard(lock_);
        return log_flushes_;
    }

private:
    struct Undo {
        std::size_t offset;
        std::string old_bytes;
        std::size_t old_size;  // the file's size before the change
    };
    struct FileState {
        std::vector<Undo> undo;  // since the last flush, oldest first
    };
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        CrashableDisk* disk;
        std::string path;  // empty: not tracked
        bool log;
    };

    CrashableDisk() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "crashable";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &open;
        methods_ = {
            .iVersion = 3,
            .xClose =
                [](sqlite3_file* f) {
                    const int rc = real_of(f)->pMethods->xClose(real_of(f));
                    self(f).~File();
                    return rc;
                },
            .xRead = [](sqlite3_file* f, void* out, int n,
                        sqlite3_int64 at) { return real_of(f)->pMethods->xRead(real_of(f), out, n, at); },
            .xWrite = &write,
            .xTruncate = &truncate,
            .xSync = &sync,
            .xFileSize = [](sqlite3_file* f,
                            sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); },
            .xLock = [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); },
            .xUnlock = [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); },
            .xCheckReservedLock = [](sqlite3_file* f,
                                     int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); },
            .xFileControl = [](sqlite3_file* f, int op,
                               void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); },
            .xSectorSize = [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
            .xDeviceCharacteristics =
                [](sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
            .xShmMap =
                [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                    return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
                },
            .xShmLock = [](sqlite3_file* f, int offset, int n,
                           int flags) { return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags); },
            .xShmBarrier = [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); },
            .xShmUnmap = [](sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); },
            .xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n,
                         void** out) { return real_of(f)->pMethods->xFetch(real_of(f), at, n, out); },
            .xUnfetch = [](sqlite3_file* f, sqlite3_int64 at,
                           void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), at, p); }};
        sqlite3_vfs_register(&vfs_, 1);
    }

    static File& self(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }
    static sqlite3_file* real_of(sqlite3_file* f) { return self(f).real; }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
        auto& disk = *static_cast<CrashableDisk*>(vfs->pAppData);
        auto* file = new (f) File{};
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        file->disk = &disk;
        const int rc = disk.real_->xOpen(disk.real_, name, file->real, flags, out_flags);
        if (rc != SQLITE_OK) {
            file->~File();
            f->pMethods = nullptr;
            return rc;
        }
        f->pMethods = &disk.methods_;
        std::lock_guard guard(disk.lock_);
        if (name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) && !disk.folder_.empty() &&
            std::string_view(name).starts_with(disk.folder_)) {
            file->path = name;
            file->log = (flags & SQLITE_OPEN_WAL) != 0;
            disk.files_.try_emplace(file->path);
        }
        return SQLITE_OK;
    }
    // Notes the bytes [offset, offset + n) of the file before they change.
    void note(sqlite3_file* f, std::size_t offset, std::size_t n) {
        sqlite3_int64 size = 0;
        real_of(f)->pMethods->xFileSize(real_of(f), &size);
        Undo undo{offset, {}, static_cast<std::size_t>(size)};
        if (offset < undo.old_size) {
            undo.old_bytes.resize(std::min(n, undo.old_size - offset));
            real_of(f)->pMethods->xRead(real_of(f), undo.old_bytes.data(), static_cast<int>(undo.old_bytes.size()),
                                        static_cast<sqlite3_int64>(offset));
        }
        files_[self(f).path].undo.push_back(std::move(undo));
    }
    static int write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
        CrashableDisk& disk = *self(f).disk;
        std::lock_guard guard(disk.lock_);
        if (!self(f).path.empty()) disk.note(f, static_cast<std::size_t>(at), static_cast<std::size_t>(n));
        return real_of(f)->pMethods->xWrite(real_of(f), data, n, at);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) {
        CrashableDisk& disk = *self(f).disk;
        std::lock_guard guard(disk.lock_);
        if (!self(f).path.empty()) disk.note(f, static_cast<std::size_t>(size), SIZE_MAX / 2);
        return real_of(f)->pMethods->xTruncate(real_of(f), size);
    }
    static int sync(sqlite3_file* f, int flags) {
        CrashableDisk& disk = *self(f).disk;
        std::lock_guard guard(disk.lock_);
        const int rc = real_of(f)->pMethods->xSync(real_of(f), flags);
        if (rc == SQLITE_OK && !self(f).path.empty()) {
            disk.files_[self(f).path].undo.clear();
            disk.log_flushes_ += self(f).log;
        }
        return rc;
    }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    std::mutex lock_;
    std::string folder_;
    std::map<std::string, FileState> files_;
    int log_flushes_ = 0;
};

// The rows of an image, read as the next start would read them (the log recovered).
struct ImageCheck {
    std::string integrity;
    std::set<std::pair<int, int>> rows;
};
ImageCheck read_image(const std::filesystem::path& file) {
    ImageCheck check;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
    if (sqlite3_step(stmt) == SQLITE_ROW) check.integrity = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT Escritor, N FROM Itens", -1, &stmt, nullptr), SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        check.rows.emplace(sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return check;
}

class Durability : public testing::SqliteDbTest {
protected:
    void SetUp() override {
        disk_ = &CrashableDisk::install(dir.file(""));
        SqliteDbTest::SetUp();
        TFDConnection c("DEFAULT");
        TFDQuery q(&c);
        q.SetSQL("CREATE TABLE Itens (Escritor int NOT NULL, N int NOT NULL, Texto nvarchar(100))");
        q.ExecSQL();
    }
    CrashableDisk* disk_ = nullptr;
};

// Writers share commits on the definition's writer; each records what was answered. A
// crash while they write, and another once they have stopped: every answered write is in
// what the next start reads, and the file is whole.
TEST_F(Durability, EveryAnsweredWriteSurvivesACrashOfTheMachine) {
    constexpr int writers = 8;
    std::mutex lock;
    std::set<std::pair<int, int>> answered;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            for (int n = 0; !stop; ++n) {
                try {
                    TFDConnection c("DEFAULT");
                    TFDQuery q(&c);
                    q.SetSQL("INSERT INTO Itens (Escritor, N, Texto) VALUES (:W, :N, :T)");
                    q.ParamByName("W").AsInteger(w);
                    q.ParamByName("N").AsInteger(n);
                    q.ParamByName("T").AsWideString(std::string(80, static_cast<char>('a' + w)));
                    q.ExecSQL();
                } catch (const std::exception&) {
                    ++failures;
                    continue;
                }
                std::lock_guard guard(lock);
                answered.emplace(w, n);
            }
        });
    const auto answered_count = [&] {
        std::lock_guard guard(lock);
        return answered.size();
    };
    ASSERT_TRUE(tovrel::testing::eventually([&] { return answered_count() >= 300; }));
    std::set<std::pair<int, int>> before_crash;
    const auto image = dir.file("crash-while-writing");
    disk_->crash_image(image, [&] {
        std::lock_guard guard(lock);
        before_crash = answered;
    });
    ASSERT_TRUE(tovrel::testing::eventually([&] { return answered_count() >= before_crash.size() + 100; }));
    stop = true;
    for (auto& t : threads) t.join();
    const auto after = dir.file("crash-after-writing");
    disk_->crash_image(after, [] {});
    EXPECT_EQ(failures, 0);

    for (const auto& [folder, expected] : {std::pair{image, before_crash}, std::pair{after, answered}}) {
        const ImageCheck check = read_image(std::filesystem::path(folder) / "test.db");
        EXPECT_EQ(check.integrity, "ok") << folder;
        std::size_t missing = 0;
        for (const auto& row : expected) missing += check.rows.count(row) == 0;
        EXPECT_EQ(missing, 0u) << "of " << expected.size() << " answered writes, lost in " << folder;
    }
    std::cout << answered.size() << " writes answered, " << disk_->log_flushes() << " flushes of the log\n";
}

// A log that grew for one large transaction goes back to its bound once a checkpoint
// has emptied it and the next write begins it anew.
TEST_F(Durability, LogGoesBackToItsBoundAfterACheckpoint) {
    const auto log_size = [&] { return std::filesystem::file_size(db_path() + "-wal"); };
    {
        TFDConnection c("DEFAULT");
        c.StartTransaction();
        TFDQuery q(&c);
        q.SetSQL("INSERT INTO Itens (Escritor, N, Texto) VALUES (:W, :N, :T)");
        for (int n = 0; n < 20000; ++n) {
            q.ParamByName("W").AsInteger(0);
            q.ParamByName("N").AsInteger(n);
            q.ParamByName("T").AsWideString(std::string(500, 'x'));
            q.ExecSQL();
        }
        c.Commit();
    }
    ASSERT_GT(log_size(), 8u << 20);
    TFDConnection c("DEFAULT");
    TFDQuery q(&c);
    q.SetSQL("INSERT INTO Itens (Escritor, N) VALUES (1, 1)");
    q.ExecSQL();
    EXPECT_LE(log_size(), 4u << 20);
}

// A write the system refuses names the system's reason, not only SQLite's "disk I/O
// error": here the file may not grow past a size (the process's file size limit).
TEST_F(Durability, FailedWriteNamesTheSystemsReason) {
    TFDConnection c("DEFAULT");
    TFDQuery q(&c);
    q.SetSQL("INSERT INTO Itens (Escritor, N) VALUES (1, 1)");
    q.ExecSQL();
    const auto wal_size = std::filesystem::file_size(db_path() + "-wal");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = wal_size + 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    try {
        q.SetSQL("INSERT INTO Itens (Escritor, N, Texto) VALUES (2, 2, :T)");
        q.ParamByName("T").AsWideString(std::string(60000, 'z'));
        q.ExecSQL();
    } catch (const EDatabaseError& e) { error = e.what(); }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(error, "disk I/O error (File too large)");
}

}  // namespace
}  // namespace tovrel::data
