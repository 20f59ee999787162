// libFuzzer target: random and mutated statements through the T-SQL translator, and the
// SQLite text it produces prepared (never run) on a small schema.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/data/tsql/translator.hpp"

namespace {

sqlite3* database() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        tovrel::tsql::Translator setup;
        setup.on_open(d);
        setup.run_script(d, R"(
            CREATE TABLE [Peças] ([IdPeça] int IDENTITY(1,1) PRIMARY KEY, IdConjunto int NULL, [Preço] money NULL,
                DescrNF nvarchar(255) NULL, DataNasc datetime NULL, PadraoD bit NOT NULL DEFAULT 0, [IdPeca] AS ([IdPeça]));
            CREATE TABLE Produtos (IdProd int IDENTITY(1,1) PRIMARY KEY, Produto nvarchar(60) NULL, Estoque float NULL);
            CREATE TABLE Usuarios (IdUser int IDENTITY(1,1) PRIMARY KEY, Registro nvarchar(10) NULL, Nome nvarchar(60) NULL);
        )");
        return d;
    }();
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    sqlite3* db = database();
    tovrel::tsql::Translator translator;  // a fresh catalogue each time: fuzzed DDL must not accumulate
    translator.on_open(db);
    try {
        const auto translation = translator.translate(std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& statement : translation->statements) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, statement.sql.c_str(), static_cast<int>(statement.sql.size()), &stmt, nullptr);
            sqlite3_finalize(stmt);
        }
    } catch (const tovrel::tsql::TranslateError&) {}
    return 0;
}
