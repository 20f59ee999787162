// The address, fiscal code and user resources over HTTP on a fresh demo database: their
// lists, look-ups and page counters (statements, rows, paging, failures), the password
// change, the report-template copy, and the order of every controller's routes.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "controllers/controller.hpp"
#include "controllers/hand_built_list.hpp"
#include "e2e/controllers_server.hpp"
#include "e2e/e2e_json.hpp"
#include "e2e/server_process.hpp"
#include "platform/text/ascii.hpp"
#include "controllers/main_dm.hpp"
#include "model/bairros.hpp"
#include "model/ceps.hpp"
#include "model/ipi.hpp"
#include "model/municipios.hpp"
#include "model/natfiscal.hpp"
#include "model/pacientes.hpp"
#include "support/http_client.hpp"

namespace {
using namespace tovrel;
using namespace e2e;
namespace json = boost::json;
namespace fs = std::filesystem;

// The reference points into the value passed in. Called on a temporary, as in rows(parse(...)), it
// lasts only to the end of that statement, so callers that keep the rows copy them into an array
// of their own.
const json::array& rows(const json::value& v) { return v.at("data").as_array(); }

// One column of a list's rows, comma separated like joined_column but sorted: for rows
// whose order among equal sort values is the database's.
std::string sorted_column_of(const json::array& list, std::string_view key) {
    // Strings go in without quotes and everything else as JSON text, so a null column reads as
    // null. SQL that builds the expected list has to spell it the same way, as the pCompras check
    // does with coalesce.
    std::vector<std::string> values;
    for (const auto& row : list) {
        const auto& v = row.at(key);
        values.push_back(v.is_string() ? std::string(v.as_string()) : json::serialize(v));
    }
    // The order is that of the text, so "10" sorts before "2".
    std::sort(values.begin(), values.end());
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : ",") + v;
    return out;
}

// Every column of a table entity, as its list selects them.
template <class T>
std::string columns() {
    return controllers::column_list(T::Class());
}

// Fixture rows with values of their own, so that searches find exactly them.
void add_fixture_rows() {
    // The initializer of a local static runs once per process, however many tests call this. A
    // second run would double the rows and break the counts the tests rely on: 23 postal codes,
    // 100 districts, 50 municipalities.
    static const bool added = [] {
        // Numbering from 100 keeps three digits, so text order equals numeric order: REG23-100 to
        // REG23-122. The 23 rows make 3 pages of 10 or 5 pages of 5.
        for (int i = 0; i < 23; ++i)
            sql("INSERT INTO CEPs (CEP, LOG_NOME) VALUES ('REG23-" + std::to_string(100 + i) + "', 'Rua " +
                std::to_string(i) + "')");
        // With 100 rows both rules for districts can be seen: 90 remain once 10 are skipped, and
        // pages of 32 come to 4, the last one with 4 rows.
        for (int i = 0; i < 100; ++i)
            sql("INSERT INTO Bairros (BAI_NO, UFE_SG) VALUES ('REGB-" + std::to_string(100 + i) + "', 'ZZ')");
        // These codes run from 9910000 to 9910049. They begin with 99, so the search for codes
        // beginning with 35 does not meet them.
        for (int i = 0; i < 50; ++i)
            sql("INSERT INTO Municipios (MUN_NOME, MUN_IBGE, MUN_UF) VALUES ('Cidade " + std::to_string(i) + "', '99" +
                std::to_string(10000 + i) + "', 'ZZ')");
        sql("INSERT INTO Pacientes (NOME, RG) VALUES ('REGP Maria', 'RG-1'), ('REGP João', 'RG-2')");
        // All three codes match 8471% and share the unit REGU; two are flagged 1 and one 0. Only
        // the first pair is spelled out, which settles the element type for the braces after it.
        for (const auto& [ncm, sefaz] : {std::pair{"84710001", 1}, {"84710002", 0}, {"84719999", 1}})
            sql("INSERT INTO IPI (NCM, uTrib, ValidoSEFAZ) VALUES ('" + std::string(ncm) + "', 'REGU', " +
                std::to_string(sefaz) + ")");
        // The e-mail and the register number both pick out this one user, so a search by the two
        // together yields that user's rows alone.
        sql("INSERT INTO Usuarios (Registro, Nome, EmailU) VALUES ('R-777', 'Usuário de teste', 'reg.teste@x.br')");
        return true;
    }();
    (void)added;
}

// Tests that read rows derive from this so that the fixture rows exist before their first request.
// The route test needs no rows and does without it.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { add_fixture_rows(); }
};

// Query values travel percent-encoded.
std::string encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned: a negative char would be out of range for isalnum and would
    // index before the start of the hex table. The letters of UTF-8 text beyond ASCII are thus
    // escaped byte by byte.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
        else {
            // The high four bits come first, then the low four: '>' is 0x3E and becomes %3E, so
            // ">= 3" travels as %3E%3D%203.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// --- routes --------------------------------------------------------------------------------

TEST(RegistryRoutes, DeclaredInTheirOrder) {
    // Each entry is method, path and action name joined by single spaces. A route on the
    // controller's root has an empty path, which is why "GET  GetCEPs" shows two spaces. The
    // vectors are compared element by element, so a moved route fails as surely as a missing one;
    // note that /npages and /lk_ipi stand ahead of /($ID).
    const std::map<std::string, std::vector<std::string>> expected{
        {"TCEPsController",
         {"GET  GetCEPs", "GET /npages GetCEPsNPages", "GET /($ID) GetCEPsByID", "PUT /($ID) UpdateCEPsByID",
          "DELETE /deletar/($ID) DeleteCEPs", "POST  CreateCEPs", "POST /_bulk BulkCreateCEPs"}},
        {"TBairrosController",
         {"GET  GetBairros", "GET /npages GetBairrosNPages", "GET /($ID) GetBairrosByID", "PUT /($ID) UpdateBairrosByID",
          "DELETE /deletar/($ID) DeleteBairros", "POST  CreateBairros", "POST /_bulk BulkCreateBairros"}},
        {"TMunicipiosController",
         {"GET  GetMunicipios", "GET /npages GetMunicipiosNPages", "GET /($ID) GetMunicipiosByID",
          "PUT /($ID) UpdateMunicipiosByID", "DELETE /deletar/($ID) DeleteMunicipios", "POST  CreateMunicipios",
          "POST /_bulk BulkCreateMunicipios"}},
        {"TPacientesController",
         {"GET  GetPacientes", "GET /npages GetPacientesNPages", "GET /($ID) GetPacientesByID",
          "PUT /($ID) UpdatePacientesByID", "DELETE /deletar/($ID) DeletePacientes", "POST  CreatePacientes",
          "POST /_bulk BulkCreatePacientes"}},
        {"TNatFiscalController",
         {"GET  GetNatFiscal", "GET /npages GetNatFiscalNPages", "GET /($ID) GetNatFiscalByID",
          "PUT /($ID) UpdateNatFiscalByID", "DELETE /deletar/($ID) DeleteNatFiscal", "POST  CreateNatFiscal",
          "POST /_bulk BulkCreateNatFiscal"}},
        {"TLK_CFOPController", {"GET  GetLK_CFOP", "GET /($ID) GetLK_CFOPByID"}},
        {"TIPIController",
         {"GET  GetIPI", "GET /lk_ipi GetLK_IPI", "GET /npages GetIPINPages", "GET /($ID) GetIPIByID",
          "PUT /($ID) UpdateIPIByID", "DELETE /deletar/($ID) DeleteIPI", "POST  CreateIPI", "POST /_bulk BulkCreateIPI"}},
        {"TxUsuariosController",
         {"GET  GetxUsuarios", "GET /($ID) GetxUsuariosByID", "PUT /($ID) UpdatexUsuariosByID",
          "DELETE /deletar/($ID) DeletexUsuarios", "POST  CreatexUsuarios", "POST /_bulk BulkCreatexUsuarios",
          "POST /upass UPass"}},
    };
    std::size_t seen = 0;
    for (const auto& c : controllers::all_controllers()) {
        const auto it = expected.find(c->class_name);
        // Controllers without an entry are passed over, so a new one does not break this test; it
        // is simply not checked until it is added to the map.
        if (it == expected.end()) continue;
        ++seen;
        std::vector<std::string> routes;
        for (const auto& r : c->actions)
            routes.push_back(std::string(web::http_method_name(r.method)) + " " + r.path + " " + r.name);
        EXPECT_EQ(routes, it->second) << c->class_name;
        // Bindings follow from the path: ID is bound exactly where the path has ($ID), and
        // RQLFilter exactly on GET routes without it. That includes the counters and the look-up,
        // not only the lists.
        for (const auto& r : c->actions) {
            EXPECT_EQ(binds(r, "ID"), r.path.find("($ID)") != std::string::npos) << r.name;
            EXPECT_EQ(binds(r, "RQLFilter"), r.method == web::httpGET && r.path.find("($ID)") == std::string::npos)
                << r.name;
        }
    }
    // Without this, a controller that was renamed or no longer registered would be skipped in
    // silence and its expectations never compared.
    EXPECT_EQ(seen, expected.size());
}

// --- statements, as the failure path shows them (a negative offset reaches the database) ----

TEST_F(Registry, ListStatementsAsAssembled) {
    using namespace Model;
    const std::string ceps = columns<CEPs::TCEPs>(), bairros = columns<Bairros::TBairros>(),
                      municipios = columns<Municipios::TMunicipios>(), pacientes = columns<Pacientes::TPacientes>(),
                      natfiscal = columns<NatFiscal::TNatFiscal>(), ipi = columns<IPI::TIPI>();
    // This list is written by hand because it is no plain entity: it takes pCompras from PessoaFJ
    // and adds the computed RegName. The cross join has no condition linking the two tables, so
    // each user appears once per partner that the WHERE clause lets through.
    const std::string users =
        "SELECT IdUser, Registro, Nome, pwrd, EmailU, Libera_precos, VendasFLAGS, EngenhariaFLAGS, PcpFLAGS, "
        "ComprasFLAGS, PessoaFJ.pCompras, FaturamentoFLAGS, RhFLAGS, FinanceiroFLAGS, QualidadeFLAGS, FiscalFLAGS, "
        "FoneU01, Ativo, Via_acesso, session, Registro + ' - ' + Nome AS RegName FROM Usuarios CROSS JOIN PessoaFJ";
    struct Case {
        std::string target, statement;
    };
    // Most lists filter and sort by one key, the last given in the controller's own order, not the
    // URL's: log_nome wins over cep although it stands first. A fetch above the limit is replaced
    // by a fixed size, not always the limit: municipalities take 100 as given but turn 150 into
    // 32, and IPI takes 600 but turns 601 into 200. The user list differs: its filters are joined
    // with AND in a fixed order, iduser and registro carry their own operator, and the last key
    // gives the sort.
    const Case cases[] = {
        {"/api/ceps?offset=-1&rql=eq(idcep,1)",
         "SELECT " + ceps + " FROM CEPs WHERE (idcep LIKE :p1) ORDER BY idcep OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/ceps?log_nome=Rua&cep=0131%25&fetch=500&offset=-1",
         "SELECT " + ceps + " FROM CEPs WHERE (log_nome LIKE :p1) ORDER BY log_nome OFFSET -1 ROWS FETCH NEXT 100 ROWS ONLY"},
        {"/api/bairros?offset=-1",
         "SELECT " + bairros +
             " FROM Bairros WHERE (IdBairro LIKE :p1) ORDER BY IdBairro OFFSET -1 ROWS FETCH NEXT 100 ROWS ONLY"},
        {"/api/bairros?bai_no_abrev=x&bai_no=y&fetch=101&offset=-1",
         "SELECT " + bairros +
             " FROM Bairros WHERE (BAI_NO_ABREV LIKE :p1) ORDER BY BAI_NO_ABREV OFFSET -1 ROWS FETCH NEXT 100 ROWS ONLY"},
        {"/api/municipios?mun_uf=SP&offset=-1",
         "SELECT " + municipios +
             " FROM Municipios WHERE (MUN_UF LIKE :p1) ORDER BY MUN_UF OFFSET -1 ROWS FETCH NEXT 32 ROWS ONLY"},
        {"/api/municipios?fetch=150&offset=-1",
         "SELECT " + municipios +
             " FROM Municipios WHERE (IdMun LIKE :p1) ORDER BY IdMun OFFSET -1 ROWS FETCH NEXT 32 ROWS ONLY"},
        {"/api/municipios?fetch=100&offset=-1",
         "SELECT " + municipios +
             " FROM Municipios WHERE (IdMun LIKE :p1) ORDER BY IdMun OFFSET -1 ROWS FETCH NEXT 100 ROWS ONLY"},
        {"/api/pacientes?nome=Maria&rg=RG-1&offset=-1",
         "SELECT " + pacientes + " FROM Pacientes WHERE (RG LIKE :p1) ORDER BY RG OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/cfop?fetch=250&offset=-1",
         "SELECT " + natfiscal +
             " FROM NatFiscal WHERE (idnat LIKE :p1) ORDER BY idnat OFFSET -1 ROWS FETCH NEXT 200 ROWS ONLY"},
        {"/api/cfop?fetch=200&offset=-1",
         "SELECT " + natfiscal +
             " FROM NatFiscal WHERE (idnat LIKE :p1) ORDER BY idnat OFFSET -1 ROWS FETCH NEXT 200 ROWS ONLY"},
        {"/api/lk_cfops?offset=-1",
         "SELECT CodNatF, RTRIM(CAST(CodNatF AS VarChar)) + ' < ' + CAST(CodNatF AS Nvarchar) + ' > ' + Finalidade AS TXT "
         "FROM NatFiscal WHERE (Ver_Compras = 1) AND (Saída = 0) AND (codnatf LIKE :p1) ORDER BY codnatf "
         "OFFSET -1 ROWS FETCH NEXT 100 ROWS ONLY"},
        {"/api/ipi?offset=-1",
         "SELECT " + ipi + " FROM IPI WHERE (idipi LIKE :p1) ORDER BY idipi OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/ipi?ncm=8471%25&utrib=UN&fetch=601&offset=-1",
         "SELECT " + ipi + " FROM IPI WHERE (uTrib LIKE :p1) ORDER BY uTrib OFFSET -1 ROWS FETCH NEXT 200 ROWS ONLY"},
        {"/api/ipi?fetch=600&offset=-1",
         "SELECT " + ipi + " FROM IPI WHERE (idipi LIKE :p1) ORDER BY idipi OFFSET -1 ROWS FETCH NEXT 600 ROWS ONLY"},
        {"/api/ipi/lk_ipi?offset=-1",
         "SELECT IdIPI, NCM FROM IPI WHERE (IdIPI > 0) ORDER BY NCM OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/ipi/lk_ipi?idipi=5&offset=-1",  // "idipi" does not narrow the look-up
         "SELECT IdIPI, NCM FROM IPI WHERE (IdIPI > 0) ORDER BY NCM OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/ipi/lk_ipi?ncm=8471%25&fetch=601&offset=-1",
         "SELECT IdIPI, NCM FROM IPI WHERE (ncm LIKE :p1) ORDER BY NCM OFFSET -1 ROWS FETCH NEXT 600 ROWS ONLY"},
        {"/api/xpwrds?offset=-1",
         users + " WHERE (IdUser > 0) AND (PessoaFJ.Ativa = 1) ORDER BY IdUser OFFSET -1 ROWS FETCH NEXT 500 ROWS ONLY"},
        {"/api/xpwrds?iduser=" + encode(">= 3") + "&fetch=501&offset=-1",
         users + " WHERE (IdUser >= :p1) AND (PessoaFJ.Ativa = 1) ORDER BY iduser OFFSET -1 ROWS FETCH NEXT 500 ROWS ONLY"},
        {"/api/xpwrds?registro=" + encode("like 'R-%'") + "&emailu=a%25&offset=-1",
         users + " WHERE (EmailU LIKE :p1) AND (Registro LIKE :p2) AND (PessoaFJ.Ativa = 1) ORDER BY Registro "
                 "OFFSET -1 ROWS FETCH NEXT 500 ROWS ONLY"},
        {"/api/xpwrds?registro=" + encode("<> 'x'") + "&iduser=" + encode("=1") + "&offset=-1",
         users + " WHERE (IdUser = :p1) AND (Registro <> :p2) AND (PessoaFJ.Ativa = 1) ORDER BY Registro "
                 "OFFSET -1 ROWS FETCH NEXT 500 ROWS ONLY"},
    };
    // A list that fails still answers 200 with the JSON content type. The failure shows only in
    // the body, as the prefix followed by the statement, so the whole body is compared.
    for (const auto& c : cases) {
        const auto reply = server().get(c.target);
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(reply.header("Content-Type"), "application/json;charset=utf-8") << c.target;
        EXPECT_EQ(reply.body, failure_prefix + c.statement) << c.target;
    }
}

TEST_F(Registry, ValuesThatDoNotReadFailBeforeAssembly) {
    // The offsets are not whole numbers. The user filters lack an operator (abc, R-777), compare
    // the integer key with text, leave a quote open, or give an operator without a value.
    for (const std::string& target : std::vector<std::string>{
             "/api/ceps?offset=abc", "/api/bairros?offset=1.5", "/api/xpwrds?iduser=abc",
             "/api/xpwrds?iduser=" + encode("> 'x'"), "/api/xpwrds?registro=R-777",
             "/api/xpwrds?registro=" + encode("= 'R-777"), "/api/xpwrds?registro=" + encode("LIKE")}) {
        const auto reply = server().get(target);
        EXPECT_EQ(reply.status, 200) << target;
        // The bare prefix, with no statement after it, shows that the request stopped before any
        // SQL was put together.
        EXPECT_EQ(reply.body, failure_prefix) << target;
    }
}

// --- rows --------------------------------------------------------------------------------------

TEST_F(Registry, PostalCodesAndTheirPages) {
    // Neither offset nor fetch is given, so this is the first page of 10 out of 23. In the URL %25
    // stands for the wildcard %.
    auto list = rows(parse(server().get("/api/ceps?cep=REG23%25")));
    EXPECT_EQ(joined_column(list, "cep"),
              "REG23-100,REG23-101,REG23-102,REG23-103,REG23-104,REG23-105,REG23-106,"
              "REG23-107,REG23-108,REG23-109");
    list = rows(parse(server().get("/api/ceps?cep=REG23%25&offset=20&fetch=500")));  // 500 > 100: pages of 100
    EXPECT_EQ(joined_column(list, "cep"), "REG23-120,REG23-121,REG23-122");
    // An offset past the last match is no failure: the answer is an empty data array. The pattern
    // matches all 23 rows, so it is the offset that empties the page.
    EXPECT_EQ(parse(server().get("/api/ceps?cep=REG23-1%25&offset=99")), json::parse(R"({"data":[]})"));

    struct Case {
        std::string target, body;
    };
    // The counter rounds up: 23 rows are 3 pages of 10 and 5 pages of 5. A fetch of 101 falls back
    // to 100, hence 1 page, and no match gives 0. The offset is not read here: "abc", which fails
    // the list, does no harm to the counter.
    for (const auto& c : {Case{"/api/ceps/npages?cep=REG23%25", R"({"data":[{"npages":3}]})"},
                          Case{"/api/ceps/npages?cep=REG23%25&fetch=5&offset=abc", R"({"data":[{"npages":5}]})"},
                          Case{"/api/ceps/npages?cep=REG23%25&fetch=101", R"({"data":[{"npages":1}]})"},
                          Case{"/api/ceps/npages?cep=NADA", R"({"data":[{"npages":0}]})"}}) {
        const auto reply = server().get(c.target);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, c.body) << c.target;
    }
}

TEST_F(Registry, DistrictsSkipTenAndCountInPagesOf32) {
    // With no offset in the request the list starts at the eleventh district, and the expected ids
    // are read with the same OFFSET 10.
    const auto list = rows(parse(server().get("/api/bairros")));
    EXPECT_EQ(
        joined_column(list, "idbairro"),
        sql("SELECT group_concat(IdBairro) FROM (SELECT IdBairro FROM Bairros ORDER BY IdBairro LIMIT 100 OFFSET 10)"));

    // The same search with and without an explicit offset of 0 gives 100 and 90 rows; callers who
    // want the first ten districts have to ask for them.
    EXPECT_EQ(rows(parse(server().get("/api/bairros?bai_no=REGB%25&offset=0"))).size(), 100u);
    EXPECT_EQ(rows(parse(server().get("/api/bairros?bai_no=REGB%25"))).size(), 90u);

    struct Case {
        std::string target;
        std::int64_t pages;
    };
    // The key is numeric but matched as text, so 1% covers 1, 10 to 19, 100 to 199 and so on. The
    // count depends on the data and is therefore taken from the database.
    const std::int64_t starting_with_1 = sql_integer("SELECT COUNT(*) FROM Bairros WHERE CAST(IdBairro AS TEXT) LIKE '1%'");
    // Adding 31 before dividing by 32 rounds up: 33 rows give 64 / 32 = 2. An unusable fetch falls
    // back to 32 here, whereas the list falls back to 100. The upper-case IDBAIRRO shows that the
    // key's case does not matter.
    for (const auto& c : {Case{"/api/bairros/npages?bai_no=REGB%25", 4},  // 100 / 32
                          Case{"/api/bairros/npages?bai_no=REGB%25&fetch=100", 1},
                          Case{"/api/bairros/npages?bai_no=REGB%25&fetch=500", 4},  // unusable: 32
                          Case{"/api/bairros/npages?IDBAIRRO=12", 1},
                          Case{"/api/bairros/npages?idbairro=1%25", (starting_with_1 + 31) / 32}}) {
        const auto reply = parse(server().get(c.target));
        EXPECT_EQ(rows(reply).at(0).at("npages").as_int64(), c.pages) << c.target;
    }
}

TEST_F(Registry, MunicipalitiesByStateAndIbgeCode) {
    // 50 of them: pages of 32 after the 10 skipped, and the 40 left with a larger page.
    const auto zz = rows(parse(server().get("/api/municipios?mun_uf=ZZ")));
    EXPECT_EQ(zz.size(), 32u);
    for (const auto& m : zz) EXPECT_EQ(m.at("mun_uf").as_string(), "ZZ");
    EXPECT_EQ(rows(parse(server().get("/api/municipios?mun_uf=ZZ&fetch=100"))).size(), 40u);
    EXPECT_EQ(rows(parse(server().get("/api/municipios/npages?mun_uf=ZZ"))).at(0).at("npages").as_int64(), 2);  // 50 / 32
    // A fetch of 150 taken at its word would give 1 page for 50 rows; the answer 2 shows that the
    // size went back to 32.
    EXPECT_EQ(rows(parse(server().get("/api/municipios/npages?mun_uf=ZZ&fetch=150"))).at(0).at("npages").as_int64(), 2);
    EXPECT_EQ(rows(parse(server().get("/api/municipios/npages?IdMun=7"))).at(0).at("npages").as_int64(), 1);

    // The offset of 0 is needed because this list, too, skips 10 rows by default. The comparison
    // with the full count holds while at most 100 codes begin with 35.
    const auto sp = rows(parse(server().get("/api/municipios?mun_ibge=35%25&offset=0&fetch=100")));
    EXPECT_EQ(static_cast<std::int64_t>(sp.size()),
              sql_integer("SELECT COUNT(*) FROM Municipios WHERE MUN_IBGE LIKE '35%'"));
    // An empty result would let the loop below pass without checking a single row.
    ASSERT_FALSE(sp.empty());
    for (const auto& m : sp) EXPECT_EQ(std::string(m.at("mun_ibge").as_string()).substr(0, 2), "35");
}

TEST_F(Registry, PatientsFromTheFirstAndByTheLastKeyGiven) {
    // Patients start at the very first row, unlike districts and municipalities, and come in pages
    // of 10.
    EXPECT_EQ(joined_column(rows(parse(server().get("/api/pacientes"))), "idpct"), "1,2,3,4,5,6,7,8,9,10");
    // "rg" comes after "nome": the given name is ignored.
    const auto found = rows(parse(server().get("/api/pacientes?nome=nobody&rg=RG-2")));
    EXPECT_EQ(joined_column(found, "nome"), "REGP João");
    EXPECT_EQ(rows(parse(server().get("/api/pacientes/npages?nome=REGP%25"))).at(0).at("npages").as_int64(), 1);
}

TEST_F(Registry, FiscalNaturesAndThePurchaseLookUp) {
    // A fetch of 250 becomes 200, so this sees the whole table as long as it holds no more than
    // 200 rows.
    const auto natures = rows(parse(server().get("/api/cfop?fetch=250")));
    EXPECT_EQ(static_cast<std::int64_t>(natures.size()), sql_integer("SELECT COUNT(*) FROM NatFiscal"));
    // The filter is a LIKE, but a value without a wildcard matches only the key equal to it: 3,
    // and not 13 or 30.
    EXPECT_EQ(joined_column(rows(parse(server().get("/api/cfop?idnat=3"))), "idnat"), "3");
    EXPECT_EQ(rows(parse(server().get("/api/cfop/npages?fetch=5"))).at(0).at("npages").as_int64(),
              (sql_integer("SELECT COUNT(*) FROM NatFiscal") + 4) / 5);

    const auto purchases = rows(parse(server().get("/api/lk_cfops")));
    EXPECT_EQ(joined_column(purchases, "codnatf"),
              sql("SELECT group_concat(CodNatF) FROM (SELECT CodNatF FROM NatFiscal WHERE Ver_Compras = 1 AND Saida = 0 "
                  "ORDER BY CodNatF LIMIT 100)"));
    ASSERT_FALSE(purchases.empty());
    // The text repeats the code on both sides of the "<" and puts the purpose last, in the form
    // "code < code > purpose". The code is serialized as JSON, so a numeric one has no quotes.
    for (const auto& p : purchases) {
        const std::string code = json::serialize(p.at("codnatf"));
        EXPECT_EQ(p.at("txt").as_string(),
                  code + " < " + code + " > " + sql("SELECT Finalidade FROM NatFiscal WHERE CodNatF = " + code));
    }
    // The code comes from the list just read, so the filter is bound to match. The check relies on
    // that code occurring once among the purchase entries.
    const std::string first = json::serialize(purchases.at(0).at("codnatf"));
    EXPECT_EQ(joined_column(rows(parse(server().get("/api/lk_cfops?codnatf=" + first))), "codnatf"), first);
}

TEST_F(Registry, NcmListLookUpAndCounter) {
    // The filter column is also the sort column, and all three rows hold REGU in it. Their order
    // is thus undefined and the codes are sorted before they are compared.
    EXPECT_EQ(sorted_column_of(rows(parse(server().get("/api/ipi?utrib=REGU"))), "ncm"), "84710001,84710002,84719999");
    // A bit column: 1 and 0 select true and false; "validosefaz" comes after "utrib".
    for (const auto& [value, flag] : {std::pair{"1", true}, {"0", false}}) {
        // The expected count ignores the unit: validosefaz is the last key given, so utrib=REGU
        // has no effect and rows of other units are included. The fetch of 600 is the largest the
        // list accepts, and the counts agree while no more rows than that match.
        const auto list = rows(parse(server().get(std::string("/api/ipi?utrib=REGU&fetch=600&validosefaz=") + value)));
        EXPECT_EQ(static_cast<std::int64_t>(list.size()),
                  sql_integer(std::string("SELECT COUNT(*) FROM IPI WHERE ValidoSEFAZ = ") + value));
        ASSERT_FALSE(list.empty()) << value;  // the loop below has rows to check
        for (const auto& row : list) EXPECT_EQ(row.at("validosefaz").as_bool(), flag);
    }
    // The counter accepts at most 200: a fetch of 300 counts pages of 200.
    EXPECT_EQ(rows(parse(server().get("/api/ipi/npages?fetch=300"))).at(0).at("npages").as_int64(),
              (sql_integer("SELECT COUNT(*) FROM IPI") + 199) / 200);
    // Three fixture rows in pages of 2 make 2 pages.
    EXPECT_EQ(rows(parse(server().get("/api/ipi/npages?utrib=REGU&fetch=2"))).at(0).at("npages").as_int64(), 2);

    EXPECT_EQ(joined_column(rows(parse(server().get("/api/ipi/lk_ipi?ncm=8471%25"))), "ncm"),
              sql("SELECT group_concat(NCM) FROM (SELECT NCM FROM IPI WHERE NCM LIKE '8471%' ORDER BY NCM LIMIT 10)"));
    const auto first_ten = rows(parse(server().get("/api/ipi/lk_ipi")));
    EXPECT_EQ(joined_column(first_ten, "ncm"),
              sql("SELECT group_concat(NCM) FROM (SELECT NCM FROM IPI WHERE IdIPI > 0 ORDER BY NCM LIMIT 10)"));
    // This has to stop the test when it fails, since the next line reads the first row.
    ASSERT_EQ(first_ten.size(), 10u);
    EXPECT_EQ(first_ten.at(0).as_object().size(), 2u);  // idipi and ncm
}

TEST_F(Registry, UsersPairedWithEveryActivePartner) {
    // The server joins users to active partners only, so each user takes up exactly this many rows
    // in the list.
    const std::int64_t active = sql_integer("SELECT COUNT(*) FROM PessoaFJ WHERE Ativa = 1");
    // User 0 is left out as in the server's own default condition. The password tests insert such
    // a user, so the result here does not depend on which tests ran first.
    const std::int64_t users = sql_integer("SELECT COUNT(*) FROM Usuarios WHERE IdUser > 0");
    const auto all = rows(parse(server().get("/api/xpwrds?fetch=501")));
    // The page is capped at 500 rows, which applies as soon as users times active partners exceed
    // it.
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), std::min<std::int64_t>(500, active * users));
    EXPECT_EQ(all.at(0).at("iduser").as_int64(), 1);
    // The rows are sorted by user, so each user fills one block. With 12 active partners, rows 0
    // to 11 belong to user 1 and row 12 is the first of user 2.
    EXPECT_EQ(all.at(static_cast<std::size_t>(active - 1)).at("iduser").as_int64(), 1);
    EXPECT_EQ(all.at(static_cast<std::size_t>(active)).at("iduser").as_int64(), 2);

    // Both conditions have to hold, and both describe the fixture user, which leaves one row per
    // active partner.
    const auto mine = rows(parse(server().get("/api/xpwrds?emailu=reg.teste%25&registro=" + encode("= 'R-777'"))));
    ASSERT_EQ(static_cast<std::int64_t>(mine.size()), active);
    EXPECT_EQ(mine.at(0).at("regname").as_string(), "R-777 - Usuário de teste");
    // Each pair carries its partner's pCompras.
    EXPECT_EQ(sorted_column_of(mine, "pcompras"),
              sql("SELECT group_concat(v) FROM (SELECT coalesce(pCompras, 'null') AS v FROM PessoaFJ "
                  "WHERE Ativa = 1 ORDER BY v)"));
    EXPECT_TRUE(mine.at(0).as_object().contains("pwrd"));

    const std::string key = sql("SELECT IdUser FROM Usuarios WHERE Registro = 'R-777'");
    EXPECT_EQ(rows(parse(server().get("/api/xpwrds?iduser=" + encode("= " + key)))).size(),
              static_cast<std::size_t>(active));
    // A condition on iduser replaces the default one, and no user has a negative key. Even the
    // user 0 of the password tests stays out.
    EXPECT_TRUE(rows(parse(server().get("/api/xpwrds?iduser=" + encode("< 0")))).empty());
}

// --- the password change -------------------------------------------------------------------

// The values shared with the client programs, written for this test.
constexpr std::uint16_t start_key = 23456, multiplier = 52845, addend = 22719;

// Beside the test's database, so that it goes with it.
fs::path decrypt_settings_file() { return server().database().parent_path() / "TovrelWinServiceAPI.ini"; }

void use_test_decrypt_settings() {
    // The file is written once, while the path below is set on every call; that is how a test that
    // pointed it elsewhere gets it back.
    static const bool written = [] {
        // The first two values are decimal and the last is hexadecimal after a "$": 22719 is
        // written as $58bf. std::hex stays in force for what follows, so it must come after the
        // decimal values. The temporary stream is closed at the end of the statement, so the file
        // is complete before it is read.
        std::ofstream(decrypt_settings_file()) << "[Decrypt]\nStartKey=" << start_key << "\nMultiplier=" << multiplier
                                               << "\nAddend=$" << std::hex << addend << "\n";
        return true;
    }();
    (void)written;
    controllers::set_decrypt_settings_file(decrypt_settings_file().string());
}

// What a client sends for a password (one byte per character, Latin-1).
std::string scramble(std::string_view latin1) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The key starts anew for each password, so equal passwords give equal text.
    std::uint16_t key = start_key;
    for (unsigned char c : latin1) {
        // Only the key's high byte is mixed in, so the result fits in one byte and gives two
        // digits. For "ab" the key is 23456, or 0x5BA0: 'a' is 0x61, and 0x61 xor 0x5B gives 0x3A.
        // The next key is 57489, or 0xE091, and 'b' gives 0x62 xor 0xE0 = 0x82, hence "3A82".
        const auto value = static_cast<std::uint16_t>(c ^ (key >> 8));
        out += hex[value >> 4];
        out += hex[value & 15];
        // The next key depends on the scrambled byte, not the plain one, so the receiver can
        // follow the same keys from what it was sent. The sum is widened to unsigned 32 bits: the
        // product can reach about 3.48 billion, which fits there but not in a signed int.
        key = static_cast<std::uint16_t>((std::uint32_t{value} + key) * multiplier + addend);  // mod 65536
    }
    return out;
}

// Each test starts with the same stored values for users 4 and 0. User 4 is the one the requests
// name; user 0 is where a request with missing fields ends up.
class Passwords : public Registry {
protected:
    void SetUp() override {
        // The override hides the base version, so the shared fixture rows need this call.
        Registry::SetUp();
        use_test_decrypt_settings();
        // Replacing instead of inserting lets this run before each test: the key 0 exists from the
        // second time on.
        sql("INSERT OR REPLACE INTO Usuarios (IdUser, Registro, Nome, pwrd, Senha) VALUES (0, 'ZERO', 'Ninguém', 'z', 'z')");
        sql("UPDATE Usuarios SET pwrd = 'old-hash', Senha = 'old' WHERE IdUser = 4");
    }
    static std::string password_of(int user) {
        // The result reads "pwrd|Senha". A null is spelled NULL, so it can be told from an empty
        // value: "H4|" means a hash with an empty password.
        return sql("SELECT coalesce(pwrd, 'NULL') || '|' || coalesce(Senha, 'NULL') FROM Usuarios WHERE IdUser = " +
                   std::to_string(user));
    }
};

TEST_F(Passwords, StoresTheHashAndTheUnscrambledPassword) {
    struct Case {
        std::string body;
        std::string user4, user0;
    };
    // The cases run in order and build on each other: each pair of expected values is the state
    // after that request and all those before it. "H4|" therefore stays with user 4 to the end,
    // because the later requests reach user 0 or nobody. A request with an empty hash stores "0"
    // in its place. The Latin-1 byte E9 comes back from the database as a UTF-8 é.
    const Case cases[] = {
        {R"({"iduser":4,"hash":"H1","chave":")" + scramble("Segredo#1") + R"("})", "H1|Segredo#1", "z|z"},
        {R"({"iduser":"4","hash":"H2","chave":")" + scramble("Senha-\xE9") + R"("})", "H2|Senha-é", "z|z"},
        // Lower-case digits read as upper-case ones; a trailing odd character is ignored.
        {R"({"iduser":4,"hash":"H3","chave":")" + tovrel::text::to_lower_ascii(scramble("abc")) + "F" + R"("})",
         "H3|abc", "z|z"},
        // "0" unscrambles to the empty text.
        {R"({"iduser":4,"hash":"H4","chave":"0"})", "H4|", "z|z"},
        // Without a scrambled password, or without a hash, the user 0 is the target.
        {R"({"iduser":4,"hash":"H5"})", "H4|", "H5|"},
        {R"({"iduser":4,"chave":")" + scramble("x") + R"(","hash":""})", "H4|", "0|x"},
        // A user that does not exist: nothing changes, and the answer is the same.
        {R"({"iduser":987654,"hash":"H6","chave":"0"})", "H4|", "0|x"},
        // Keys are matched in lower case only.
        {R"({"IdUser":4,"hash":"H7","chave":"0"})", "H4|", "H7|"},
    };
    for (const auto& c : cases) {
        const auto reply = server().post("/api/xpwrds/upass", c.body);
        EXPECT_EQ(reply.status, 200) << c.body << " " << reply.body;
        // Success has an empty body, even when no user has the given key; only the stored values
        // tell whether something was written.
        EXPECT_EQ(reply.body, "") << c.body;
        // Both users are checked after each request, so a write that lands on the wrong one shows
        // at once.
        EXPECT_EQ(password_of(4), c.user4) << c.body;
        EXPECT_EQ(password_of(0), c.user0) << c.body;
    }
    // A command takes its body whatever the request's content type says.
    const auto reply = server().request("POST", "/api/xpwrds/upass", R"({"iduser":4,"hash":"H8","chave":"0"})",
                                        {{"Content-Type", "text/plain"}, {"Accept", "text/html"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(password_of(4), "H8|");
}

// A client that writes Latin-1 and says so in its Content-Type is read as such.
TEST_F(Passwords, ALatinOneHashIsStoredAsSent) {
    const auto reply = server().request("POST", "/api/xpwrds/upass",
                                        "{\"iduser\":4,\"hash\":\"H\xE9\xE7\",\"chave\":\"0\"}",
                                        {{"Content-Type", "application/json; charset=ISO-8859-1"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    // The two accented letters were sent as one byte each and are compared with UTF-8 text, so
    // they must have been converted on the way. The scrambled "0" leaves the password empty.
    EXPECT_EQ(password_of(4), "Héç|");
}

TEST_F(Passwords, RefusedRequestsWriteNothing) {
    struct Case {
        std::string body, message;
    };
    // An empty message means that only the status and the unchanged table are checked. The "$" in
    // the two integer messages shows that each pair of characters is read as a hexadecimal number,
    // and a character outside ASCII appears there as "?".
    const Case cases[] = {
        {"", "Formato do JSON Inválido!"},
        {"[]", "Formato do JSON Inválido!"},
        {R"({"iduser":4,"hash":"X")", "Formato do JSON Inválido!"},
        {R"({"iduser":4,"hash":"X","chave":"G1"})", "'$G1' is not a valid integer value"},
        {R"({"iduser":4,"hash":"X","chave":"4é"})", "'$4?' is not a valid integer value"},
        {R"({"iduser":4,"hash":null,"chave":"0"})", ""},
        {R"({"iduser":4,"hash":"X","chave":[1]})", ""},
        // The database cannot read the key as an integer: the statement fails.
        {R"({"iduser":"4 OR 1=1","hash":"X","chave":"0"})", ""},
    };
    // The snapshot covers every user, not just user 4, so a write to user 0 or to the whole table
    // would be noticed too.
    const std::string before = sql("SELECT group_concat(coalesce(pwrd, '') || coalesce(Senha, ''), '|') FROM Usuarios");
    for (const auto& c : cases) {
        const auto reply = server().post("/api/xpwrds/upass", c.body);
        // A refused command answers 500, unlike the lists, which report their failures with 200.
        EXPECT_EQ(reply.status, 500) << c.body;
        if (!c.message.empty()) { EXPECT_EQ(error_message(reply), c.message) << c.body; }
        EXPECT_EQ(sql("SELECT group_concat(coalesce(pwrd, '') || coalesce(Senha, ''), '|') FROM Usuarios"), before)
            << c.body;
    }
}

TEST_F(Passwords, WithoutTheSharedValuesNothingIsWritten) {
    // The path names a file that is never written, so the scrambled field cannot be read, not even
    // "0", which would give an empty password.
    controllers::set_decrypt_settings_file((decrypt_settings_file().parent_path() / "missing.ini").string());
    const auto reply = server().post("/api/xpwrds/upass", R"({"iduser":4,"hash":"H9","chave":"0"})");
    // The path applies to the whole process, so it is put back right after the request, before the
    // results are looked at.
    use_test_decrypt_settings();
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(error_message(reply).find("[Decrypt]"), std::string::npos) << reply.body;
    EXPECT_EQ(password_of(4), "old-hash|old");
}

// --- the delete route copies the report template, in the executable's own folder --------------

TEST_F(Registry, DeleteRouteCopiesTheReportTemplateOnce) {
    // Both sections name the database file of the main server. The query on user 5 at the end thus
    // looks at the very data this second server works on.
    const std::string defs = "[DEFAULT]\nDriverID=SQLite\nDatabase=" + server().database().string() +
                             "\n\n[MSSQL_Demo]\nDriverID=SQLite\nDatabase=" + server().database().string() + "\n";
    // The route works on folders beside the executable, so the test runs a server process with a
    // folder of its own, where it can create them step by step.
    e2e::ServerProcess service(defs);
    // The successful answer quotes the full path. Resolving links first keeps the comparison from
    // failing where the folder is reached through one.
    const fs::path folder = fs::canonical(service.folder());
    const auto delete_user_5 = [&] {
        const auto answer = tovrel::testing::http_request("127.0.0.1", service.port(), "DELETE", "/api/xpwrds/deletar/5");
        // No answer at all ends the test here with an exception; the lines below would otherwise
        // read an empty result.
        if (!answer) throw std::runtime_error("no answer");
        return HttpReply{answer->status, answer->headers, answer->body};
    };
    // The route is a DELETE on user 5, yet the user has to remain. The values are noted now and
    // compared at the end.
    const std::string user_5 = sql("SELECT Registro || Nome FROM Usuarios WHERE IdUser = 5");

    struct Step {
        std::string make;
        int status;
        std::string answer;
    };
    // Each step adds one thing and then sends the request, so the errors appear in the order of
    // the checks: source folder, source file, target folder. The fourth request succeeds. The
    // fifth changes nothing and fails because the copy is already there, since the route does not
    // overwrite it.
    const Step steps[] = {
        {"", 500, "The specified path was not found"},  // no folder "Fr3"
        {"Fr3", 500, "The specified file was not found"},
        {"Fr3/152.fr3", 500, "The specified path was not found"},  // no folder "PDFs"
        {"PDFs", 200, "Caminho do FR3: " + (folder / "Fr3/152.fr3").string()},
        {"", 500, "The specified file already exists"},
    };
    for (const auto& step : steps) {
        // The file is binary so that the line feed and the two control bytes are written unchanged
        // on any platform. The temporary stream closes before the request goes out, so the server
        // finds the complete content.
        if (step.make == "Fr3/152.fr3") std::ofstream(folder / step.make, std::ios::binary) << "report\n\x01\x02";
        else if (!step.make.empty()) fs::create_directory(folder / step.make);
        const auto reply = delete_user_5();
        EXPECT_EQ(reply.status, step.status) << step.make;
        // Success answers with plain text and a failure with an error object, so the text to
        // compare is taken from a different place for each.
        EXPECT_EQ(step.status == 200 ? reply.body : error_message(reply), step.answer) << step.make;
        EXPECT_EQ(reply.header("Content-Type"), "application/json;charset=utf-8");
    }
    std::ifstream copy(folder / "PDFs/copia_152.fr3", std::ios::binary);
    // The copy is read back after the refused fifth request, so this also shows that the refusal
    // left its content alone.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "report\n\x01\x02");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "PDFs"), fs::directory_iterator{}), 1);  // no leftovers
    EXPECT_EQ(sql("SELECT Registro || Nome FROM Usuarios WHERE IdUser = 5"), user_5);
}

}  // namespace
