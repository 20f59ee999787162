#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "engine_fixture.hpp"
#include "platform/web/web_module.hpp"

using namespace tovrel;
using namespace tovrel::web;
using namespace tovrel::web::test;

namespace {
struct CountingModule final : TWebModule {
    static inline std::atomic<int> built{0};
    std::unique_ptr<TMVCEngine> engine = make_engine();
    CountingModule() { ++built; }
    TMVCEngine& Engine() override { return *engine; }
};
}  // namespace

TEST(WebModulePool, ReusesIdleModules) {
    CountingModule::built = 0;
    WebModulePool pool([] { return std::make_unique<CountingModule>(); });
    for (int i = 0; i < 5; ++i) {
        auto request = make_request("GET", "/api/items/1");
        http::Response response;
        ASSERT_TRUE(pool.accept_headers(request, response));
        pool.handle(request, response);
        EXPECT_EQ(response.status, 200);
    }
    EXPECT_EQ(CountingModule::built, 1);
    EXPECT_EQ(pool.idle(), 1u);
}

TEST(WebModulePool, ConcurrentRequestsGetTheirOwnModuleUpToTheLimit) {
    CountingModule::built = 0;
    // Modules that block inside their request until all three have one.
    struct Gate final : IMVCMiddleware {
        std::barrier<>* barrier;
        explicit Gate(std::barrier<>* b) : barrier(b) {}
        void OnBeforeRouting(TWebContext&, bool&) override { barrier->arrive_and_wait(); }
    };
    std::barrier<> barrier(3);
    struct GatedModule final : TWebModule {
        std::unique_ptr<TMVCEngine> engine;
        explicit GatedModule(std::barrier<>* b) : engine(make_engine({std::make_shared<Gate>(b)})) {}
        TMVCEngine& Engine() override { return *engine; }
    };
    WebModulePool pool([&] { return std::make_unique<GatedModule>(&barrier); }, 3);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            auto request = make_request("GET", "/api/items/1");
            http::Response response;
            pool.handle(request, response);
            if (response.status == 200) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 3);
    EXPECT_EQ(pool.created(), 3u);
    EXPECT_EQ(pool.idle(), 3u);
}

TEST(WebModulePool, RefusesBeyondTheLimit) {
    WebModulePool pool([] { return std::make_unique<CountingModule>(); }, 0);
    auto request = make_request("GET", "/api/items/1");
    http::Response response;
    EXPECT_FALSE(pool.accept_headers(request, response));
    EXPECT_EQ(response.status, 503);
}

// A module left idle by one thread serves the next request of another: with a limit of
// one it is neither refused nor built twice.
TEST(WebModulePool, AModuleIdleOnAnotherThreadServesTheNextRequest) {
    CountingModule::built = 0;
    WebModulePool pool([] { return std::make_unique<CountingModule>(); }, 1);
    for (int i = 0; i < 3; ++i) {
        std::thread([&] {
            auto request = make_request("GET", "/api/items/1");
            http::Response response;
            ASSERT_TRUE(pool.accept_headers(request, response));
            pool.handle(request, response);
            EXPECT_EQ(response.status, 200);
        }).join();
    }
    EXPECT_EQ(CountingModule::built, 1);
    EXPECT_EQ(pool.created(), 1u);
    EXPECT_EQ(pool.idle(), 1u);
}
