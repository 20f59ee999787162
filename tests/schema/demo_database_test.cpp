/*
 * Builds small demo databases in temporary folders and checks the resulting files against the
 * declared schema, the stored value forms and the relations between rows. The SmallDemo tests
 * share one file built before the first of them runs, and each opens its own Sqlite connection on
 * it or on a copy. In that wrapper, scalar and count take T-SQL through the translator, while
 * raw_scalar, raw_count and exec hand their text to SQLite unchanged, so a test chooses whether
 * translation is part of what it checks. The DemoDatabase tests call the build functions directly,
 * for repeatability, existing files, failed builds and size names.
 */
#include "schema/demo_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/data/tsql/translator.hpp"
#include "schema/ddl.hpp"

namespace tovrel::schema {
namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes that run side by side apart. Whatever an earlier
// run left under the same name is removed first, because build_demo_database refuses to write over
// an existing file.
fs::path fresh_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("tovrel_schema_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Walks the text one character at a time: the lead byte tells how many continuation bytes must
// follow, and each of those must have 10 as its top bits. The bytes C3 A3 pass as one character of
// two bytes; C3 alone, as a cut inside the character would leave it, fails. Empty text is valid.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The number of leading one bits selects the length: 0xxxxxxx needs no further byte,
        // 110xxxxx one, 1110xxxx two, 11110xxx three. Other patterns, such as a continuation byte
        // where a lead byte should stand, get the marker 9.
        const std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        // The bounds test has to precede the loop below, which reads up to s[i + extra]. With size
        // 1, i 0 and extra 1 the sum reaches the size, so the text is refused before a read past
        // its end.
        if (extra == 9 || (extra > 0 && i + extra >= s.size())) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// A connection that speaks T-SQL, as the service's sqlite backend does.
class Sqlite {
public:
    explicit Sqlite(const fs::path& file) {
        // Without SQLITE_OPEN_CREATE a wrong path is reported here; with it, SQLite would make an
        // empty database and the tests would fail later on missing tables.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << file;
        // The translator is given the open connection before scalar asks it for a first
        // translation.
        translator_.on_open(db_);
        // Makes the C++ check above callable from SQL, so that one COUNT(*) can examine a whole
        // column. The registration belongs to this connection alone; raw SQL run elsewhere does
        // not know the function.
        sqlite3_create_function(
            db_, "valid_utf8", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            [](sqlite3_context* context, int, sqlite3_value** args) {
                // The blob call gives the stored bytes and comes before the length call, since
                // fetching a value may convert it and change its length. SQL NULL and zero-length
                // values give a null pointer, which becomes an empty view and counts as valid, so
                // nullable columns are not reported.
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_blob(args[0]));
                const std::string_view value(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(args[0])));
                sqlite3_result_int(context, valid_utf8(value) ? 1 : 0);
            },
            nullptr, nullptr);
    }
    // sqlite3_close_v2 accepts a null handle and puts off the release while statements are still
    // open. The translator member is destroyed only after this body has run, so it outlives the
    // close call.
    ~Sqlite() { sqlite3_close_v2(db_); }
    // The first column of the first row of a T-SQL statement as text ("" for none);
    // a statement that does not translate or run fails the test.
    std::string scalar(const std::string& tsql) {
        // A translation error is turned into a test failure and an empty result, so the remaining
        // checks of the same test still run and report.
        try {
            const auto translation = translator_.translate(tsql);
            std::string value;
            // One T-SQL text can translate into several SQLite statements. They run in order on
            // this connection, and the value of the last one is the result.
            for (const auto& statement : translation->statements) value = raw_scalar(statement.sql);
            return value;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << " in " << tsql;
            return {};
        }
    }
    // The leading "0" lets std::stoll accept an empty result: "" becomes "0", and "12" becomes
    // "012", read in base ten as 12. A failed statement also counts as 0 but has already recorded
    // its own failure, so a check that expects zero cannot hide it. A negative number would be
    // read as 0, so use this for counts and keys.
    long long count(const std::string& tsql) { return std::stoll("0" + scalar(tsql)); }
    // The same for a statement in SQLite's own dialect.
    std::string raw_scalar(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        // Only the first statement of the text is prepared; anything after its semicolon is
        // ignored. Several statements in one text need exec.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
            return {};
        }
        std::string value;
        // A single step is enough for the first row. No row and a NULL value both give "", so a
        // caller that must tell them apart has to do so in the SQL, as with coalesce.
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // The text is already copied into value; the pointer SQLite returned for the column is no
        // longer valid after this call.
        sqlite3_finalize(stmt);
        return value;
    }
    long long raw_count(const std::string& sql) { return std::stoll("0" + raw_scalar(sql)); }
    // Runs statements whose rows are of no interest, here the inserts. SQLite allocates the
    // message on failure and leaves it null on success; sqlite3_free takes both.
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << error << " in " << sql;
        sqlite3_free(error);
    }

private:
    // Owned by this object, from the constructor's open to the destructor's close.
    sqlite3* db_ = nullptr;
    tsql::Translator translator_;
};

// Building is the costly part, so it happens once for the suite. The tests rely on the shared file
// staying as built: one that writes must work on its own copy, or the outcome of the others would
// depend on the order they run in.
class SmallDemo : public ::testing::Test {
protected:
    // Runs once, before the first test. A build error is kept as text instead of leaving this
    // function, so that SetUp can show the reason in every test.
    static void SetUpTestSuite() {
        dir_ = fresh_dir("small");
        file_ = dir_ / "demo.db";
        try {
            report_ = build_demo_database(file_, DemoSize::small);
        } catch (const std::exception& e) { build_error_ = e.what(); }
    }
    // Takes the whole folder, including the copy one of the tests makes in it.
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    // A fatal failure in SetUp keeps the test body from running, so after a failed build no test
    // goes on to open a file that is not there.
    void SetUp() override { ASSERT_TRUE(build_error_.empty()) << build_error_; }
    // Static because the suite-level functions have no test object; googletest makes a new
    // SmallDemo for each test.
    static inline fs::path dir_, file_;
    static inline DemoBuildReport report_;
    static inline std::string build_error_;
};

TEST_F(SmallDemo, EveryTableOfTheScriptExistsWithItsColumnsAndRows) {
    Sqlite db(file_);
    EXPECT_EQ(report_.tables, static_cast<std::int64_t>(ddl_tables().size()));
    // The declared table list drives the loop, so a table added to the script is checked here
    // without a change to the test.
    for (const DdlTable& table : ddl_tables()) {
        std::string columns;
        // Gives a list such as "[IdProd], [Qtd]". The brackets are needed for names with a space,
        // like Itens Pedido, and SQLite reads a bracketed name as an identifier only, so a missing
        // column is an error and not a string constant.
        for (const DdlColumn& column : table.columns) columns += (columns.empty() ? "[" : ", [") + column.name + "]";
        // Naming every declared column in the inner SELECT makes the statement fail if one is
        // absent. The left side passes through the translator and the right side does not, so
        // equal counts also show that translation reaches the same rows.
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM (SELECT " + columns + " FROM [" + table.name + "]) AS t"),
                  db.raw_count("SELECT COUNT(*) FROM [" + table.name + "]"))
            << table.name;
        // An empty table would satisfy the comparison above with 0 on both sides.
        EXPECT_GT(db.count("SELECT COUNT(*) FROM [" + table.name + "]"), 0) << table.name;
    }
    // Statements may spell the table with or without the accent; both spellings have to resolve
    // and give the same number of rows.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Inventario"), db.count("SELECT COUNT(*) FROM [Inventário]"));
}

TEST_F(SmallDemo, StoredFormsFollowTheEmbeddedConventions) {
    // These checks use raw SQL because they are about the bytes and types in the file, which a
    // translated statement might present differently. Most of them count offending rows and expect
    // none; a NULL makes the condition NULL and is not counted.
    Sqlite db(file_);
    // GLOB matches the whole string, so the milliseconds are required and nothing may follow them.
    // A value like 2023-01-02 00:00:00.000 fits the pattern; one without the final .000 is
    // counted.
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM Kardex WHERE Data NOT GLOB "
                           "'[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9].[0-9][0-9][0-9]'"),
              0);
    // Flags are stored as the integers 0 and 1, the values that conditions such as Ativa = 1
    // compare with.
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM PessoaFJ WHERE Ativa NOT IN (0, 1)"), 0);
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM Conta_Obs WHERE RgCTAO NOT GLOB '[0-9A-F][0-9A-F][0-9A-F][0-9A-F]"
                           "[0-9A-F][0-9A-F][0-9A-F][0-9A-F]-*' OR length(RgCTAO) <> 36 OR RgCTAO <> upper(RgCTAO)"),
              0);
    // SQLite types belong to values, not columns, so a key could be stored as text unless this is
    // checked.
    EXPECT_EQ(db.raw_scalar("SELECT typeof(IdPeca) FROM [Peças] LIMIT 1"), "integer");
    // E-mail addresses are plain ASCII, accents folded ("Otávio" gives "otavio").
    EXPECT_EQ(db.raw_count(
                  "SELECT COUNT(*) FROM Usuarios WHERE EmailU GLOB '*[^a-z0-9.@-]*' OR EmailU NOT LIKE '%_@tovrel.com.br'"),
              0);
    // The part before the @ must have as many characters as the name, so folding replaces letters
    // one for one. For otavio@ the @ is at position 7, and 7 - 1 equals the 6 characters of
    // Otávio, since SQLite's length counts characters of a text and not bytes.
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM Usuarios WHERE instr(EmailU, '@') - 1 <> length(Nome)"), 0);
}

// SQLite does not enforce text lengths; SQL Server would refuse a longer value.
// And every text is whole UTF-8 (nothing cut inside a character).
TEST_F(SmallDemo, TextsFitTheirDeclaredLengthsAndAreValidUtf8) {
    Sqlite db(file_);
    for (const DdlTable& table : ddl_tables())
        for (const DdlColumn& column : table.columns) {
            // Columns without a positive declared length have no limit to compare with and are
            // passed over.
            if (column.length > 0) {
                // Both numbers are in characters, so accented letters count once. A column with
                // nothing but NULLs has a NULL maximum, which raw_count reads as 0 and which
                // therefore passes.
                EXPECT_LE(db.raw_count("SELECT MAX(length([" + column.name + "])) FROM [" + table.name + "]"), column.length)
                    << table.name << "." << column.name;
            }
            // A length check cannot notice a character cut in half, so the bytes are judged by the
            // function the Sqlite constructor registered.
            if (column.sql_type == "nvarchar") {
                EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM [" + table.name + "] WHERE NOT valid_utf8([" + column.name + "])"), 0)
                    << table.name << "." << column.name;
            }
        }
}

// The joins of the service's hand-written statements, each required to find rows.
TEST_F(SmallDemo, JoinsOfTheServiceStatementsFindRows) {
    // The statements go through count and thus the translator, so each case tests that the T-SQL
    // is understood and that the demo rows meet its conditions. Data changes must keep both sides
    // of several splits populated: units with IdUdV = 0 and above 0, inventory lines with IdUD +
    // IdKSL = 0 and above 0, orders with EstadoPD = 9 besides the others.
    Sqlite db(file_);
    // Each entry pairs a statement with a label for the failure message. Where an outer join could
    // count rows without a partner, a condition such as IPI.NCM IS NOT NULL or NFs.NF > 0 leaves
    // only real matches.
    const struct {
        const char* what;
        const char* sql;
    } joins[] = {
        {"price look-up",
         "SELECT COUNT(*) FROM PessoaFJ INNER JOIN [Peças] ON PessoaFJ.IdPess = [Peças].IdPess "
         "INNER JOIN Produtos ON [Peças].IdConjunto = Produtos.IdProd LEFT OUTER JOIN IPI ON "
         "Produtos.IdIPIp = IPI.IdIPI WHERE IPI.NCM IS NOT NULL AND (CANC IS NULL OR CANC = '')"},
        {"customers of a price's product",
         "SELECT COUNT(*) FROM [Peças] INNER JOIN [Peças] AS PC1 ON [Peças].IdConjunto "
         "= PC1.IdConjunto INNER JOIN PessoaFJ ON PC1.IdPess = PessoaFJ.IdPess "
         "WHERE PC1.TLiberou = 0 AND [Peças].IdPeca <> PC1.IdPeca"},
        {"prices of a shipping unit",
         "SELECT COUNT(*) FROM ItensNF_UDs INNER JOIN [Peças] ON ItensNF_UDs.[IdPeça] = "
         "[Peças].[IdPeça] INNER JOIN [Peças] AS PC1 ON [Peças].IdConjunto = PC1.IdConjunto"},
        {"free sub-lots",
         "SELECT COUNT(*) FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = KDXSL.IdRec "
         "INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON "
         "Kardex.IdNFK = NFs.IdNF INNER JOIN Kardex_Local ON KDXSL.IdKLC = Kardex_Local.IdKLC "
         "WHERE KDXSL.Qtd_Saldo > 0.02 AND Produtos.[Gestão] IN (1, 2, 3, 70, 99) AND KDXSL.eTipo = 0 "
         "AND NFs.NF > 0"},
        {"sub-lot list",
         "SELECT COUNT(*) FROM Kardex_SubLote INNER JOIN Kardex ON Kardex_SubLote.IdKardex = "
         "Kardex.IdKardex INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd"},
        {"sub-lot issue against a reservation",
         "SELECT COUNT(*) FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = KDXSL.IdRec INNER JOIN "
         "Produtos ON Kardex.IdProd = Produtos.IdProd INNER JOIN Reservas ON Produtos.IdProd = Reservas.IdMat"},
        {"issues of a sub-lot",
         "SELECT COUNT(*) FROM Kardex INNER JOIN Kardex_SubLote ON Kardex.NO_CC = "
         "Kardex_SubLote.IdKSL"},
        {"open reservations",
         "SELECT COUNT(*) FROM Reservas INNER JOIN OFs_New ON Reservas.IdPai = OFs_New.IdProd AND "
         "Reservas.IdPRJ = OFs_New.IdPRJ INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ"},
        {"issued quantity of a reservation",
         "SELECT COUNT(*) FROM Reservas INNER JOIN Kardex ON Reservas.IdRes = Kardex.IdResK AND Reservas.IdMat = "
         "Kardex.IdProd INNER JOIN Projetos ON Reservas.IdPRJ = Projetos.IdPRJ"},
        {"sub-lot locations",
         "SELECT COUNT(*) FROM Kardex_SubLote INNER JOIN Kardex_Local ON Kardex_SubLote.IdKLC = "
         "Kardex_Local.IdKLC"},
        {"quality-blocked locations", "SELECT COUNT(*) FROM Kardex_Local WHERE xAlmox <> 0"},
        {"inventory lines",
         "SELECT COUNT(*) FROM [Inventário] AS INV INNER JOIN Produtos ON INV.IdProd = Produtos.IdProd "
         "WHERE INV.IdUD + INV.IdKSL > 0"},
        {"inventory by hand", "SELECT COUNT(*) FROM [Inventário] WHERE IdUD + IdKSL = 0"},
        {"unit counted from its price row",
         "SELECT COUNT(*) FROM ItensNF_UDs INNER JOIN Produtos ON ItensNF_UDs.IdProd "
         "= Produtos.IdProd INNER JOIN [Peças] ON Produtos.IdProd = [Peças].IdConjunto "
         "AND ItensNF_UDs.[IdPeça] = [Peças].[IdPeça]"},
        {"unit list",
         "SELECT COUNT(*) FROM Produtos INNER JOIN [Peças] ON Produtos.IdProd = [Peças].IdConjunto INNER "
         "JOIN ItensNF_UDs ON [Peças].[IdPeça] = ItensNF_UDs.[IdPeça] WHERE ItensNF_UDs.IdUdV > 0"},
        {"units in no volume",
         "SELECT COUNT(*) FROM ItensNF_UDs INNER JOIN [Peças] ON ItensNF_UDs.[IdPeça] = "
         "[Peças].[IdPeça] INNER JOIN PessoaFJ ON [Peças].IdPess = PessoaFJ.IdPess WHERE "
         "ItensNF_UDs.IdUdV = 0"},
        {"unit audit",
         "SELECT COUNT(*) FROM [Itens Nota] AS ITNF INNER JOIN ItensNF_UDs AS UDS ON ITNF.IdItem = "
         "UDS.IdItem INNER JOIN Notas ON ITNF.IdNota = Notas.IdNota INNER JOIN [Peças] ON UDS.[IdPeça] = "
         "[Peças].[IdPeça] INNER JOIN Produtos ON [Peças].IdConjunto = Produtos.IdProd"},
        {"work-order back-fill",
         "SELECT COUNT(*) FROM ItensNF_UDs INNER JOIN OFs_New ON ItensNF_UDs.IdProd = "
         "OFs_New.IdProd INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ AND "
         "ItensNF_UDs.LoteOF = CAST(Projetos.Projeto AS NVARCHAR) WHERE ItensNF_UDs.IdOF = 0"},
        {"volumes with customers",
         "SELECT COUNT(*) FROM PessoaFJ RIGHT OUTER JOIN ItensNF_Volumes AS ITV ON "
         "PessoaFJ.IdPess = ITV.IdPess WHERE PessoaFJ.IdPess IS NOT NULL"},
        {"volume contents",
         "SELECT COUNT(*) FROM ItensNF_Volumes INNER JOIN ItensNF_UDs ON ItensNF_Volumes.IdUdV = "
         "ItensNF_UDs.IdUdV"},
        {"purchase order of an invoice",
         "SELECT COUNT(*) FROM NFs INNER JOIN PessoaFJ ON NFs.IdPess = PessoaFJ.IdPess "
         "INNER JOIN Pedidos ON PessoaFJ.IdPess = Pedidos.IdPess AND PessoaFJ.IdPedF = "
         "Pedidos.IdPedido INNER JOIN PessoaFJ AS Empresas ON Pedidos.IdEmp = "
         "Empresas.IdPess INNER JOIN FormaPgto ON Pedidos.IdForma = FormaPgto.IdForma"},
        {"invoice items matching order items",
         "SELECT COUNT(*) FROM NFs_Itens INNER JOIN NFs ON NFs_Itens.IdNF = NFs.IdNF INNER JOIN PessoaFJ ON NFs.IdPess = "
         "PessoaFJ.IdPess INNER JOIN [Itens Pedido] AS ITP ON PessoaFJ.IdPedF = ITP.IdPedido INNER JOIN [Peças] ON "
         "ITP.PecaId = [Peças].[IdPeça] WHERE NFs_Itens.cProd LIKE [Peças].Externo"},
        {"items to receive by invoice",
         "SELECT COUNT(*) FROM NFs_Itens INNER JOIN NFs ON NFs_Itens.IdNF = NFs.IdNF INNER JOIN PessoaFJ ON NFs.IdPess = "
         "PessoaFJ.IdPess INNER JOIN [Itens Pedido] AS ITP ON PessoaFJ.IdPedF = ITP.IdPedido INNER JOIN [Peças] ON "
         "ITP.PecaId = [Peças].IdPeca AND NFs_Itens.[IdPeça] = [Peças].IdPeca INNER JOIN Produtos ON Produtos.IdProd = "
         "[Peças].IdConjunto INNER JOIN NatFiscal ON NFs_Itens.IdNat = NatFiscal.CodNatF"},
        {"items to receive by order",
         "SELECT COUNT(*) FROM [Itens Pedido] AS ITP INNER JOIN [Peças] ON [Peças].IdPeca = "
         "ITP.PecaId INNER JOIN Produtos ON ITP.IdProd = Produtos.IdProd INNER JOIN CategFISC "
         "ON Produtos.IdCatFISC = CategFISC.IdCatFISC WHERE ITP.Debito > 0"},
        {"receipts",
         "SELECT COUNT(*) FROM [Itens Pedido] AS ITP INNER JOIN Pedidos ON ITP.IdPedido = Pedidos.IdPedido "
         "INNER JOIN Recebimento AS RCB ON ITP.IdItemP = RCB.IdItemP INNER JOIN PessoaFJ ON Pedidos.IdEmp = "
         "PessoaFJ.IdPess INNER JOIN Produtos ON Produtos.IdProd = ITP.IdProd INNER JOIN Kardex_Local AS "
         "LARM ON LARM.IdKLC = Produtos.NGY INNER JOIN Almoxarifados AS ALM ON Produtos.Num_almox = "
         "ALM.Num_almox INNER JOIN Kardex ON RCB.IdRec = Kardex.IdRec"},
        {"order list",
         "SELECT COUNT(*) FROM Pedidos AS PD INNER JOIN PessoaFJ ON PD.IdPess = PessoaFJ.IdPess INNER JOIN "
         "FormaPgto ON PD.IdForma = FormaPgto.IdForma INNER JOIN ContatosFJ ON PD.IdCTTF = "
         "ContatosFJ.IdCTatoFJ INNER JOIN PessoaFJ AS Plantas ON PD.IdEmp = Plantas.IdPess"},
        {"cancelled orders", "SELECT COUNT(*) FROM Pedidos WHERE EstadoPD = 9"},
        {"products with work orders",
         "SELECT COUNT(*) FROM Projetos INNER JOIN OFs_New ON Projetos.IdPRJ = OFs_New.IdPRJ "
         "AND Projetos.IdProdP = OFs_New.IdProd INNER JOIN Produtos ON OFs_New.IdProd = "
         "Produtos.IdProd"},
        {"product look-up",
         "SELECT COUNT(*) FROM Produtos INNER JOIN Kardex_Local ON Produtos.NGY = Kardex_Local.IdKLC "
         "INNER JOIN [Especificações] ON Produtos.Chave = [Especificações].Chave INNER JOIN IPI ON "
         "Produtos.IdIPIp = IPI.IdIPI"},
        {"product cards of a volume",
         "SELECT COUNT(*) FROM Produtos INNER JOIN ItensNF_UDs ON Produtos.IdProd = "
         "ItensNF_UDs.IdProd WHERE ItensNF_UDs.IdUdV = 1"},
        {"card rack candidates", "SELECT COUNT(*) FROM Produtos WHERE IdMain > 0"},
        {"three-level structures",
         "SELECT COUNT(*) FROM Elo AS Elo_1 INNER JOIN Produtos AS P_2 ON Elo_1.IdEle = "
         "P_2.IdProd INNER JOIN Elo AS Elo_2 ON Elo_1.IdEle = Elo_2.IdProd INNER JOIN Produtos "
         "AS P_3 ON Elo_2.IdEle = P_3.IdProd INNER JOIN Elo AS Elo_3 ON Elo_2.IdEle = Elo_3.IdProd"},
        {"routing steps", "SELECT COUNT(*) FROM Processos INNER JOIN Recursos ON Processos.CodeR = Recursos.CodeR"},
        {"materials of work orders",
         "SELECT COUNT(*) FROM Reservas INNER JOIN Projetos ON Reservas.IdPRJ = Projetos.IdPRJ INNER JOIN Produtos ON "
         "Reservas.IdMat = Produtos.IdProd INNER JOIN OFs_New ON OFs_New.IdPRJ = Projetos.IdPRJ AND Reservas.IdPai = "
         "OFs_New.IdProd WHERE Produtos.[Gestão] <> 40 AND Produtos.[Gestão] <> 0"},
        {"purchase CFOPs", "SELECT COUNT(*) FROM NatFiscal WHERE Ver_Compras = 1 AND [Saída] = 0"},
        {"users with active partners",
         "SELECT COUNT(*) FROM Usuarios CROSS JOIN PessoaFJ WHERE IdUser > 0 AND "
         "PessoaFJ.Ativa = 1"},
        {"plants", "SELECT COUNT(*) FROM PessoaFJ WHERE Filial = 1 AND Ativa = 1"},
        {"salespeople", "SELECT COUNT(*) FROM PessoaFJ WHERE Ok_Vend = 1"},
        {"postal codes of São Paulo", "SELECT COUNT(*) FROM CEPs WHERE CEP LIKE '0131%'"},
        {"municipalities of SP", "SELECT COUNT(*) FROM Municipios WHERE MUN_IBGE LIKE '35%' AND MUN_UF = 'SP'"},
    };
    // A non-fatal check lets one run list all the joins that find nothing.
    for (const auto& join : joins) EXPECT_GT(db.count(join.sql), 0) << join.what;
}

// The stored balances agree with the service's own balancing statements, and the
// volumes' counts with their units.
TEST_F(SmallDemo, DerivedValuesAgreeWithTheRowsTheyDeriveFrom) {
    Sqlite db(file_);
    // Kardex quantities are added as signed numbers: with Qtd_CSM 10 and rows summing to -7 the
    // balance must be 3, and with -12 it must be 0, not -2. A sub-lot without rows has a NULL sum;
    // without coalesce its comparison would be NULL and the row would escape the check. The small
    // tolerance allows for rounding in floating-point sums.
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM Kardex_SubLote AS KSL WHERE abs(KSL.Qtd_Saldo - max(0, KSL.Qtd_CSM + "
                           "coalesce((SELECT SUM(Qtd) FROM Kardex WHERE NO_CC = KSL.IdKSL), 0))) > 1e-9"),
              0);
    // A sub-lot with at most 0.02 left counts as used up and must carry location -1. The free
    // sub-lots join above uses the same limit from the other side, Qtd_Saldo > 0.02.
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM Kardex_SubLote WHERE Qtd_Saldo <= 0.02 AND IdKLC <> -1"), 0);
    // The subquery counts 0 for a volume without units, so an empty volume must store 0 and is not
    // skipped.
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM ItensNF_Volumes AS V WHERE QtdeUD <> (SELECT COUNT(*) FROM ItensNF_UDs "
                           "WHERE IdUdV = V.IdUdV)"),
              0);
    // Units repeat the product and partner of their price row, and both spellings of the key
    // column must hold the same number. Statements join on either, so a difference would make
    // results depend on the spelling used.
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM ItensNF_UDs INNER JOIN [Peças] ON ItensNF_UDs.[IdPeça] = [Peças].IdPeca "
                           "WHERE ItensNF_UDs.IdProd <> [Peças].IdConjunto OR ItensNF_UDs.IdPess <> [Peças].IdPess OR "
                           "ItensNF_UDs.IdPeca <> ItensNF_UDs.[IdPeça]"),
              0);
    // Lotes repeats the balance and location of its sub-lot, so a change to how either is produced
    // has to reach both tables.
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM Lotes INNER JOIN Kardex_SubLote AS K ON Lotes.IdKSL = K.IdKSL WHERE "
                           "Lotes.Qtd_Saldo <> K.Qtd_Saldo OR Lotes.IdKLC <> K.IdKLC"),
              0);
    EXPECT_EQ(db.raw_count("SELECT COUNT(*) FROM [Peças] WHERE [IdPeça] <> IdPeca"), 0);
}

// The product structure as stored: every link joins two products, paths end within seven
// products, and the routing steps, work orders and reserved materials belong to it.
TEST_F(SmallDemo, StructureTablesAgree) {
    // Each query looks for rows that break a rule, so the expected count is zero. Such a query
    // would also pass on empty tables; the tests above that demand rows rule that out.
    Sqlite db(file_);
    // The last entry is the strictest: a reservation must name its order's product as parent, and
    // a link from that parent to the material must exist whose quantity equals the reserved usage.
    const struct {
        const char* what;
        const char* sql;
    } none[] = {
        {"links to a missing product",
         "SELECT COUNT(*) FROM Elo WHERE IdProd NOT IN (SELECT IdProd FROM Produtos) OR "
         "IdEle NOT IN (SELECT IdProd FROM Produtos)"},
        {"a finished product used as a component",
         "SELECT COUNT(*) FROM Elo INNER JOIN Produtos AS P ON Elo.IdEle = P.IdProd INNER JOIN CategFISC AS C ON "
         "P.IdCatFISC = C.IdCatFISC WHERE C.CategoriaF = 'PRODUTO ACABADO'"},
        {"an assembly neither finished nor in process",
         "SELECT COUNT(*) FROM Elo INNER JOIN Produtos AS P ON Elo.IdProd = P.IdProd INNER JOIN CategFISC AS C ON "
         "P.IdCatFISC = C.IdCatFISC WHERE C.CategoriaF NOT IN ('PRODUTO ACABADO', 'PRODUTO EM ELABORAÇÃO')"},
        {"routing steps of a product without components",
         "SELECT COUNT(*) FROM Processos WHERE IdProd NOT IN (SELECT IdProd FROM Elo)"},
        {"work orders of a product without components",
         "SELECT COUNT(*) FROM OFs_New WHERE IdProd NOT IN (SELECT IdProd FROM Elo)"},
        {"reserved materials that are no component of the order's product",
         "SELECT COUNT(*) FROM Reservas AS R INNER JOIN OFs_New AS O ON R.IdPRJ = O.IdPRJ WHERE R.IdPai <> O.IdProd OR "
         "NOT EXISTS (SELECT 1 FROM Elo WHERE Elo.IdProd = R.IdPai AND Elo.IdEle = R.IdMat AND Elo.Qtd = R.Uso)"},
    };
    for (const auto& check : none) EXPECT_EQ(db.raw_count(check.sql), 0) << check.what;
    // The longest path from any product, counted in products; a cycle would not end below 20.
    EXPECT_EQ(db.raw_count("WITH RECURSIVE p(product, depth) AS (SELECT IdProd, 1 FROM Produtos UNION ALL SELECT "
                           "Elo.IdEle, depth + 1 FROM p INNER JOIN Elo ON Elo.IdProd = p.product WHERE depth < 20) "
                           "SELECT MAX(depth) FROM p"),
              7);
}

// What the commands' INSERT ... SELECT statements leave out takes the table's
// default, and the identity keys go on from the demo rows.
TEST_F(SmallDemo, DefaultsAndIdentityKeysServeTheCommands) {
    // The inserts below would alter the counts the other tests see, so they go to a copy. It lies
    // in the suite's folder and is removed along with it.
    const fs::path copy = dir_ / "defaults.db";
    fs::copy_file(file_, copy);
    Sqlite db(copy);
    // Read before the insert, since the next identity key is expected to be exactly one higher.
    const long long before = db.raw_count("SELECT MAX(IdInv) FROM [Inventário]");
    db.exec("INSERT INTO [Inventário] (IdProd, IdDI, IdKSL, Qtd) VALUES (1, 1, 5, 2.5)");
    // Checks two things at once: a row under another key would give "" here, and a missing default
    // would give "" as well, so only the right key together with the default 0 gives "0".
    EXPECT_EQ(db.raw_scalar("SELECT IdUD FROM [Inventário] WHERE IdInv = " + std::to_string(before + 1)), "0");
    db.exec("INSERT INTO ItensNF_UDs (IdProd, IdUdV, [IdPeça], QtdeUD) VALUES (1, 0, 0, 10)");
    // The new row is found as the one with the highest IdUD. The text "0.0" shows that the default
    // is held as a floating-point number; an integer zero would read "0".
    EXPECT_EQ(db.raw_scalar("SELECT IdOF FROM ItensNF_UDs ORDER BY IdUD DESC LIMIT 1"), "0.0");
    db.exec("INSERT INTO [Peças] (IdConjunto, IdPess, TLiberou) VALUES (1, 606, 0)");
    // The insert names neither key column, yet [IdPeça] must equal the new IdPeca. If that key
    // were 901, the text would be "|0|901": nothing for CANC, 0 for PadraoD, then the key. CANC
    // needs coalesce because joining text with NULL gives NULL for the whole expression.
    EXPECT_EQ(db.raw_scalar("SELECT coalesce(CANC, '') || '|' || PadraoD || '|' || [IdPeça] FROM [Peças] ORDER BY IdPeca "
                            "DESC LIMIT 1"),
              "|0|" + db.raw_scalar("SELECT MAX(IdPeca) FROM [Peças]"));
}

TEST(DemoDatabase, SameSizeGivesTheSameData) {
    // Two separate files are compared byte for byte, which is stricter than comparing rows: a
    // build time or random value stored anywhere in the file would show up.
    const fs::path dir = fresh_dir("determinism");
    build_demo_database(dir / "a.db", DemoSize::small);
    build_demo_database(dir / "b.db", DemoSize::small);
    std::ifstream fa(dir / "a.db", std::ios::binary), fb(dir / "b.db", std::ios::binary);
    const std::string bytes_a((std::istreambuf_iterator<char>(fa)), {}), bytes_b((std::istreambuf_iterator<char>(fb)), {});
    // Files that could not be read would give two empty strings, which are equal; the minimum size
    // rules that out.
    EXPECT_GT(bytes_a.size(), 100000u);
    // Comparing inside EXPECT_TRUE keeps a failure readable, where EXPECT_EQ would try to print
    // both databases.
    EXPECT_TRUE(bytes_a == bytes_b) << "two builds of the same size differ";
    fs::remove_all(dir);
}

// ensure_demo_database returns true when it built the file and false when it found one. The size
// is compared across the second call to show that the file was not built anew or added to.
TEST(DemoDatabase, FirstStartBuildsOnceAndLeavesAnExistingFileAlone) {
    const fs::path dir = fresh_dir("ensure");
    const fs::path file = dir / "tovrel.db";
    EXPECT_TRUE(ensure_demo_database(file, DemoSize::small));
    const auto size = fs::file_size(file);
    EXPECT_FALSE(ensure_demo_database(file, DemoSize::small));
    EXPECT_EQ(fs::file_size(file), size);
    // The direct build function treats an existing file as an error, unlike the ensure function,
    // which accepts it.
    EXPECT_THROW(build_demo_database(file, DemoSize::small), std::runtime_error);
    // No journal or temporary file may remain beside the database after these calls.
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path().filename(), "tovrel.db");
    fs::remove_all(dir);
}

TEST(DemoDatabase, AFailedBuildLeavesNoFile) {
    const fs::path dir = fresh_dir("failed");
    // The parent folder does not exist, so the build must throw. The empty folder afterwards shows
    // that it neither created the missing folder nor left a partial file behind.
    EXPECT_THROW(build_demo_database(dir / "missing_folder" / "tovrel.db", DemoSize::small), std::exception);
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

// Known names map to a size, an unknown one gives an empty result that tests as false, and
// demo_size_name turns a size back into its name.
TEST(DemoDatabase, SizeNames) {
    EXPECT_EQ(parse_demo_size("small"), DemoSize::small);
    EXPECT_EQ(parse_demo_size("large"), DemoSize::large);
    EXPECT_FALSE(parse_demo_size("huge"));
    EXPECT_EQ(demo_size_name(DemoSize::medium), "medium");
}

}  // namespace
}  // namespace tovrel::schema
