#include "platform/web/log.hpp"

#include <fmt/format.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace tovrel::web::log {
namespace {

std::string_view level_name(spdlog::level::level_enum l) {
    switch (l) {
        case spdlog::level::debug:
        case spdlog::level::trace: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARNING";
        case spdlog::level::err: return "ERROR";
        default: return "FATAL";
    }
}

// Writes "<exe>.00.<tag>.log"; past the size limit the files move up one number
// (the oldest is dropped) and a new ".00" begins.
class NumberedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit NumberedFileSink(const Options& o)
        : folder_(o.folder), base_(o.file_base), tag_(o.tag), max_bytes_(o.max_file_bytes),
          max_backups_(o.max_backup_files) {
        std::filesystem::create_directories(folder_);
        open();
    }
    ~NumberedFileSink() override {
        if (file_) std::fclose(file_);
    }
    std::filesystem::path current() const { return path_of(0); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        using namespace std::chrono;
        auto t = system_clock::to_time_t(msg.time);
        std::tm tm{};
        localtime_r(&t, &tm);
        auto ms = duration_cast<milliseconds>(msg.time.time_since_epoch()).count() % 1000;
        buffer_.clear();
        fmt::format_to(std::back_inserter(buffer_), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}:{:03} [TID {:<8}][{:<10}] {} [{}]\n",
                       tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms,
                       msg.thread_id, level_name(msg.level), std::string_view(msg.payload.data(), msg.payload.size()),
                       tag_);
        if (!file_) return;
        if (written_ > 0 && written_ + buffer_.size() > max_bytes_) rotate();
        if (!file_) return;
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        written_ += buffer_.size();
    }
    void flush_() override {
        if (file_) std::fflush(file_);
    }

private:
    std::filesystem::path path_of(unsigned n) const {
        return folder_ / fmt::format("{}.{:02}.{}.log", base_, n, tag_);
    }
    void open() {
        file_ = std::fopen(path_of(0).c_str(), "ab");
        written_ = 0;
        if (file_) {
            std::fseek(file_, 0, SEEK_END);
            written_ = static_cast<std::size_t>(std::max(0L, std::ftell(file_)));
        }
    }
    void rotate() {
        std::fclose(file_);
        file_ = nullptr;
        std::error_code ec;
        std::filesystem::remove(path_of(max_backups_), ec);
        for (unsigned n = max_backups_; n > 0; --n) std::filesystem::rename(path_of(n - 1), path_of(n), ec);
        open();
    }

    std::filesystem::path folder_;
    std::string base_, tag_;
    std::size_t max_bytes_;
    unsigned max_backups_;
    std::FILE* file_ = nullptr;
    std::size_t written_ = 0;
    std::string buffer_;
};

std::mutex state_lock;
std::shared_ptr<spdlog::details::thread_pool> writer;
std::shared_ptr<spdlog::async_logger> logger;
std::shared_ptr<NumberedFileSink> sink;
std::atomic<spdlog::async_logger*> active{nullptr};

}  // namespace

void Start(const Options& options) {
    std::lock_guard guard(state_lock);
    if (logger) return;
    sink = std::make_shared<NumberedFileSink>(options);
    writer = std::make_shared<spdlog::details::thread_pool>(8192, 1);
    logger = std::make_shared<spdlog::async_logger>("request-log", sink, writer, spdlog::async_overflow_policy::block);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::err);
    active.store(logger.get());
}

void Stop() {
    std::lock_guard guard(state_lock);
    if (!logger) return;
    active.store(nullptr);
    logger->flush();
    logger.reset();
    writer.reset();  // joins the writer thread once the queue is drained
    sink.reset();
}

void Flush() {
    std::lock_guard guard(state_lock);
    if (!logger) return;
    // Waits until the writer thread has taken every queued entry; the sink's own lock
    // then waits for the one being written.
    while (writer->queue_size() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sink->flush();
}

bool Started() noexcept { return active.load() != nullptr; }

void Write(Level level, std::string_view message) {
    static constexpr spdlog::level::level_enum levels[] = {spdlog::level::debug, spdlog::level::info,
                                                           spdlog::level::warn, spdlog::level::err,
                                                           spdlog::level::critical};
    // Loggers are only replaced under state_lock by Start/Stop, which the host calls
    // before serving starts and after it has ended.
    if (auto* l = active.load()) l->log(levels[static_cast<int>(level)], message);
}

std::filesystem::path CurrentFile() {
    std::lock_guard guard(state_lock);
    return sink ? sink->current() : std::filesystem::path{};
}

}  // namespace tovrel::web::log
