#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/web/log.hpp"
#include "support/wait.hpp"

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

// --- the log under storage faults ------------------------------------------------------

namespace {

// A file system that the test makes fail: a full disk, whose last room cuts a write
// short, and the creation of a rotation's new file refused.
std::atomic<bool> creation_refused{false};
std::atomic<long> room{-1};  // bytes that still fit; -1: no limit
std::atomic<int> refused_writes{0};
const log::FileCalls faulty_calls{
    .open = [](const char* path, int flags, unsigned mode) -> int {
        if (creation_refused && std::string_view(path).find(".new.") != std::string_view::npos) {
            errno = ENOSPC;
            return -1;
        }
        return ::open(path, flags, mode);
    },
    .write = [](int fd, const void* data, std::size_t size) -> long {
        const long left = room.load();
        if (left < 0) return ::write(fd, data, size);
        if (left == 0) {
            ++refused_writes;
            errno = ENOSPC;
            return -1;
        }
        const long n = ::write(fd, data, std::min<std::size_t>(size, static_cast<std::size_t>(left)));
        if (n > 0) room -= n;
        return n;
    }};

struct LogFolder {
    std::filesystem::path path;
    explicit LogFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
    }
    ~LogFolder() { std::filesystem::remove_all(path); }
    // The log started here on the faulty file system: files "L.NN", two kept, retried
    // every 20 ms.
    void start_log(std::size_t max_file_bytes) const {
        log::Start({.folder = path,
                    .file_base = "L",
                    .max_file_bytes = max_file_bytes,
                    .max_backup_files = 2,
                    .retry_interval = std::chrono::milliseconds(20),
                    .calls = &faulty_calls});
    }
    std::filesystem::path file(int n) const { return path / ("L.0" + std::to_string(n) + ".kmvcframework.log"); }
    // Every line of every file, oldest first, and all of them as one text.
    std::string text(int files) const {
        std::string all;
        for (const auto& line : lines(files)) all += line + "\n";
        return all;
    }
    std::vector<std::string> lines(int files) const {
        std::vector<std::string> all;
        for (int n = files - 1; n >= 0; --n) {
            std::ifstream in(file(n));
            for (std::string line; std::getline(in, line);) all.push_back(line);
        }
        return all;
    }
};

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// While the disk is full the records are counted, not written, and no file rotates; the
// file keeps only whole lines. Once space returns the log resumes by itself, its first
// record telling how many records were lost and between which times, and standard error
// says once that it stopped and once that it resumed.
TEST(RequestLog, ResumesAfterAFullDiskAndTellsTheGap) {
    LogFolder folder("tovrel-log-full");
    testing::internal::CaptureStderr();
    folder.start_log(4096);
    const std::string filler(60, 'x');
    for (int n = 0; n < 20; ++n) log::Info("before " + std::to_string(n) + " " + filler);
    log::Flush();
    const auto size_before = std::filesystem::file_size(folder.file(0));
    ASSERT_GT(size_before, 0u);

    room = 100;  // part of one line, then nothing
    // Several files' worth, while the log tries the full disk again a few times.
    int during = 0;
    EXPECT_TRUE(tovrel::testing::eventually([&] {
        log::Info("during " + std::to_string(during++) + " " + filler);
        if (during % 20 == 0) log::Flush();
        return during >= 400 && refused_writes >= 4;
    }));
    log::Flush();
    EXPECT_FALSE(std::filesystem::exists(folder.file(1))) << "a file rotated in while nothing could be written";
    {
        std::ifstream in(folder.file(0), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(text.ends_with("[kmvcframework]\n")) << "a torn line: " << text.substr(text.size() - 100);
    }

    room = -1;
    int after = 0;
    EXPECT_TRUE(tovrel::testing::eventually([&] {
        log::Info("after " + std::to_string(after++));
        log::Flush();
        return count_of(folder.text(3), "] after ") > 0;
    }));
    log::Stop();
    const std::string said = testing::internal::GetCapturedStderr();

    const auto lines = folder.lines(3);
    std::size_t gap_at = lines.size();
    long lost = -1;
    const std::regex gap(
        R"(\[WARNING   \] Request log: (\d+) records lost between (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}) and (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}) \(cannot write: No space left on device\) \[kmvcframework\]$)");
    int written = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_search(lines[i], m, gap)) {
            EXPECT_EQ(gap_at, lines.size()) << "two gap records";
            gap_at = i;
            lost = std::stol(m[1]);
            EXPECT_LE(m[2].str(), m[3].str());
            EXPECT_LE(m[3].str(), lines[i].substr(0, 23));
        } else {
            ++written;
        }
    }
    ASSERT_LT(gap_at, lines.size()) << "no gap record";
    // Every record is either in the files or counted in the gap, and the gap record comes
    // before every record written after it.
    EXPECT_EQ(written + lost, 20 + during + after);
    EXPECT_GT(lost, 0);
    for (std::size_t i = gap_at + 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("] after "), std::string::npos) << lines[i];
    for (int n = 0; n < 20; ++n)
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) {
                                   return l.find("] before " + std::to_string(n) + " ") != std::string::npos;
                               }),
                  lines.end())
            << "history lost: before " << n;
    EXPECT_EQ(count_of(said, "Request log stopped: cannot write "), 1) << said;
    EXPECT_EQ(count_of(said, "Request log resumed in "), 1) << said;
    EXPECT_NE(said.find(std::to_string(lost) + " records lost between"), std::string::npos) << said;
}

// A rotation whose new file cannot be created moves no file: the current one goes on past
// its size, nothing is lost, and the rotation happens once the file can be created.
TEST(RequestLog, RotationThatCannotBeginMovesNoHistory) {
    LogFolder folder("tovrel-log-rotation");
    testing::internal::CaptureStderr();
    folder.start_log(2048);
    const std::string filler(100, 'y');
    int n = 0;
    const auto fill = [&](int lines) {
        for (int i = 0; i < lines; ++i) log::Info("line " + std::to_string(n++) + " " + filler);
        log::Flush();
    };
    fill(60);  // three files' worth: .02 and .01 hold history
    ASSERT_TRUE(std::filesystem::exists(folder.file(2)));
    const auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string older = read(folder.file(2)), old = read(folder.file(1));

    creation_refused = true;
    fill(60);
    EXPECT_EQ(read(folder.file(2)), older);
    EXPECT_EQ(read(folder.file(1)), old);
    EXPECT_GT(std::filesystem::file_size(folder.file(0)), 2048u * 2) << "the current file goes on";

    creation_refused = false;
    const std::string grown = read(folder.file(0));
    EXPECT_TRUE(tovrel::testing::eventually([&] {
        fill(1);
        return read(folder.file(1)).starts_with(grown);
    })) << "no rotation once the file could be created";
    log::Stop();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(folder.file(2)), old);
    // Every line is kept, in order, the newest file never empty.
    int next = 0;
    for (const auto& line : folder.lines(3)) {
        const auto at = line.find("] line ");
        ASSERT_NE(at, std::string::npos) << line;
        const int k = std::stoi(line.substr(at + 7));
        if (next == 0 && k > 0) next = k;  // the oldest file went out
        EXPECT_EQ(k, next++);
    }
    EXPECT_EQ(next, n);
    EXPECT_EQ(count_of(said, "Request log: cannot begin a new file"), 1) << said;
    EXPECT_EQ(said.find("Request log stopped"), std::string::npos) << said;
}
