// Entity request bodies from arbitrary bytes: never a crash, every failure a
// deserialization error with a 4xx/5xx status, and whatever reads writes JSON that
// reads back to the same JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "model/bancos.hpp"
#include "model/conta_obs.hpp"
#include "model/entity_json.hpp"

namespace {
using namespace tovrel::model;

// Local times inside a daylight-saving gap do not survive a round trip; UTC has none.
const bool utc = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

template <class T>
void round_trip(const T& entity) {
    const std::string first = to_json(entity);
    T again;
    read_json(first, again);
    if (to_json(again) != first) std::abort();
}

template <class T>
void read_as(std::string_view body, bool bulk) {
    try {
        if (bulk) {
            for (const auto& e : read_json_list<T>(body)) round_trip(*e);
        } else {
            T e;
            read_json(body, e);
            round_trip(e);
        }
    } catch (const EntityJsonError& e) {
        if (e.status() != 400 && e.status() != 500) std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool bulk = data[0] & 1;
    if (data[0] & 2) read_as<Model::Conta_Obs::TConta_Obs>(body, bulk);
    else read_as<Model::Bancos::TBancos>(body, bulk);
    return 0;
}
