#include "platform/data/embedded_file.hpp"

#include <map>
#include <mutex>

namespace tovrel::data {

EmbeddedFile::EmbeddedFile(std::string path) : path_(std::move(path)), own_dialect_(make_tsql_dialect()) {}

std::shared_ptr<SqliteDialect> EmbeddedFile::dialect() const {
    auto installed = installed_sqlite_dialect();
    return installed ? installed : own_dialect_;
}

std::shared_ptr<EmbeddedFile> embedded_file(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<EmbeddedFile>, std::less<>> by_path;
    std::lock_guard guard(lock);
    std::shared_ptr<EmbeddedFile> file = by_path[path].lock();
    if (!file) {
        std::erase_if(by_path, [](const auto& entry) { return entry.second.expired(); });
        file = std::make_shared<EmbeddedFile>(path);
        by_path[path] = file;
    }
    return file;
}

}  // namespace tovrel::data
