#pragma once
// The data module of the command actions, and the unscrambling of client texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/query.hpp"

namespace tovrel::controllers {

// One connection on "MSSQL_Demo" and one query on it. Created closed; the connection
// opens when the query first runs a statement and closes when the module is freed.
// An action creates its own, runs its statements through MyQuery and frees it.
class TMainDATAM {
public:
    TMainDATAM();
    TMainDATAM(const TMainDATAM&) = delete;
    TMainDATAM& operator=(const TMainDATAM&) = delete;

    data::TFDConnection FDConnection1{"MSSQL_Demo"};
    data::TFDQuery MyQuery{&FDConnection1};
};

// The values shared with the client programs: the starting key the password action
// passes, and the routine's multiplier and addend (16 bits each). They live in the
// settings file beside the executable, never in the code:
//   TovrelWinServiceAPI.ini
//   [Decrypt]
//   StartKey=...   Multiplier=...   Addend=...   (decimal, or hex as $FFFF or 0xFFFF)
struct DecryptSettings {
    std::uint16_t start_key = 0;
    std::uint16_t multiplier = 0;
    std::uint16_t addend = 0;
};

// The settings, read from the file on first success and kept. A missing file, key or
// value that is not a 16-bit number fails with EMVCException (500) naming it.
const DecryptSettings& decrypt_settings();
// Another settings file (a bare name resolves beside the executable); forgets what was read.
void set_decrypt_settings_file(std::string_view file_name);

// Turns a text of two-digit hexadecimal groups back into plain text: each group's value
// XOR the high byte of the running key is one character (code 0..255, returned as UTF-8),
// then key = (value + key) * multiplier + addend in 16 bits. Only the first 255
// characters are read; a trailing odd character is ignored; a group that is not two
// hex digits fails with EConvertError "'$G1' is not a valid integer value".
std::string Decrypt(std::string_view scrambled, std::uint16_t start_key, std::uint16_t multiplier, std::uint16_t addend);
// As above with the multiplier and addend of decrypt_settings().
std::string Decrypt(std::string_view scrambled, std::uint16_t start_key);

}  // namespace tovrel::controllers
