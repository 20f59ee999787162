#pragma once
// The request log: files "<exe>.NN.kmvcframework.log" in a folder ("logs" beside the
// executable), one line per entry "<time> [TID <tid>][<LEVEL>] <message> [kmvcframework]",
// written by a background thread. Until Start is called entries go nowhere.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tovrel::web::log {

enum class Level { debug, info, warning, error, fatal };

struct Options {
    std::filesystem::path folder;          // created when missing
    std::string_view file_base;            // executable name without extension
    std::string_view tag = "kmvcframework";
    std::size_t max_file_bytes = 1000 * 1024;  // then the files are renumbered
    unsigned max_backup_files = 5;
};

void Start(const Options& options);
void Stop();   // flushes and stops the writer thread
void Flush();
bool Started() noexcept;

void Write(Level level, std::string_view message);
inline void Debug(std::string_view m) { Write(Level::debug, m); }
inline void Info(std::string_view m) { Write(Level::info, m); }
inline void Warn(std::string_view m) { Write(Level::warning, m); }
inline void Error(std::string_view m) { Write(Level::error, m); }

// The path of the current log file (empty when not started).
std::filesystem::path CurrentFile();

}  // namespace tovrel::web::log
