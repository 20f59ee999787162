#include <gtest/gtest.h>
#include <unistd.h>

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
    const std::regex line(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \[TID \d+ *\]\[INFO {6}\] hello \[kmvcframework\]\n)"
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \[TID \d+ *\]\[ERROR {5}\] \[EMVCException\] boom .*\[kmvcframework\]\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    // The writing thread's id, left-aligned in eight columns.
    std::string tid = std::to_string(::gettid());
    tid.resize(std::max<std::size_t>(tid.size(), 8), ' ');
    EXPECT_NE(text.find("[TID " + tid + "][INFO "), std::string::npos) << text;
    EXPECT_NE(text.find("[TID " + tid + "][ERROR "), std::string::npos) << text;

    for (int i = 0; i < 200; ++i) log::Info(std::string(100, 'a'));
    log::Stop();
    EXPECT_TRUE(std::filesystem::exists(folder / "TovrelWinServiceAPI.01.kmvcframework.log"));
    EXPECT_TRUE(std::filesystem::exists(folder / "TovrelWinServiceAPI.02.kmvcframework.log"));
    EXPECT_FALSE(std::filesystem::exists(folder / "TovrelWinServiceAPI.03.kmvcframework.log"));
    EXPECT_LE(std::filesystem::file_size(folder / "TovrelWinServiceAPI.01.kmvcframework.log"), 4096u);
    log::Info("after stop goes nowhere");
    std::filesystem::remove_all(folder);
}

// Lines come from many threads at once, some of them ending before the log is written
// out, one line longer than a thread's buffer: every line arrives once, whole, and each
// thread's lines keep their order.
TEST(RequestLog, EveryLineOfEveryThreadKeptInOrder) {
    auto folder = std::filesystem::temp_directory_path() / ("tovrel-log-threads-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    log::Start({.folder = folder, .file_base = "T", .max_file_bytes = 1 << 30});
    constexpr int threads = 8, lines = 5000;
    const std::string long_text(100 * 1024, 'L');
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t, &long_text] {
            for (int n = 0; n < lines; ++n) {
                log::Info("w" + std::to_string(t) + " n" + std::to_string(n));
                if (t == 0 && n == lines / 2) log::Warn(long_text);
            }
        });
    for (auto& w : writers) w.join();
    log::Stop();
    std::ifstream in(folder / "T.00.kmvcframework.log");
    std::vector<int> next(threads, 0);
    int long_lines = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(long_text) != std::string::npos) {
            EXPECT_EQ(next[0], lines / 2 + 1) << "the long line out of its thread's order";
            ++long_lines;
            continue;
        }
        const auto w = line.find("] w");
        ASSERT_NE(w, std::string::npos) << line.substr(0, 200);
        const int t = std::stoi(line.substr(w + 3));
        const int n = std::stoi(line.substr(line.find(" n", w) + 2));
        ASSERT_EQ(n, next[t]) << "thread " << t;
        ++next[t];
    }
    EXPECT_EQ(long_lines, 1);
    for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], lines) << "thread " << t;
    std::filesystem::remove_all(folder);
}

// Text quoted from a request goes into a record with its control characters escaped:
// it can neither start a record of its own nor reach a terminal as a command. Ordinary
// text, letters past ASCII and the backslash stay as they are.
TEST(RequestLog, ControlCharactersEscaped) {
    struct Case {
        std::string message, written;
    };
    const Case cases[] = {
        {"GET /api/bancos/1 [127.0.0.1] -> 200 OK", "GET /api/bancos/1 [127.0.0.1] -> 200 OK"},
        {"Ação, São Paulo, € 𝄞", "Ação, São Paulo, € 𝄞"},
        {R"(C:\dir\n is text)", R"(C:\dir\n is text)"},
        {"1\n2026-01-01 00:00:00:000 [TID 1       ][INFO      ] forged",
         R"(1\n2026-01-01 00:00:00:000 [TID 1       ][INFO      ] forged)"},
        {"a\r\nb\tc", R"(a\r\nb\tc)"},
        {"\x1b[2J\x1b]0;title\x07", R"(\x1b[2J\x1b]0;title\x07)"},
        {std::string("nul\0end", 7), R"(nul\x00end)"},
        {"del\x7f", R"(del\x7f)"},
        {"next line\xc2\x85, csi\xc2\x9b"
         "2J, nbsp\xc2\xa0",
         R"(next line\u0085, csi\u009b2J, nbsp)"
         "\xc2\xa0"},
        // Bytes that are not UTF-8 (an 8-bit CSI among them) are written as their value.
        {"raw csi\x9b"
         "2J, lone\xc3, overlong\xc0\xa7, past\xf8\x80\x80",
         R"(raw csi\x9b2J, lone\xc3, overlong\xc0\xa7, past\xf8\x80\x80)"},
        {"\xed\xa0\x80 surrogate", R"(\xed\xa0\x80 surrogate)"},
        // Line and paragraph separators and the bidirectional controls: one could show a
        // forged second record, the others reverse or reorder the rest of the line.
        {"1\u2028forged\u2029para", R"(1\u2028forged\u2029para)"},
        {"marks \u200e\u200f, embeddings \u202a\u202b\u202c, overrides \u202d\u202e",
         R"(marks \u200e\u200f, embeddings \u202a\u202b\u202c, overrides \u202d\u202e)"},
        {"isolates \u2066\u2067\u2068\u2069", R"(isolates \u2066\u2067\u2068\u2069)"},
        // Their neighbours are ordinary text.
        {"\u200d\u2027\u202f\u2065\u206a", "\u200d\u2027\u202f\u2065\u206a"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string line = "prefix ";
        log::append_escaped(line, c.message);
        EXPECT_EQ(line, "prefix " + c.written) << c.message;
    }
    // Long plain text is tested many bytes at a time: a control byte is found at every
    // place within and across those blocks.
    const std::string plain = "GET /api/bancos?rql=eq(banco,\"001\") [127.0.0.1] -> 200 OK";
    for (std::size_t at = 0; at <= plain.size(); ++at)
        for (const auto& [raw, written] : {std::pair<std::string, std::string>{"\n", "\\n"},
                                           {"\x7f", "\\x7f"},
                                           {"\xc2\x9b", "\\u009b"},
                                           {"\xff", "\\xff"},
                                           {"\xc3\xa7", "\xc3\xa7"}}) {
            std::string line;
            log::append_escaped(line, plain.substr(0, at) + raw + plain.substr(at));
            EXPECT_EQ(line, plain.substr(0, at) + written + plain.substr(at)) << "at " << at;
        }

    // The same through the file: one record per line, no control byte but the line ends.
    auto folder = std::filesystem::temp_directory_path() / ("tovrel-log-escape-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    log::Start({.folder = folder, .file_base = "E"});
    for (const auto& c : cases) log::Error(c.message);
    log::Error(std::string(40 * 1024, '\n'));  // past the ring: written directly
    log::Stop();
    const std::string text = read_file(folder / "E.00.kmvcframework.log");
    std::size_t records = 0;
    for (std::size_t start = 0; start < text.size(); ++records) {
        const auto end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string_view line(text.data() + start, end - start);
        EXPECT_TRUE(line.ends_with(" [kmvcframework]")) << line.substr(0, 200);
        for (char ch : line) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == '\x7f') << line.substr(0, 200);
        start = end + 1;
    }
    EXPECT_EQ(records, std::size(cases) + 1);
    std::filesystem::remove_all(folder);
}
