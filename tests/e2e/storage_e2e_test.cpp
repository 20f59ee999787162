// The service on storage that fails, on file systems the test makes: an ext4 file system
// forced read-only as a failing disk does (a machine crash as far as the files can tell)
// loses no write that was answered, and a request log on a full file system drops records
// without failing a request, then resumes by itself and tells the gap. Both need root
// (loop devices, mounts) and are skipped with their reason where it is missing.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/demo_copy.hpp"
#include "e2e/direct_database.hpp"
#include "e2e/server_process.hpp"
#include "support/http_client.hpp"
#include "support/wait.hpp"

namespace tovrel::e2e {
namespace {

using testing::HttpConnection;
using testing::eventually;

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The mounts this thread and the processes it starts make from here on are their own
// (a mount namespace, private all through): none reaches the machine's, and they go
// with the last of those processes, a test that dies midway included. Empty on
// success, else why not.
std::string own_mounts() {
    if (::geteuid() != 0) return "needs root to mount a file system";
    if (::unshare(CLONE_NEWNS) != 0) return std::string("cannot make a mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    return {};
}
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// An ext4 file system in an image file on a loop device, mounted with errors=remount-ro
// in the test's own mounts; the loop device lets go of the image when it is unmounted.
class LoopFilesystem {
public:
    explicit LoopFilesystem(const std::string& name) {
        base_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(folder());
        image_ = base_ / "disk.img";
        if (reason_ = own_mounts(); !reason_.empty()) return;
        if (sh("truncate -s 64M " + quoted(image_)) != 0 || sh("mkfs.ext4 -q -F " + quoted(image_)) != 0) {
            reason_ = "cannot make an ext4 image (mkfs.ext4)";
        } else if (!mount()) {
            reason_ = "cannot mount an ext4 image on a loop device here";
        } else {
            // "/dev/loop3: [2049]:1234 (/tmp/.../disk.img)"
            const std::string attached = output_of("losetup -j " + quoted(image_));
            device_ = attached.substr(0, attached.find(':'));
            if (device_.empty()) reason_ = "cannot find the image's loop device (losetup -j)";
        }
    }
    ~LoopFilesystem() {
        if (mounted_) sh("umount -l " + quoted(folder()));
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    const std::string& skip_reason() const { return reason_; }
    std::filesystem::path folder() const { return base_ / "mnt"; }

    // What a failing disk does: the kernel finds an error and makes the file system
    // read-only; nothing written after reaches the disk, whatever the page cache holds.
    bool force_read_only() const {
        std::ofstream trigger("/sys/fs/ext4/" + std::filesystem::path(device_).filename().string() + "/trigger_fs_error");
        trigger << "test";
        trigger.flush();
        return trigger.good();
    }
    // As after the machine's restart: unmounted, checked and repaired, mounted again.
    // Returns e2fsck's status (0: clean, 1: errors corrected).
    int check_and_mount_again() {
        sh("umount " + quoted(folder()));
        mounted_ = false;
        const int status = std::system(("e2fsck -fy " + quoted(image_) + " >/dev/null 2>&1").c_str());
        mount();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool mount() {
        return mounted_ = sh("mount -o loop,errors=remount-ro " + quoted(image_) + " " + quoted(folder())) == 0;
    }

    std::filesystem::path base_, image_;
    std::string device_, reason_;
    bool mounted_ = false;
};

std::string embedded_defs(const std::filesystem::path& database) {
    std::string defs;
    for (const char* name : {"DEFAULT", "MSSQL_Demo"})
        defs += std::string("[") + name + "]\nDriverID=SQLite\nDatabase=" + database.string() + "\nBusyTimeout=2000\n\n";
    return defs;
}

// Six writers create rows and note the key of each create answered 200; then the file
// system holding the database stops writing, as a failing disk makes it. The service dies
// with the machine. After a check of the file system, every create answered before the
// disk failed is there.
//
// Creates answered while the file system is being stopped are only counted: the kernel
// aborts the journal some milliseconds before it refuses writes, and a flush caught in
// between may report success for data the aborted journal never recorded (on 6.18 under
// load, an fdatasync of the log begun after the failure started returned 0 once it was
// over, and its rows were gone after the check). A machine that crashed then would have
// answered none of them; the flush's answer, not the service, is what differs.
TEST(MachineCrash, EveryAnsweredCreateIsOnDiskWhenTheFileSystemStops) {
    LoopFilesystem disk("tovrel-machine-crash");
    if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
    const auto database = disk.folder() / "tovrel_demo.db";
    const char* demo = std::getenv("TOVREL_E2E_DEMO_DATABASE");
    ASSERT_NE(demo, nullptr);
    std::filesystem::copy_file(demo, database);

    std::mutex lock;
    std::set<std::string> answered, answered_before_failure;
    std::atomic<int> refused{0};
    {
        ServerProcess server(embedded_defs(database));
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 6; ++w)
            writers.emplace_back([&, w] {
                HttpConnection connection("127.0.0.1", server.port());
                for (int n = 0; !stop; ++n) {
                    const std::string body = R"({"banco":"ACK","nomebanco":"w)" + std::to_string(w) + "-" +
                                             std::to_string(n) + R"("})";
                    const auto answer = connection.request("POST", "/api/bancos",
                                                           {{"Content-Type", "application/json"}}, body);
                    if (!answer) return;
                    const std::string key = "\"idbanco\":";
                    const auto at = answer->body.find(key);
                    if (answer->status == 200 && at != std::string::npos) {
                        const auto begin = at + key.size();
                        std::lock_guard guard(lock);
                        answered.insert(
                            answer->body.substr(begin, answer->body.find_first_not_of("0123456789", begin) - begin));
                    } else {
                        ++refused;
                    }
                }
            });
        const auto answered_count = [&] {
            std::lock_guard guard(lock);
            return answered.size();
        };
        EXPECT_TRUE(eventually([&] { return answered_count() >= 200; }));
        {
            std::lock_guard guard(lock);
            answered_before_failure = answered;
        }
        ASSERT_TRUE(disk.force_read_only());
        EXPECT_TRUE(eventually([&] { return refused >= 12; })) << "writes still answered on a read-only disk";
        stop = true;
        for (auto& t : writers) t.join();
        EXPECT_EQ(server.signal_and_wait(SIGKILL, 5000), 128 + SIGKILL);
    }
    EXPECT_LE(disk.check_and_mount_again(), 1);

    DirectDatabase db(database);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
    const auto stored_keys = db.column("SELECT IdBanco FROM Bancos WHERE Banco = 'ACK'");
    const std::set<std::string> stored(stored_keys.begin(), stored_keys.end());
    const auto lost_of = [&](const std::set<std::string>& keys) {
        std::size_t lost = 0;
        for (const auto& k : keys) lost += stored.count(k) == 0;
        return lost;
    };
    const std::size_t lost = lost_of(answered_before_failure);
    EXPECT_EQ(lost, 0u) << "of " << answered_before_failure.size() << " creates answered before the file system stopped";
    const std::size_t while_stopping = answered.size() - answered_before_failure.size();
    std::cout << answered_before_failure.size() << " creates answered before the file system stopped, "
              << answered_before_failure.size() - lost << " of them on disk after; " << while_stopping
              << " answered while it stopped, " << while_stopping - (lost_of(answered) - lost) << " of them on disk; "
              << refused << " refused after it stopped\n";
}

// The request log's folder is a small file system of its own, filled up while the service
// serves: every request is answered, the log drops its records and says so once on
// standard error; once space returns it resumes by itself, its first record telling how
// many records were lost, and the file holds only whole records.
TEST(RequestLog, OutlivesAFullDiskAndTellsTheGap) {
    if (const std::string reason = own_mounts(); !reason.empty()) GTEST_SKIP() << reason;
    DemoCopy demo(DemoCopy::Road::embedded);
    std::filesystem::path logs;
    bool mounted = false;
    ServerProcess server(demo.connection_defs(), [&](const std::filesystem::path& folder) {
        logs = folder / "logs";
        std::filesystem::create_directories(logs);
        mounted = sh("mount -t tmpfs -o size=256k tovrel-logs " + quoted(logs)) == 0;
    });
    struct Unmount {
        const std::filesystem::path& folder;
        bool mounted;
        ~Unmount() {
            if (mounted) sh("umount -l " + quoted(folder));
        }
    } unmount{logs, mounted};
    if (!mounted) GTEST_SKIP() << "cannot mount a tmpfs here";

    const auto read_by_key = [&] {
        HttpConnection c("127.0.0.1", server.port());
        const auto answer = c.request("GET", "/api/bancos/1");
        return answer ? answer->status : 0;
    };
    ASSERT_EQ(read_by_key(), 200);
    {
        std::ofstream filler(logs / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
    }
    int sent = 1, answered = 1;
    for (int i = 0; i < 200; ++i, ++sent) answered += read_by_key() == 200;
    EXPECT_EQ(answered, sent);
    EXPECT_TRUE(eventually([&] { return server.error_output().find("Request log stopped") != std::string::npos; }))
        << server.error_output();

    std::filesystem::remove(logs / "filler");
    EXPECT_TRUE(eventually([&] {
        ++sent;
        answered += read_by_key() == 200;
        return read_file(server.log_file()).find(" records lost between ") != std::string::npos;
    })) << server.error_output();
    EXPECT_EQ(answered, sent);
    ASSERT_EQ(server.signal_and_wait(SIGTERM, 30000), 0);

    const std::string log = read_file(server.log_file());
    std::smatch gap;
    ASSERT_TRUE(std::regex_search(log, gap,
                                  std::regex(R"(\[WARNING   \] Request log: (\d+) records lost between )"
                                             R"(\S+ \S+ and \S+ \S+ \(cannot write: No space left on device\))")))
        << log.substr(0, 2000);
    const int lost = std::stoi(gap[1]), logged = count_of(log, "GET /api/bancos/1 [127.0.0.1]");
    EXPECT_GT(lost, 0);
    EXPECT_GE(logged + lost, sent) << "requests neither logged nor counted";
    const std::regex record(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \[TID [0-9 ]{8}\]\[[A-Z ]{10}\] .* \[kmvcframework\])");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, record)) << line;
    EXPECT_TRUE(log.ends_with("\n"));
    const std::string said = server.error_output();
    EXPECT_EQ(count_of(said, "Request log stopped: cannot write "), 1) << said;
    EXPECT_EQ(count_of(said, "Request log resumed in "), 1) << said;
}

}  // namespace
}  // namespace tovrel::e2e
