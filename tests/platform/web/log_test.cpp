#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/web/log.hpp"

using namespace tovrel::web;

namespace {
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST(RequestLog, FileNameAndLineFormatAndRotation) {
    auto folder = std::filesystem::temp_directory_path() / ("tovrel-log-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    log::Start({.folder = folder, .file_base = "TovrelWinServiceAPI", .max_file_bytes = 4096, .max_backup_files = 2});
    EXPECT_EQ(log::CurrentFile(), folder / "TovrelWinServiceAPI.00.kmvcframework.log");
    log::Info("hello");
    log::Error("[EMVCException] boom [PathInfo \"GET /x?a=1\"] (Custom message: \"\")");
    log::Flush();
    auto text = read_file(folder / "TovrelWinServiceAPI.00.kmvcframework.log");
    const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \[TID \d+ *\]\[INFO {6}\] hello \[kmvcframework\]\n)"
                          R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \[TID \d+ *\]\[ERROR {5}\] \[EMVCException\] boom .*\[kmvcframework\]\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    auto tid = text.substr(text.find("[TID ") + 5, 8);
    EXPECT_EQ(tid.size(), 8u);

    for (int i = 0; i < 200; ++i) log::Info(std::string(100, 'a'));
    log::Stop();
    EXPECT_TRUE(std::filesystem::exists(folder / "TovrelWinServiceAPI.01.kmvcframework.log"));
    EXPECT_TRUE(std::filesystem::exists(folder / "TovrelWinServiceAPI.02.kmvcframework.log"));
    EXPECT_FALSE(std::filesystem::exists(folder / "TovrelWinServiceAPI.03.kmvcframework.log"));
    EXPECT_LE(std::filesystem::file_size(folder / "TovrelWinServiceAPI.01.kmvcframework.log"), 4096u);
    log::Info("after stop goes nowhere");
    std::filesystem::remove_all(folder);
}
