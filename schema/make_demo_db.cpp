// tovrel_demo_db <file> [small|medium|large]: builds a demo database at <file>
// (for benchmarks and manual runs; the service builds its own at first start).
#include <chrono>
#include <cstdio>
#include <exception>

#include "schema/demo_database.hpp"

int main(int argc, char** argv) {
    using namespace tovrel::schema;
    const auto size = argc == 3 ? parse_demo_size(argv[2]) : std::optional<DemoSize>(DemoSize::medium);
    if (argc < 2 || argc > 3 || !size) {
        std::fprintf(stderr, "usage: %s <database file> [small|medium|large]\n", argv[0]);
        return 2;
    }
    try {
        const auto started = std::chrono::steady_clock::now();
        const DemoBuildReport report = build_demo_database(argv[1], *size);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::printf("%s: %s demo database, %lld tables, %lld rows, %.1f s\n", argv[1],
                    std::string(demo_size_name(*size)).c_str(), static_cast<long long>(report.tables),
                    static_cast<long long>(report.rows), took.count());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
