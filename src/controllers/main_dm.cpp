/*
 * Turns scrambled hexadecimal client text back into UTF-8 and supplies the 16-bit numbers that
 * this needs. The short Decrypt takes its multiplier and addend from decrypt_settings and passes
 * them to the full one, which touches no shared state. The settings come from an ini file on first
 * use and stay in one process-wide state until set_decrypt_settings_file names another file.
 */
#include "controllers/main_dm.hpp"

#include <mutex>
#include <optional>

#include "platform/data/connection_defs.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/integers.hpp"
#include "platform/text/utf8.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::controllers {

// The text the module's query is created with, as the module has always declared it;
// every action sets its own statement before anything runs.
TMainDATAM::TMainDATAM() { MyQuery.SetSQL("SELECT IdProd FROM Produtos"); }

namespace {

constexpr std::string_view settings_section = "Decrypt";

// The mutex guards both the file name and the values read from it, so a change of file and the
// forgetting of old values happen as one step.
struct SettingsState {
    std::mutex mutex;
    std::string file = data::resolve_beside_executable("TovrelWinServiceAPI.ini");
    std::optional<DecryptSettings> loaded;
};

SettingsState& state() {
    static SettingsState s;
    return s;
}

// The length is checked after the prefix is removed, so at most six digits are summed and the
// value cannot overflow before the range check. "$FFFF" gives 65535, while "65536" gives nothing.
std::optional<std::uint16_t> parse_u16(std::string_view text) {
    int base = 10;
    if (text.substr(0, 1) == "$") text.remove_prefix(1), base = 16;
    else if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") text.remove_prefix(2), base = 16;
    if (text.empty() || text.size() > 6) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        const int d = text::hex_digit(c);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * base + static_cast<unsigned>(d);
    }
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

[[noreturn]] void missing(const std::string& what, const std::string& file) {
    throw web::EMVCException("Decrypt setting " + what + " is missing or not a 16-bit number in \"" + file + "\"", 500);
}

}  // namespace

const DecryptSettings& decrypt_settings() {
    SettingsState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.loaded) return *s.loaded;
    const auto sections = data::read_ini_file(s.file);
    if (!sections) missing("[Decrypt]", s.file);
    const auto section = sections->find(settings_section);
    if (section == sections->end()) missing("[Decrypt]", s.file);
    // Filled locally and stored only when all three keys have parsed; after a failure nothing is
    // kept and the next call reads the file again.
    DecryptSettings settings;
    const std::pair<const char*, std::uint16_t*> keys[] = {
        {"StartKey", &settings.start_key}, {"Multiplier", &settings.multiplier}, {"Addend", &settings.addend}};
    for (const auto& [key, target] : keys) {
        const auto value = parse_u16(section->second.get(key));
        if (!value) missing(std::string("[Decrypt] ") + key, s.file);
        *target = *value;
    }
    s.loaded = settings;
    return *s.loaded;
}

void set_decrypt_settings_file(std::string_view file_name) {
    SettingsState& s = state();
    std::lock_guard lock(s.mutex);
    s.file = data::resolve_beside_executable(file_name);
    s.loaded.reset();
}

std::string Decrypt(std::string_view scrambled, std::uint16_t start_key, std::uint16_t multiplier, std::uint16_t addend) {
    scrambled = scrambled.substr(0, 255);
    std::string result;
    std::uint16_t key = start_key;
    // Pairs at 1-based positions (1,2), (3,4), ... while the first one lies before the end.
    for (std::size_t i = 0; i + 1 < scrambled.size(); i += 2) {
        const int hi = text::hex_digit(scrambled[i]), lo = text::hex_digit(scrambled[i + 1]);
        if (hi < 0 || lo < 0) throw web::EConvertError(text::not_an_integer("$" + std::string(scrambled.substr(i, 2))));
        // With key 0x1234, multiplier 3 and addend 1, the pair "5A" gives 0x5A XOR 0x12 = 0x48,
        // "H"; the next key is (0x5A + 0x1234) * 3 + 1 = 0x37AB. The scrambled value, not the
        // decoded one, feeds the key.
        const auto value = static_cast<std::uint16_t>(hi * 16 + lo);
        const auto code = static_cast<unsigned char>(value ^ (key >> 8));
        text::append_utf8(result, code);  // the character's code (Latin-1) as UTF-8
        // Unsigned 32-bit arithmetic avoids signed overflow, and a wrap there leaves the low 16
        // bits correct.
        key = static_cast<std::uint16_t>((std::uint32_t{value} + key) * multiplier + addend);  // mod 65536
    }
    return result;
}

std::string Decrypt(std::string_view scrambled, std::uint16_t start_key) {
    const DecryptSettings& s = decrypt_settings();
    return Decrypt(scrambled, start_key, s.multiplier, s.addend);
}

}  // namespace tovrel::controllers
