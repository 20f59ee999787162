#pragma once
// The request log: files "<exe>.NN.kmvcframework.log" in a folder ("logs" beside the
// executable), one line per entry "<time> [TID <tid>][<LEVEL>] <message> [kmvcframework]",
// written by a background thread. Until Start is called entries go nowhere.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovrel::web::log {

enum class Level { debug, info, warning, error, fatal };

// How the log reaches its files: the system's open(2) and write(2), unless a test puts
// failures in their place.
struct FileCalls {
    int (*open)(const char* path, int flags, unsigned mode);
    long (*write)(int fd, const void* data, std::size_t size);
};

struct Options {
    std::filesystem::path folder;  // created when missing
    std::string_view file_base;    // executable name without extension
    std::string_view tag = "kmvcframework";
    std::size_t max_file_bytes = std::size_t{1000} * 1024;  // then the files are renumbered
    unsigned max_backup_files = 5;
    // A file that cannot be opened, written or begun anew is tried again this long after
    // the last try, no sooner; the records in between are counted as lost.
    std::chrono::milliseconds retry_interval{1000};
    const FileCalls* calls = nullptr;  // nullptr: the system's
};

// The log heals itself: when its file cannot be opened or written (a full disk, a
// read-only folder, no free descriptor) the records are counted and dropped, and the file
// is tried again at most once per retry interval; no request waits for it or fails. Once
// it is written again, its first record says how many records were lost and between
// which times, as a WARNING "Request log: N records lost between <time> and <time> (<why>)".
// Standard error says once when the log stops and once when it resumes. Only bytes that
// reached the file count toward its size, and the files are renumbered only once the new
// file has been created, so that a full disk never pushes history out with empty files.
//
// Start throws when the folder cannot be created ("Cannot create the request log's
// folder <path>: <reason>"); a file that cannot be opened yet is retried as above.
void Start(const Options& options);
void Stop();  // flushes and stops the writer thread
void Flush();
bool Started() noexcept;

// The message is written with its control characters escaped, so that one entry is one
// line and text quoted from a request can neither start a record of its own nor reach a
// terminal as a command: LF, CR and TAB as \n \r \t, the other C0 controls and DEL as
// \xHH, the C1 controls (U+0080..U+009F) as \u00HH, and a byte that is not part of valid
// UTF-8 as \xHH. Everything else, the backslash included, is written as it is.
void Write(Level level, std::string_view message);
inline void Debug(std::string_view m) { Write(Level::debug, m); }
inline void Info(std::string_view m) { Write(Level::info, m); }
inline void Warn(std::string_view m) { Write(Level::warning, m); }
inline void Error(std::string_view m) { Write(Level::error, m); }

// Appends `message` to `line` escaped as Write escapes it.
void append_escaped(std::string& line, std::string_view message);

// The path of the current log file (empty when not started).
std::filesystem::path CurrentFile();

}  // namespace tovrel::web::log
