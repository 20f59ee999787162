#include "platform/web/log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/text/utf8.hpp"

namespace tovrel::web::log {
namespace {

using namespace std::chrono;

// Each thread that logs formats its lines into a ring of its own; the writer thread
// drains every ring a few times a second (at once when a ring fills up or a flush is
// asked for). Writing a line thus takes neither a lock nor a system call on the thread
// that serves the request. One producer and one consumer per ring: the producer moves
// `head`, the writer moves `tail`.
struct Ring {
    static constexpr std::size_t capacity = std::size_t{64} * 1024;
    std::unique_ptr<char[]> bytes{new char[capacity]};
    std::atomic<std::size_t> head{0}, tail{0};  // running byte counts
    std::atomic<bool> orphaned{false};          // its thread has ended

    std::size_t free_space() const noexcept {
        return capacity - (head.load(std::memory_order_relaxed) - tail.load(std::memory_order_acquire));
    }
    void put(const char* data, std::size_t size) noexcept {
        const std::size_t at = head.load(std::memory_order_relaxed);
        const std::size_t offset = at % capacity, first = std::min(size, capacity - offset);
        std::memcpy(&bytes[offset], data, first);
        std::memcpy(&bytes[0], data + first, size - first);
        head.store(at + size, std::memory_order_release);
    }
};

// Records in a ring: the line's length, then the line.
using RecordLength = std::uint32_t;

// "<time> [TID <tid>][<LEVEL>] <message> [<tag>]\n" appended to `line`.
void append_record(std::string& line, Level level, std::string_view message, std::string_view tag);

// The length of a record's time, "YYYY-MM-DD HH:MM:SS:mmm", at its start.
constexpr std::size_t stamp_length = 23;

// Writes "<exe>.00.<tag>.log"; past the size limit the files move up one number (the
// oldest is dropped) and a new ".00" begins. Used by the writer thread only, and by a
// thread writing a line too long for its ring, under the writer's file lock.
//
// Lines are gathered and written with one write(2) per pass (or per 64 KiB). A file that
// fails is closed, and the lines that did not reach it are counted as lost until a retry
// (at most one per retry interval) opens and writes it again; the first record then
// written tells the gap. A write cut short by a full disk keeps only the whole lines it
// wrote: the file never ends in a torn one.
class NumberedFiles {
public:
    explicit NumberedFiles(const Options& o)
        : folder_(o.folder),
          base_(o.file_base),
          tag_(o.tag),
          max_bytes_(o.max_file_bytes),
          max_backups_(o.max_backup_files),
          retry_(o.retry_interval),
          calls_(o.calls ? *o.calls : system_calls) {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (ec)
            throw std::runtime_error("Cannot create the request log's folder " + folder_.string() + ": " + ec.message());
        open();
    }
    ~NumberedFiles() {
        flush();
        if (fd_ >= 0) ::close(fd_);
        if (lost_ > 0)
            say("Request log: " + std::to_string(lost_) + " records lost since " + first_lost_ + " (" + why_ +
                "), and not written since");
    }
    const std::string& tag() const noexcept { return tag_; }
    std::filesystem::path current() const { return path_of(0); }

    void write(std::string_view line) {
        if (!usable()) return lose(line);
        const std::size_t size = written_ + pending_.size();
        if (size > 0 && size + line.size() > max_bytes_ && Clock::now() >= next_rotation_) {
            write_out();
            if (fd_ < 0) return lose(line);
            rotate();
        }
        pending_.append(line);
        if (pending_.size() >= flush_bytes) write_out();
    }
    void flush() {
        if (fd_ >= 0 && !pending_.empty()) write_out();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t flush_bytes = std::size_t{64} * 1024;
    static constexpr FileCalls system_calls{
        .open = [](const char* path, int flags, unsigned mode) { return ::open(path, flags, mode); },
        .write = [](int fd, const void* data, std::size_t size) -> long { return ::write(fd, data, size); }};

    std::filesystem::path path_of(unsigned n) const { return folder_ / fmt::format("{}.{:02}.{}.log", base_, n, tag_); }
    static void say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

    // The file is open, or opened again now that a retry is due.
    bool usable() {
        if (fd_ < 0 && Clock::now() >= next_try_) open();
        return fd_ >= 0;
    }
    void open() {
        const auto path = path_of(0);
        const int fd = calls_.open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return stop(errno, "cannot open");
        struct stat st {};
        written_ = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
        fd_ = fd;
    }
    // Closes the file and counts what follows as lost, until a retry has written it again.
    // `failed`: "cannot write" or "cannot open", said of the current file.
    void stop(int error, const std::string& failed) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        next_try_ = Clock::now() + retry_;
        if (stopped_) return;
        stopped_ = true;
        why_ = failed + ": " + std::strerror(error);
        say("Request log stopped: " + failed + " " + path_of(0).string() + ": " + std::strerror(error) +
            "; tried again every " + std::to_string(retry_.count()) + " ms, the records until then are lost");
    }
    std::string gap_text() const {
        return std::to_string(lost_) + " records lost between " + first_lost_ + " and " + last_lost_ + " (" + why_ + ")";
    }
    void lose(std::string_view lines) {
        for (std::size_t at = 0; at < lines.size();) {
            const std::string_view stamp = lines.substr(at, stamp_length);
            if (lost_++ == 0) first_lost_ = stamp;
            last_lost_ = stamp;
            const std::size_t end = lines.find('\n', at);
            at = end == std::string_view::npos ? lines.size() : end + 1;
        }
    }
    // Writes the pending lines, after a gap the record that tells it first. The log has
    // resumed once that write has gone through whole.
    void write_out() {
        std::string gap;
        if (stopped_ && lost_ > 0) append_record(gap, Level::warning, "Request log: " + gap_text(), tag_);
        pending_.insert(0, gap);
        std::size_t done = 0;
        int error = 0;
        while (done < pending_.size()) {
            const long n = calls_.write(fd_, pending_.data() + done, pending_.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                error = n == 0 ? ENOSPC : errno;
                break;
            }
        }
        if (done == pending_.size()) {
            written_ += done;
            pending_.clear();
            if (stopped_) {
                say("Request log resumed in " + path_of(0).string() + (lost_ > 0 ? ": " + gap_text() : ""));
                stopped_ = false;
                lost_ = 0;
            }
            return;
        }
        // Whole lines stay; a torn last one is cut off the file again.
        const std::size_t last_end = std::string_view(pending_).substr(0, done).rfind('\n');
        const std::size_t kept = last_end == std::string::npos ? 0 : last_end + 1;
        if (kept < done && ::ftruncate(fd_, static_cast<off_t>(written_ + kept)) != 0) {
            // The torn line stays; the next record still begins on a line of its own.
            const char end = '\n';
            if (calls_.write(fd_, &end, 1) == 1) written_ += done - kept + 1;
        }
        written_ += kept;
        // The gap record is no record lost; once it is in the file, the count begins anew.
        if (!gap.empty() && kept >= gap.size()) lost_ = 0;
        lose(std::string_view(pending_).substr(std::max(kept, gap.size())));
        pending_.clear();
        stop(error, "cannot write");
    }
    // The new file is created first: while it cannot be, the current one goes on past
    // its size (tried again once per retry interval) and no older file moves.
    void rotate() {
        const auto fresh = folder_ / fmt::format("{}.new.{}.log", base_, tag_);
        const int fd = calls_.open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            next_rotation_ = Clock::now() + retry_;
            if (!rotation_failing_)
                say("Request log: cannot begin a new file (" + fresh.string() + ": " + std::strerror(error) +
                    "); writing on in " + path_of(0).string());
            rotation_failing_ = true;
            return;
        }
        rotation_failing_ = false;
        ::close(fd_);
        fd_ = -1;
        std::error_code ec;
        std::filesystem::remove(path_of(max_backups_), ec);
        for (unsigned n = max_backups_; n > 0; --n) std::filesystem::rename(path_of(n - 1), path_of(n), ec);
        if (::rename(fresh.c_str(), path_of(0).c_str()) != 0) {
            const int error = errno;
            ::close(fd);
            std::filesystem::remove(fresh, ec);
            return stop(error, "cannot rename " + fresh.filename().string() + " to");
        }
        fd_ = fd;
        written_ = 0;
    }

    std::filesystem::path folder_;
    std::string base_, tag_;
    std::size_t max_bytes_;
    unsigned max_backups_;
    std::chrono::milliseconds retry_;
    FileCalls calls_;
    int fd_ = -1;
    std::size_t written_ = 0;  // bytes in the current file, only those that reached it
    std::string pending_;      // whole lines not yet written
    Clock::time_point next_try_{}, next_rotation_{};
    bool rotation_failing_ = false;
    // The gap while the file cannot be written: why, how many records, their first and last times.
    bool stopped_ = false;
    std::string why_, first_lost_, last_lost_;
    std::size_t lost_ = 0;
};

class Writer {
public:
    explicit Writer(const Options& options) : files_(options), thread_([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    NumberedFiles& files() noexcept { return files_; }
    std::mutex& file_lock() noexcept { return file_lock_; }

    // Asks for a pass now (a ring is full) without waiting for it.
    void nudge() {
        {
            std::lock_guard guard(lock_);
            asked_ = true;
        }
        wake_.notify_one();
    }
    // Returns once a pass that began after the call has ended.
    void flush() {
        std::unique_lock guard(lock_);
        const std::uint64_t wanted = passes_begun_ + 1;
        asked_ = true;
        wake_.notify_one();
        passed_.wait(guard, [&] { return passes_done_ >= wanted || stopping_; });
    }

private:
    void run();
    void drain();

    NumberedFiles files_;
    std::mutex file_lock_;
    std::mutex lock_;
    std::condition_variable wake_, passed_;
    bool stopping_ = false, asked_ = false;
    std::uint64_t passes_begun_ = 0, passes_done_ = 0;
    std::string line_;
    std::thread thread_;
};

// Every ring ever made, while it may hold lines.
std::mutex rings_lock;
std::vector<std::shared_ptr<Ring>> rings;

std::mutex state_lock;  // Start/Stop/Flush/CurrentFile
std::unique_ptr<Writer> writer;
std::atomic<Writer*> active{nullptr};

void Writer::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait_for(guard, milliseconds(50), [&] { return asked_ || stopping_; });
        const bool last = stopping_;
        asked_ = false;
        const std::uint64_t pass = ++passes_begun_;
        guard.unlock();
        drain();
        guard.lock();
        passes_done_ = pass;
        passed_.notify_all();
        if (last) return;
    }
}

void Writer::drain() {
    std::vector<std::shared_ptr<Ring>> snapshot;
    {
        std::lock_guard guard(rings_lock);
        snapshot = rings;
    }
    std::lock_guard files(file_lock_);
    for (const auto& ring : snapshot) {
        const bool orphaned = ring->orphaned.load(std::memory_order_acquire);
        std::size_t tail = ring->tail.load(std::memory_order_relaxed);
        const std::size_t head = ring->head.load(std::memory_order_acquire);
        auto take = [&](char* out, std::size_t size) {
            for (std::size_t done = 0; done < size;) {
                const std::size_t offset = (tail + done) % Ring::capacity;
                const std::size_t n = std::min(size - done, Ring::capacity - offset);
                std::memcpy(out + done, &ring->bytes[offset], n);
                done += n;
            }
            tail += size;
        };
        while (tail < head) {
            RecordLength length = 0;
            take(reinterpret_cast<char*>(&length), sizeof length);
            line_.resize(length);
            take(line_.data(), length);
            files_.write(line_);
        }
        ring->tail.store(tail, std::memory_order_release);
        if (orphaned) {
            std::lock_guard guard(rings_lock);
            std::erase(rings, ring);
        }
    }
    files_.flush();
}

// The calling thread's ring, made and listed on its first line.
struct ThreadRing {
    std::shared_ptr<Ring> ring;
    ~ThreadRing() {
        if (ring) ring->orphaned.store(true, std::memory_order_release);
    }
    Ring& get() {
        if (!ring) {
            ring = std::make_shared<Ring>();
            std::lock_guard guard(rings_lock);
            rings.push_back(ring);
        }
        return *ring;
    }
};

std::uint32_t thread_id() {
    static thread_local const auto id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

// "YYYY-MM-DD HH:MM:SS:" of the current second, formatted once per second per thread.
std::string_view second_stamp(std::time_t second) {
    static thread_local std::time_t cached = -1;
    static thread_local std::string stamp;
    if (second != cached) {
        std::tm tm{};
        localtime_r(&second, &tm);
        stamp = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}:", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                            tm.tm_hour, tm.tm_min, tm.tm_sec);
        cached = second;
    }
    return stamp;
}

// " [TID <tid>][" with the thread id left-aligned in eight columns, once per thread.
std::string_view thread_field() {
    static thread_local const std::string field = fmt::format(" [TID {:<8}][", thread_id());
    return field;
}

// The level name left-aligned in ten columns, and the "] " that ends its field.
std::string_view level_field(Level l) {
    switch (l) {
        case Level::debug: return "DEBUG     ] ";
        case Level::info: return "INFO      ] ";
        case Level::warning: return "WARNING   ] ";
        case Level::error: return "ERROR     ] ";
        default: return "FATAL     ] ";
    }
}

// A byte worth a second look before it goes into a record: a control character, DEL,
// or one past ASCII (a C1 control, or not UTF-8 at all, or ordinary text).
constexpr bool needs_look(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b >= 0x7F;
}

// Where the run of bytes that need no look, starting at `i`, ends. Sixteen bytes are
// tested at once: a record's message is nearly always plain ASCII, and this keeps it
// about as cheap to copy as without the test.
std::size_t end_of_plain(std::string_view s, std::size_t i) noexcept {
#if defined(__SSE2__)
    // As signed bytes, everything past ASCII is negative: one "less than 0x20" finds it
    // with the C0 controls.
    const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)))) break;
    }
#endif
    while (i < s.size() && !needs_look(s[i])) ++i;
    return i;
}

// Characters that a viewer may take as the end of a line (U+2028, U+2029) or that reorder
// the text after them (the directional marks, embeddings, overrides and isolates): a
// record holding them could show as two, or with its end in another order.
constexpr bool reorders_or_breaks_line(char32_t cp) noexcept {
    return cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void append_hex_escape(std::string& line, std::string_view prefix, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    line.append(prefix);
    line += digits[value >> 4 & 0xF];
    line += digits[value & 0xF];
}

void append_record(std::string& line, Level level, std::string_view message, std::string_view tag) {
    const auto now = system_clock::now();
    const auto ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    line.append(second_stamp(system_clock::to_time_t(now)));
    const char millis[3] = {static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                            static_cast<char>('0' + ms % 10)};
    line.append(millis, 3);
    line.append(thread_field());
    line.append(level_field(level));
    append_escaped(line, message);
    line.append(" [");
    line.append(tag);
    line.append("]\n");
}

}  // namespace

void append_escaped(std::string& line, std::string_view message) {
    for (std::size_t i = 0; i < message.size();) {
        // Nearly every message is plain ASCII: copied in one piece.
        const std::size_t plain = end_of_plain(message, i);
        line.append(message.data() + i, plain - i);
        if (plain == message.size()) return;
        i = plain;
        const auto byte = static_cast<unsigned char>(message[i]);
        if (byte >= 0x80) {
            const text::DecodedCodePoint cp = text::decode_utf8(message, i);
            if (cp.length == 0) {
                append_hex_escape(line, "\\x", byte);
                ++i;
            } else {
                if (cp.value < 0xA0) append_hex_escape(line, "\\u00", cp.value);
                else if (reorders_or_breaks_line(cp.value)) append_hex_escape(line, "\\u20", cp.value & 0xFF);
                else line.append(message.substr(i, cp.length));
                i += cp.length;
            }
            continue;
        }
        switch (byte) {
            case '\n': line.append("\\n"); break;
            case '\r': line.append("\\r"); break;
            case '\t': line.append("\\t"); break;
            default: append_hex_escape(line, "\\x", byte);
        }
        ++i;
    }
}

void Start(const Options& options) {
    std::lock_guard guard(state_lock);
    if (writer) return;
    writer = std::make_unique<Writer>(options);
    active.store(writer.get());
}

void Stop() {
    std::lock_guard guard(state_lock);
    if (!writer) return;
    active.store(nullptr);
    writer.reset();  // its last pass drains every ring
}

void Flush() {
    std::lock_guard guard(state_lock);
    if (writer) writer->flush();
}

bool Started() noexcept { return active.load() != nullptr; }

void Write(Level level, std::string_view message) {
    // Writers are only replaced under state_lock by Start/Stop, which the host calls
    // before serving starts and after it has ended.
    Writer* w = active.load(std::memory_order_acquire);
    if (!w) return;
    static thread_local std::string line;
    static thread_local ThreadRing mine;
    // The record's length, then the record.
    line.assign(sizeof(RecordLength), '\0');
    append_record(line, level, message, w->files().tag());
    const auto length = static_cast<RecordLength>(line.size() - sizeof(RecordLength));
    std::memcpy(line.data(), &length, sizeof length);

    Ring& ring = mine.get();
    if (line.size() > Ring::capacity / 2) {
        // A line too long for the ring: once the lines before it are written, it goes
        // to the file directly, so that the thread's lines keep their order.
        while (ring.free_space() < Ring::capacity) {
            w->nudge();
            std::this_thread::sleep_for(microseconds(200));
        }
        std::lock_guard files(w->file_lock());
        w->files().write(std::string_view(line).substr(sizeof(RecordLength)));
        return;
    }
    while (ring.free_space() < line.size()) {
        w->nudge();
        std::this_thread::sleep_for(microseconds(200));
    }
    ring.put(line.data(), line.size());
}

std::filesystem::path CurrentFile() {
    std::lock_guard guard(state_lock);
    return writer ? writer->files().current() : std::filesystem::path{};
}

}  // namespace tovrel::web::log
