#include "platform/web/log.hpp"

#include <fmt/format.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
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

// Writes "<exe>.00.<tag>.log"; past the size limit the files move up one number (the
// oldest is dropped) and a new ".00" begins. Used by the writer thread only, and by a
// thread writing a line too long for its ring, under the writer's file lock.
class NumberedFiles {
public:
    explicit NumberedFiles(const Options& o)
        : folder_(o.folder), base_(o.file_base), tag_(o.tag), max_bytes_(o.max_file_bytes), max_backups_(o.max_backup_files) {
        std::filesystem::create_directories(folder_);
        open();
    }
    ~NumberedFiles() {
        if (file_) std::fclose(file_);
    }
    const std::string& tag() const noexcept { return tag_; }
    std::filesystem::path current() const { return path_of(0); }

    void write(std::string_view line) {
        if (!file_) return;
        if (written_ > 0 && written_ + line.size() > max_bytes_) rotate();
        if (!file_) return;
        // Every use of the file is under the writer's file lock: stdio's own lock is not needed.
        fwrite_unlocked(line.data(), 1, line.size(), file_);
        written_ += line.size();
    }
    void flush() {
        if (file_) std::fflush(file_);
    }

private:
    std::filesystem::path path_of(unsigned n) const { return folder_ / fmt::format("{}.{:02}.{}.log", base_, n, tag_); }
    void open() {
        file_ = std::fopen(path_of(0).c_str(), "ab");
        written_ = 0;
        if (file_) {
            // A pass writes many lines: fewer, larger writes.
            std::setvbuf(file_, nullptr, _IOFBF, std::size_t{64} * 1024);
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
    const auto now = system_clock::now();
    const auto ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // "<date> <time>:<ms> [TID <tid>][<LEVEL>] <message> [<tag>]\n", after the record's length.
    line.assign(sizeof(RecordLength), '\0');
    line.append(second_stamp(system_clock::to_time_t(now)));
    const char millis[3] = {static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                            static_cast<char>('0' + ms % 10)};
    line.append(millis, 3);
    line.append(thread_field());
    line.append(level_field(level));
    append_escaped(line, message);
    line.append(" [");
    line.append(w->files().tag());
    line.append("]\n");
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
