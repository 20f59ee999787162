// The data module and Decrypt.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "controllers/data_module.hpp"
#include "controllers/main_dm.hpp"
#include "persistence/entity.hpp"
#include "platform/data/backend.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::controllers {
namespace {

// Checks Decrypt against an independently written scrambler, then the settings it reads from an
// ini file, then how the data module connects and binds values. The Decrypt tests send text
// through scramble and back with the two constants here. The settings tests write a file, point
// Decrypt at it, and look at the values or the 500 that comes out. The data module tests load
// connection definitions into the shared FDManager before a TMainDATAM runs a statement. Both
// fixtures undo their process-wide changes in TearDown, so no test inherits another's setup.
constexpr std::uint16_t multiplier = 52845, addend = 22719;

// What a client does: the inverse of Decrypt, written independently of it.
std::string scramble(std::string_view plain, std::uint16_t key) {
    std::string out;
    for (unsigned char c : plain) {
        // The loop variable is unsigned, so codes above 127 are not sign-extended. The value
        // therefore stays within 0..255, which is exactly two hex digits and fits the three-byte
        // buffer with its terminator.
        const unsigned value = c ^ (key >> 8);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", value);
        out += hex;
        // The scrambled value, not the plain character, feeds the next key, since that is what the
        // reading side has at hand. With key 0, 'A' gives 0x41 and the next key is (65 + 0) *
        // 52845 + 22719 = 3457644, cut to its low 16 bits: 49772, or 0xC26C. The next character is
        // then XORed with 0xC2.
        key = static_cast<std::uint16_t>(((value + key) * 1ull * multiplier + addend) & 0xFFFF);
    }
    return out;
}

TEST(Decrypt, UndoesTheClientsScrambling) {
    for (std::uint16_t key : {0, 1, 4242, 65535}) {
        for (std::string_view plain : {"a", "senha123", "P@ss w0rd!", "~}|{zyx"}) {
            EXPECT_EQ(Decrypt(scramble(plain, key), key, multiplier, addend), plain) << key << " " << plain;
        }
    }
}

TEST(Decrypt, ShortTextsOddTailAndTheFirstCharacter) {
    for (std::uint16_t key : {0, 777}) {
        EXPECT_EQ(Decrypt("", key, multiplier, addend), "");
        EXPECT_EQ(Decrypt("4", key, multiplier, addend), "");
        EXPECT_EQ(Decrypt("G", key, multiplier, addend), "");  // never read
    }
    const std::string s = scramble("ab", 0x1234);
    // Five characters make two pairs and a lone "Z", which is dropped without a conversion error
    // although it is not a hex digit.
    EXPECT_EQ(Decrypt(s + "Z", 0x1234, multiplier, addend), "ab");
    // The first character is the first pair's value XOR the key's high byte.
    EXPECT_EQ(Decrypt("41", 0x0000, multiplier, addend), "A");
    // 0x41 XOR 0x03 is 0x42, the code of "B"; the key's low byte plays no part in the first
    // character.
    EXPECT_EQ(Decrypt("41", 0x0300, multiplier, addend), "B");
    EXPECT_EQ(Decrypt("aBcD", 9, multiplier, addend), Decrypt("AbCd", 9, multiplier, addend));
}

TEST(Decrypt, ReadsAtMost255CharactersThat127PairsMake) {
    // 200 characters scramble to 400 hex digits. Of the 255 that are read, 254 form 127 pairs and
    // the last one is an odd tail.
    const std::string plain(200, 'x');
    const std::string scrambled = scramble(plain, 99);
    EXPECT_EQ(Decrypt(scrambled, 99, multiplier, addend), std::string(127, 'x'));
}

TEST(Decrypt, CodesAbove127ComeBackAsUtf8) {
    // The input holds one byte per character (E7, E3, then a plain "o"), while the expected
    // literal holds two bytes for each accented letter.
    EXPECT_EQ(Decrypt(scramble("\xE7\xE3o", 5), 5, multiplier, addend), "ção");
}

TEST(Decrypt, PairThatIsNotHexFailsWithTheConversionMessage) {
    // "41G1" fails only at its second pair, after a good first one. "4 " and "+1" show that a
    // blank or a sign is refused, though a lenient number parser could take them.
    for (const char* bad : {"G1", "41G1", "4 ", "+1"}) {
        try {
            Decrypt(bad, 0, multiplier, addend);
            FAIL() << bad;
        } catch (const web::EConvertError& e) {
            const std::string text(bad);
            // The message quotes just the failing pair: the last two characters of "41G1", the
            // whole text otherwise.
            const std::string pair = text.size() == 4 ? text.substr(2) : text;
            EXPECT_EQ(std::string(e.what()), "'$" + pair + "' is not a valid integer value");
            EXPECT_STREQ(e.ClassName(), "EConvertError");
        }
    }
}

class DecryptSettingsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The settings file name outlives the test, so it is set back before the temporary file
        // goes away.
        set_decrypt_settings_file("TovrelWinServiceAPI.ini");
        std::filesystem::remove(path);
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // Decrypt looks for it.
    void write(const std::string& text) { std::ofstream(path) << text; }
    std::string path =
        (std::filesystem::temp_directory_path() / ("tovrel-decrypt-" + std::to_string(::getpid()) + ".ini")).string();
};

TEST_F(DecryptSettingsTest, ReadFromTheSettingsFile) {
    // The numbers come in decimal and in both hex notations, "$" and "0x". 0x58BF is 22719, the
    // same addend that scramble uses, so the round trip through the two-argument Decrypt below can
    // succeed.
    write("[Decrypt]\nStartKey=$1234\nMultiplier=52845\nAddend=0x58BF\n");
    set_decrypt_settings_file(path);
    const DecryptSettings& s = decrypt_settings();
    EXPECT_EQ(s.start_key, 0x1234);
    EXPECT_EQ(s.multiplier, 52845);
    EXPECT_EQ(s.addend, 0x58BF);
    EXPECT_EQ(Decrypt(scramble("ok", 0x1234), s.start_key), "ok");
}

TEST_F(DecryptSettingsTest, MissingFileOrSettingIsA500NamingIt) {
    struct Case {
        const char* text;  // nullptr: no file
        const char* named;
    };
    // A missing file and a missing section name the section alone; otherwise the message names the
    // setting. 65536 is one past the 16-bit range and -2 lies below it.
    const Case cases[] = {{nullptr, "[Decrypt]"},
                          {"[Other]\nStartKey=1\n", "[Decrypt]"},
                          {"[Decrypt]\nStartKey=1\nAddend=2\n", "[Decrypt] Multiplier"},
                          {"[Decrypt]\nStartKey=65536\nMultiplier=1\nAddend=2\n", "[Decrypt] StartKey"},
                          {"[Decrypt]\nStartKey=1\nMultiplier=1\nAddend=-2\n", "[Decrypt] Addend"}};
    for (const auto& c : cases) {
        std::filesystem::remove(path);
        if (c.text) write(c.text);
        set_decrypt_settings_file(path);
        try {
            // The key is passed in as 0, yet a bad StartKey still makes the call fail: the
            // settings are checked as a whole.
            Decrypt("41", 0);
            FAIL() << c.named;
        } catch (const web::EMVCException& e) {
            EXPECT_EQ(e.HTTPStatusCode(), 500);
            EXPECT_EQ(std::string(e.what()), "Decrypt setting " + std::string(c.named) +
                                                 " is missing or not a 16-bit number in \"" + path + "\"");
        }
    }
}

class DataModuleTest : public ::testing::Test {
protected:
    // The definitions live in a singleton, so they are cleared here for the next test.
    void TearDown() override { data::FDManager::instance().reset(); }
    std::string db = (std::filesystem::temp_directory_path() / ("tovrel-dm-" + std::to_string(::getpid()) + ".db")).string();
};

TEST_F(DataModuleTest, CreatedAndFreedWithoutConnecting) {
    data::FDManager::instance().load_from_text("");  // no definitions at all
    {
        TMainDATAM dm;
        EXPECT_FALSE(dm.FDConnection1.Connected());
        EXPECT_EQ(dm.FDConnection1.ConnectionDefName(), "MSSQL_Demo");
        EXPECT_EQ(dm.MyQuery.SQL(), "SELECT IdProd FROM Produtos");
        EXPECT_EQ(dm.MyQuery.Connection(), &dm.FDConnection1);
    }
    TMainDATAM dm;
    // This statement needs no table, so the error can only come from opening the connection.
    dm.MyQuery.SetSQL("SELECT 1");
    EXPECT_THROW(dm.MyQuery.Open(), data::EDatabaseError);  // "MSSQL_Demo" is missing
}

TEST_F(DataModuleTest, OpensOnTheFirstStatementAndGivesTheConnectionBack) {
    // SQLite may keep "-wal" and "-shm" files beside the database; leftovers of an earlier run
    // must go too, or CREATE TABLE could meet old data.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
    data::FDManager::instance().load_from_text("[MSSQL_Demo]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" + db + "\n");
    {
        TMainDATAM dm;
        dm.MyQuery.SetSQL("CREATE TABLE Produtos (IdProd int IDENTITY(1,1) PRIMARY KEY, Nome nvarchar(20))");
        dm.MyQuery.ExecSQL();
        EXPECT_TRUE(dm.FDConnection1.Connected());
        dm.MyQuery.SetSQL("INSERT INTO Produtos (Nome) values (:Nome)");
        dm.MyQuery.ParamByName("Nome").AsString("parafuso");
        dm.MyQuery.ExecSQL();
    }
    const auto def = data::FDManager::instance().get("MSSQL_Demo");
    // Leaving the block destroyed the data module, and with that its connection went back to the
    // pool.
    EXPECT_EQ(data::pool_stats(def).in_use, 0u);
    TMainDATAM dm;
    dm.MyQuery.Open("SELECT IdProd, Nome FROM Produtos");
    EXPECT_EQ(dm.MyQuery.FieldByName("nome").AsString(), "parafuso");
    // This data module lives to the end of the test, so its connection is closed by hand before
    // the files are removed.
    dm.FDConnection1.Close();
    std::filesystem::remove(db);
    std::filesystem::remove(db + "-wal");
    std::filesystem::remove(db + "-shm");
}

// Commands bind through the data module, caller-written statements of the entities
// through the active record: the same value must reach the database the same way.
TEST_F(DataModuleTest, CommandsAndEntityStatementsBindEveryValueAlike) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
    data::FDManager::instance().load_from_text("[MSSQL_Demo]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" + db + "\n");
    std::string long_text;
    // Each turn adds two bytes that form one character: 1001 characters, 2002 bytes.
    for (int i = 0; i < 1001; ++i) long_text += "\xC3\xA7";  // past the wide-string length: a memo
    const std::vector<persistence::TParamValue> cases = {
        std::monostate{},
        std::string("parafuso"),
        long_text,
        std::int64_t{5},
        std::int64_t{1} << 40,
        1.5,
        true,
        Currency{123456},
        encode_date_time({1900, 1, 1, 12, 30, 15, 250}),
        *parse_guid("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
    };
    // The first call yields the factory and the second the data module itself. The value is copied
    // out inside the row callback.
    const auto command_road = [](const persistence::TParamValue& v) {
        persistence::TParamValue got;
        main_data_module()()->open("SELECT :v AS v", {{"v", v}}, [&](const auto& row) { got = row.at(0); });
        return got;
    };
    const auto entity_road = [](const persistence::TParamValue& v) {
        data::TFDConnection connection;
        connection.SetConnectionDefName("MSSQL_Demo");
        const auto query = persistence::TMVCActiveRecord::ExecQuery("SELECT :v AS v", {v}, {}, &connection);
        return query->Fields(0).Value();
    };
    // The two results are compared with each other rather than with the input, because the
    // requirement is that both roads agree.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(command_road(cases[i]), entity_road(cases[i])) << "case " << i;
    // A rule about values holds on both roads: a date-time the column cannot hold.
    const persistence::TParamValue too_early = encode_date_time({1700, 6, 1});
    // A road that throws nothing yields "accepted", which lacks the expected text, so a value let
    // through fails the test.
    const auto refusal = [&](const auto& road) {
        try {
            road(too_early);
        } catch (const data::EDatabaseError& e) { return std::string(e.what()); }
        return std::string("accepted");
    };
    EXPECT_NE(refusal(command_road).find("outside the datetime range"), std::string::npos);
    EXPECT_EQ(refusal(command_road), refusal(entity_road));
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
}

}  // namespace
}  // namespace tovrel::controllers
