#include "platform/data/embedded_file.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

namespace tovrel::data {

EmbeddedFile::EmbeddedFile(std::string path, std::shared_ptr<SqliteDialect> dialect)
    : path_(std::move(path)), dialect_(std::move(dialect)) {}

namespace {

// The file at `path` as this process holds it, or made when nothing holds it: with
// `dialect`, or the file's own translator when that is null. A dialect given for a file
// held already is refused.
std::shared_ptr<EmbeddedFile> held_or_made(const std::string& path, std::shared_ptr<SqliteDialect> dialect) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<EmbeddedFile>, std::less<>> by_path;
    std::lock_guard guard(lock);
    std::shared_ptr<EmbeddedFile> file = by_path[path].lock();
    if (file && dialect) throw std::logic_error("the database file " + path + " is in use with another dialect");
    if (!file) {
        std::erase_if(by_path, [](const auto& entry) { return entry.second.expired(); });
        file = dialect ? std::make_shared<EmbeddedFile>(path, std::move(dialect)) : std::make_shared<EmbeddedFile>(path);
        by_path[path] = file;
    }
    return file;
}

}  // namespace

std::shared_ptr<EmbeddedFile> embedded_file(const std::string& path) { return held_or_made(path, nullptr); }

std::shared_ptr<EmbeddedFile> embedded_file(const std::string& path, std::shared_ptr<SqliteDialect> dialect) {
    return held_or_made(path, std::move(dialect));
}

}  // namespace tovrel::data
