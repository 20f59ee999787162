// The service's own hand-written statements, run through the T-SQL translator on
// the demo data: every table and column they name exists, and the rows their
// joins need are there.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/data/tsql/translator.hpp"
#include "schema/demo_database.hpp"

namespace tovrel::schema {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* what;
    const char* sql;
    const char* counted_table;  // nullptr: the statement only has to run
    int added_rows;             // rows the statement adds to counted_table; -1: not checked
};

const Case cases[] = {
    {"sector look-up",
     R"sql(SELECT TOP (500) IdSetor, Setor, CAST(IdSetor AS NvarChar) + ' - ' + Setor AS LK_Texto FROM Setores ORDER BY Setor)sql",
     nullptr, -1},
    {"salespeople look-up",
     R"sql(SELECT TOP (200) IdPess, CNPJ, MARCA, InscricaoM, Razao, Endereco, BAIRRO, CIDADE, CEP, ESTADO, TRONCO FROM PessoaFJ WHERE (Ok_Vend = 1) ORDER BY MARCA)sql",
     nullptr, -1},
    {"new price",
     R"sql(INSERT INTO Peças (IdConjunto, IdPess, TLiberou, PesoLQ, DescrNF, OperaPC, DataNasc) SELECT Produtos.IdProd, :IdPess As tlibera, :TLiberou As TLibera, CASE WHEN [Peso Líquido]>0 THEN [Peso Líquido] ELSE 0.001 END As PesoL, Descr, Cast(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome As Usuario, GetDate() FROM Produtos CROSS JOIN Usuarios WHERE (IdProd = :IdConjunto) AND (Usuarios.IdUser = :IdUser))sql",
     "[Peças]", 1},
    {"default price, reset",
     R"sql(UPDATE Peças SET PadraoD = 0 FROM Peças  WHERE (IdConjunto = :IdConjunto) AND (TLiberou = :TLiberou))sql",
     nullptr, -1},
    {"default price, set",
     R"sql(UPDATE Peças SET PadraoD = 1 FROM Peças  WHERE (IdPeca = :IdPeca))sql",
     nullptr, -1},
    {"quality block of a sub-lot",
     R"sql(if exists (SELECT Kardex_Local.xAlmox AS old_Almox, KDXL1.xAlmox AS novo_Almox FROM Kardex_SubLote INNER JOIN Kardex_Local ON Kardex_SubLote.IdKLC = Kardex_Local.IdKLC CROSS JOIN Kardex_Local AS KDXL1 WHERE (Kardex_SubLote.IdKSL = :IdKSL) AND (KDXL1.IdKLC = :IdKLC) AND (Kardex_Local.xAlmox = 0) AND (KDXL1.xAlmox <> 0)) INSERT INTO Kardex (IdProd, [NºLote], Flag_Mov, Fornecedor, Documento, Data, DATE_LCTO, Qtd, Saldo, Unidade, Preço, PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, Kardex.[NºLote] AS Lote, 0 AS Flag, 'Bloqueio da qualidade por coletor Lote Nº ' + Cast(Kardex.[NºLote] AS NVarchar) AS Fornec, 'Bloqueio da qualidade Sub Lote Nº ' + CAST(KDXSL.IdKSL AS NvarChar) + ' NFe Nº ' + CASE WHEN NFs.NF > 0 THEN CAST(NFs.NF AS NvarChar) ELSE 'xxxx' END AS Doc, GetDate() AS Data, GetDate() AS Lcto, KDXSL.Qtd_Saldo * -1 AS Qtde, Produtos.Estoque - KDXSL.Qtd_Saldo AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, 0 AS Icmk, 0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = KDXSL.IdRec INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF CROSS JOIN Usuarios WHERE (KDXSL.IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser))sql",
     "Kardex", 1},
    {"quality reversal of a sub-lot",
     R"sql(if exists (SELECT Kardex_Local.xAlmox AS old_Almox, KDXL1.xAlmox AS novo_Almox FROM Kardex_SubLote INNER JOIN Kardex_Local ON Kardex_SubLote.IdKLC = Kardex_Local.IdKLC CROSS JOIN Kardex_Local AS KDXL1 WHERE (Kardex_SubLote.IdKSL = :IdKSL) AND (KDXL1.IdKLC = :IdKLC) AND (Kardex_Local.xAlmox <> 0) AND (KDXL1.xAlmox = 0)) INSERT INTO Kardex (IdProd, [NºLote], Flag_Mov, Fornecedor, Documento, Data, DATE_LCTO, Qtd, Saldo, Unidade, Preço, PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, Kardex.[NºLote] AS Lote, 0 AS Flag, 'Estorno da qualidade por coletor Lote Nº ' + Cast(Kardex.[NºLote] AS NVarchar) AS Fornec, 'Estorno da qualidade Sub Lote Nº ' + CAST(KDXSL.IdKSL AS NvarChar) + ' NFe Nº ' + CASE WHEN NFs.NF > 0 THEN CAST(NFs.NF AS NvarChar) ELSE 'xxxx' END AS Doc, GetDate() AS Data, GetDate() AS Lcto, KDXSL.Qtd_Saldo AS Qtde, Produtos.Estoque + KDXSL.Qtd_Saldo AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, 0 AS Icmk, 0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = KDXSL.IdRec INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF CROSS JOIN Usuarios WHERE (KDXSL.IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser))sql",
     "Kardex", 0},
    {"sub-lot move",
     R"sql(UPDATE Kardex_SubLote SET IdKLC = :IdKLC, Usuario_LC = Usuarios.Registro + '/' + Usuarios.Nome, DataIMP_CSM = GetDate(), Qtd_Saldo = Qtd_CSM FROM Kardex_SubLote CROSS JOIN Usuarios WHERE (IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser))sql",
     nullptr, -1},
    {"balancing, start",
     R"sql(UPDATE Kardex_SubLote SET Qtd_Saldo = Qtd_CSM FROM Kardex_SubLote WHERE (Kardex_SubLote.IdKSL = :IdKSL))sql",
     nullptr, -1},
    {"balancing, issues",
     R"sql(UPDATE Kardex_SubLote SET Qtd_Saldo = Saldo FROM (SELECT Kardex_SubLote.IdKSL, CASE WHEN Kardex_SubLote.Qtd_CSM + SUM(Kardex.Qtd) < 0 THEN 0 ELSE Kardex_SubLote.Qtd_CSM + SUM(Kardex.Qtd) END AS Saldo FROM Kardex INNER JOIN Kardex_SubLote ON Kardex.NO_CC = Kardex_SubLote.IdKSL GROUP BY Kardex_SubLote.IdKSL, Kardex_SubLote.Qtd_CSM HAVING (Kardex_SubLote.IdKSL = :IdKSL)) AS b1 WHERE (Kardex_SubLote.IdKSL = b1.IdKSL))sql",
     nullptr, -1},
    {"balancing, residue",
     R"sql(UPDATE Kardex_SubLote SET IdKLC = -1, Qtd_Saldo = 0 FROM Kardex_SubLote WHERE (Qtd_Saldo <= 0.02) AND (Qtd_Saldo <> 0) AND (Qtd_CSM <> Qtd_Saldo) AND (IdKSL = :IdKSL))sql",
     nullptr, -1},
    {"balancing, whole table",
     R"sql(UPDATE Kardex_SubLote SET IdKLC = -1 FROM Kardex_SubLote WHERE (Qtd_Saldo <= 0.02) AND (Qtd_CSM <> Qtd_Saldo))sql",
     nullptr, -1},
    {"issue from a sub-lot",
     R"sql(INSERT INTO Kardex (IdProd, IdResk, NO_CC, [NºLote], Flag_Mov, Fornecedor, Documento, Data, DATE_LCTO, Qtd, Saldo, Unidade, Preço, PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, :IdRes AS IdResK, KDXSL.IdKSL, Kardex.[NºLote] AS Lote, 0 AS Flag, 'Baixa por coletor Lote Nº ' + Cast(Kardex.[NºLote] AS NVarchar) AS Fornec, 'Sub Lote Nº ' + CAST(KDXSL.IdKSL AS NvarChar) + ' NFe Nº ' + CASE WHEN NFs.NF > 0 THEN CAST(NFs.NF AS NvarChar) ELSE 'xxxx' END  + ' - Projeto ' + CAST(Reservas.Projeto AS NVARCHAR) AS Doc, GetDate() AS Data, GetDate() AS Lcto, :QtdCsm * -1 AS Qtde, Produtos.Estoque - :QtdCsm AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, 0 AS Icmk, 0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = KDXSL.IdRec INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd INNER JOIN Reservas ON Produtos.IdProd = Reservas.IdMat LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF CROSS JOIN Usuarios WHERE (KDXSL.IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser) AND  (Reservas.IdRes = :IdRes))sql",
     "Kardex", 1},
    {"issued quantity of the reservation",
     R"sql(UPDATE Reservas SET Requisitou = ABS(T1.Requisitou) FROM (SELECT Reservas.IdRes, Reservas.IdMat, Reservas.IdPai, Requisitou = CASE WHEN SUM(Kardex.Qtd) <> 0 THEN SUM(Kardex.Qtd) ELSE 0 END FROM Reservas INNER JOIN Kardex ON Reservas.IdRes = Kardex.IdResK AND Reservas.IdMat = Kardex.IdProd INNER JOIN Projetos ON Reservas.IdPRJ = Projetos.IdPRJ INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd WHERE (Reservas.IdRes = :IdRes) GROUP BY Reservas.IdRes, Reservas.IdMat, Reservas.IdPai) AS T1 WHERE T1.IdMat = Reservas.IdMat AND T1.IdRes = Reservas.IdRes)sql",
     nullptr, -1},
    {"open quantity of the reservation",
     R"sql(UPDATE Reservas SET Reserva = CASE WHEN Consumo > Requisitou THEN Consumo - Requisitou ELSE 0 END FROM Reservas INNER JOIN OFs_New ON Reservas.IdPai = OFs_New.IdProd AND Reservas.IdPRJ = OFs_New.IdPRJ INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ WHERE (Reservas.IdRes = :IdRes))sql",
     nullptr, -1},
    {"count of a shipping unit",
     R"sql(INSERT INTO Inventário ( IdProd, IdDI, IdUD, Qtd, Fase, Lote, IdLote, Pagina, CIMat, CIProc, InvPreço, [NºOperação], RespI, DataI ) SELECT ItensNF_UDs.IdProd, :IdDI AS IdDI, ItensNF_UDs.IdUD, ItensNF_UDs.QtdeUD, :Local AS Local, ItensNF_UDs.LoteOF, ItensNF_UDs.IdOF, ItensNF_UDs.IdUD AS Pagina, 0 AS CIMat, 0 AS CIProc, 0 AS V_Arb, CASE WHEN Peças.FaseP > 0 THEN Peças.FaseP ELSE Produtos.HFase END AS NOp, CAST(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome AS Usuario, GETDATE() AS Agora FROM ItensNF_UDs INNER JOIN Produtos ON ItensNF_UDs.IdProd = Produtos.IdProd INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto AND ItensNF_UDs.IdPeça = Peças.IdPeça CROSS JOIN Usuarios WHERE (ItensNF_UDs.IdUD = :IdUD) AND (Usuarios.IdUser = :IdUser))sql",
     "[Inventário]", 1},
    {"count of a sub-lot",
     R"sql(INSERT INTO Inventário ( IdProd, IdDI, IdKSL, Qtd, Fase, Lote, IdLote, Pagina, CIMat, CIProc, InvPreço, [NºOperação], RespI, DataI ) SELECT Kardex.IdProd, :IdDI AS IdDI, Kardex_SubLote.IdKSL, Kardex_SubLote.Qtd_CSM, :Local AS Fase, Kardex.NºLote, 0 AS IdLote, Kardex_SubLote.IdKSL, 0 AS CIMat, 0 AS CIProc, 0 AS V_Arb, 0 AS NOp, CAST(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome AS Usuario, GETDATE() AS Agora FROM Kardex_SubLote INNER JOIN Kardex ON Kardex_SubLote.IdRec = Kardex.IdRec CROSS JOIN Usuarios WHERE (Kardex_SubLote.IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser))sql",
     "[Inventário]", 1},
    {"quality block of a shipping unit",
     R"sql(if exists (SELECT ItensNF_UDs.IdUD, KDL1.IdKLC AS novo_almox, KDL1.xAlmox, Kardex_Local.xAlmox AS old_almox FROM Kardex_Local INNER JOIN ItensNF_UDs ON Kardex_Local.IdKLC = ItensNF_UDs.IdKLCud CROSS JOIN Kardex_Local AS KDL1 WHERE (ItensNF_UDs.IdUD = :IdUd) AND (KDL1.xAlmox <> 0) AND (Kardex_Local.xAlmox = 0) AND (KDL1.IdKLC = :IdKLC)) INSERT INTO Kardex (IdProd, [NºLote], Flag_Mov, Fornecedor, Documento, Data, DATE_LCTO, Qtd, Saldo, Unidade, Preço, PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, 0 AS Lote, 0 AS Flag, 'Bloqueio da qualidade por coletor UD Nº ' + Cast(ItensNF_UDs.IdUD AS NVarchar) AS Fornec, 'Bloqueio da qualidade UD Nº ' + CAST(ItensNF_UDs.IdUD AS NvarChar) AS Doc, GetDate() AS Data, GetDate() AS Lcto, ItensNF_UDs.QtdeUD * -1 AS Qtde, Produtos.Estoque - ItensNF_UDs.QtdeUD AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, 0 AS Icmk, 0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex_Local CROSS JOIN ItensNF_UDs INNER JOIN Produtos INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto ON ItensNF_UDs.IdPeça = Peças.IdPeça CROSS JOIN Usuarios WHERE (ItensNF_UDs.IdUD = :IdUd) AND (Kardex_Local.IdKLC = :IdKLC) AND (Usuarios.IdUser = :IdUser))sql",
     "Kardex", 1},
    {"quality reversal of a shipping unit",
     R"sql(if exists (SELECT ItensNF_UDs.IdUD, KDL1.IdKLC AS novo_almox, KDL1.xAlmox, Kardex_Local.xAlmox AS old_almox FROM Kardex_Local INNER JOIN ItensNF_UDs ON Kardex_Local.IdKLC = ItensNF_UDs.IdKLCud CROSS JOIN Kardex_Local AS KDL1 WHERE (ItensNF_UDs.IdUD = :IdUd) AND (KDL1.xAlmox = 0) AND (Kardex_Local.xAlmox <> 0) AND (KDL1.IdKLC = :IdKLC)) INSERT INTO Kardex (IdProd, [NºLote], Flag_Mov, Fornecedor, Documento, Data, DATE_LCTO, Qtd, Saldo, Unidade, Preço, PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, 0 AS Lote, 0 AS Flag, 'Estorno da qualidade por coletor UD Nº ' + Cast(ItensNF_UDs.IdUD AS NVarchar) AS Fornec, 'Estorno da qualidade UD Nº ' + CAST(ItensNF_UDs.IdUD AS NvarChar) AS Doc, GetDate() AS Data, GetDate() AS Lcto, ItensNF_UDs.QtdeUD AS Qtde, Produtos.Estoque + ItensNF_UDs.QtdeUD AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, 0 AS Icmk, 0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex_Local CROSS JOIN ItensNF_UDs INNER JOIN Produtos INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto ON ItensNF_UDs.IdPeça = Peças.IdPeça CROSS JOIN Usuarios WHERE (ItensNF_UDs.IdUD = :IdUd) AND (Kardex_Local.IdKLC = :IdKLC) AND (Usuarios.IdUser = :IdUser))sql",
     "Kardex", 0},
    {"shipping unit move",
     R"sql(UPDATE ItensNF_UDs SET IdKLCud = :IdKLC FROM ItensNF_UDs CROSS JOIN Usuarios WHERE (IdUd = :IdUd) AND (Usuarios.IdUser = :IdUser))sql",
     nullptr, -1},
    {"unit into a volume",
     R"sql(UPDATE ItensNF_UDs SET IdUdv = :IdUdv, Kanban = IdKLCud FROM ItensNF_UDs WHERE (IdUD = :IdUD))sql",
     nullptr, -1},
    {"unit off its location",
     R"sql(UPDATE ItensNF_UDs SET IdKLCud = 0 FROM ItensNF_UDs WHERE (IdUD = :IdUD))sql",
     nullptr, -1},
    {"unit out of its volume",
     R"sql(UPDATE ItensNF_UDs SET IdUdv = 0 FROM ItensNF_UDs WHERE (IdUD = :IdUD) AND (IdUdV = :IdUdV))sql",
     nullptr, -1},
    {"new shipping unit",
     R"sql(INSERT INTO ItensNF_UDs (IdProd, IdUdV, IdPeça, QtdeUD, DataMvto, DataLcto, Cod128, OperadorUD ) SELECT Produtos.IdProd, :IdUdV AS IdUdV, 0 AS IdPeça, :QtdeUD AS Lote, GetDate() AS DataMvto,  GetDate() AS DataLcto, SUBSTRING(CAST(CAST(GETDATE() AS Float) AS NVARCHAR), 1, 5) + SUBSTRING(CAST(CAST(GETDATE() AS Float) - FLOOR(CAST(GETDATE() AS Float)) AS Nvarchar), 3, 5) + '4711' AS Cod128, Registro + '/' + Nome AS RegNome FROM Produtos CROSS JOIN Usuarios WHERE (Produtos.IdProd = :IdProd) AND (Usuarios.IdUser = :IdUser))sql",
     "ItensNF_UDs", 1},
    {"volume recount",
     R"sql(UPDATE ItensNF_Volumes SET QtdeUD = nUDs FROM (SELECT ItensNF_Volumes.IdUdV, ItensNF_Volumes.QtdeUD, COUNT(ItensNF_UDs.IdUD) AS nUDs FROM ItensNF_Volumes INNER JOIN ItensNF_UDs ON ItensNF_Volumes.IdUdV = ItensNF_UDs.IdUdV GROUP BY ItensNF_Volumes.IdUdV, ItensNF_Volumes.QtdeUD HAVING (ItensNF_Volumes.IdUdV = :IdUdV)) as b1 WHERE ItensNF_Volumes.IdUdV = b1.IdUdV)sql",
     nullptr, -1},
    {"new volume",
     R"sql( INSERT INTO ItensNF_Volumes (IdUser, IdPess, DataMvto, OperadorUD, QtdeUD) SELECT TOP (1) :IdUser AS IdUser, :IdPess AS IdPess, GetDate() AS Agora, Registro + '/' + Nome AS RegNome, 0 AS QtdeUD  FROM Usuarios WHERE (IdUser = :IdUser))sql",
     "ItensNF_Volumes", 1},
    {"newest volume",
     R"sql(SELECT TOP (1) ITV.IdUdV, ITV.IdUser, ITV.QtdeUD, ITV.QtdeSaldo, ITV.DataMvto, ITV.OperadorUD, PessoaFJ.IdPess, PessoaFJ.MARCA AS Fantasia, PessoaFJ.CNPJ FROM PessoaFJ RIGHT OUTER JOIN ItensNF_Volumes AS ITV ON PessoaFJ.IdPess = ITV.IdPess ORDER BY ITV.IdUdV DESC)sql",
     nullptr, -1},
    {"work-order back-fill",
     R"sql(UPDATE ItensNF_UDs SET IdOF = xIdOF FROM (SELECT TOP (10000) ItensNF_UDs.IdUD, ItensNF_UDs.LoteOF, Projetos.Projeto, OFs_New.IdOF AS xIdOF FROM ItensNF_UDs INNER JOIN OFs_New ON ItensNF_UDs.IdProd = OFs_New.IdProd INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ AND ItensNF_UDs.LoteOF = Projetos.Projeto WHERE (ItensNF_UDs.IdOF = 0) AND (Isnumeric(dbo.ItensNF_UDs.LoteOF) = 1) AND (NOT (LoteOF LIKE N'%[^0-9]%')) AND (LEN(dbo.ItensNF_UDs.LoteOF) < 10) ORDER BY ItensNF_UDs.IdUD DESC) AS B1 WHERE ItensNF_UDs.IdUD = b1.IdUD)sql",
     nullptr, -1},
    {"volume scrapped, units",
     R"sql(UPDATE ItensNF_UDs SET IdUdV = 0 FROM ItensNF_UDs WHERE (IdUdV = :IdUdV))sql",
     nullptr, -1},
    {"volume scrapped",
     R"sql(DELETE ItensNF_Volumes FROM ItensNF_Volumes WHERE (IdUdV = :IdUdV))sql",
     "ItensNF_Volumes", -1},
    {"fiscal categories",
     R"sql(SELECT TOP (500) IdCatFISC, CodeCF, CategoriaF FROM CategFISC ORDER BY CategoriaF)sql",
     nullptr, -1},
    {"card rack freed",
     R"sql(UPDATE Regua SET IdProd = 0 FROM Regua)sql",
     nullptr, -1},
    {"card rack candidates",
     R"sql(SELECT TOP (500) IdMain, IdProd, Produto FROM Produtos WHERE (IdMain > 0) ORDER BY Produto)sql",
     nullptr, -1},
    {"card rack placement",
     R"sql(UPDATE Regua SET IdProd = 12 FROM (SELECT TOP (3) IdProd, IdRegua FROM Regua WHERE (IdProd = 0) ORDER BY IdRegua) AS b1 WHERE Regua.IdRegua =  b1.IdRegua)sql",
     nullptr, -1},
    {"new product",
     R"sql(if not exists (SELECT Produtos.IdProd FROM Produtos WHERE (Produtos.Produto = :Produto)) INSERT INTO Produtos (Produto, Desenho, Descr, Und, DATACAD, RespCAD) SELECT :Produto AS Produto, :Desenho AS Desenho, :Descr AS Descr, :Und AS Und, GetDate() AS DATACAD, Registro + '/' + Nome AS RegNome FROM Usuarios WHERE (Usuarios.IdUser = :IdUser))sql",
     "Produtos", 1},
    {"work-centre look-up",
     R"sql(SELECT TOP (500) CodeR, Recurso, CAST(CodeR AS NvarChar) + '- ' + Recurso AS LK_Texto, TipoRec, Local, CASE TipoRec WHEN 0 THEN 'MS' WHEN 1 THEN 'CL' WHEN 2 THEN 'LH' ELSE '?' END AS xTipoRec FROM Recursos ORDER BY Recurso)sql",
     nullptr, -1},
    {"password change",
     R"sql(UPDATE Usuarios SET pwrd = :Hash, Senha = :Chave FROM Usuarios WHERE (IdUser = :IdUser))sql",
     nullptr, -1},
};

class ServiceStatements : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tovrel_schema_statements_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        build_demo_database(dir_ / "demo.db", DemoSize::small);
        ASSERT_EQ(sqlite3_open((dir_ / "demo.db").c_str(), &db_), SQLITE_OK);
        tsql::default_translator().on_open(db_);
    }
    void TearDown() override {
        tsql::default_translator().on_close(db_);
        sqlite3_close(db_);
        fs::remove_all(dir_);
    }

    std::string raw(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        std::string value;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return value;
    }

    // Translates and runs every SQLite statement of a T-SQL text, parameters bound
    // by name as text, as the commands bind them (the issued quantity as a number). Returns an error text, empty on success.
    std::string run(const std::string& tsql, const std::map<std::string, std::string>& params) {
        std::string sql;
        try {
            sql = tsql::default_translator().translate(db_, tsql)->sql;
        } catch (const std::exception& e) {
            return e.what();
        }
        const char* tail = sql.c_str();
        while (tail && *tail) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db_, tail, -1, &stmt, &tail) != SQLITE_OK) return sqlite3_errmsg(db_);
            if (!stmt) break;
            for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i) {
                const char* name = sqlite3_bind_parameter_name(stmt, i);
                const auto found = name ? params.find(name + 1) : params.end();
                if (found == params.end()) {
                    sqlite3_finalize(stmt);
                    return std::string("unbound parameter ") + (name ? name : "?");
                }
                if (found->first == "QtdCsm")  // the one parameter the commands bind as a floating-point number
                    sqlite3_bind_double(stmt, i, std::stod(found->second));
                else
                    sqlite3_bind_text(stmt, i, found->second.c_str(), -1, SQLITE_TRANSIENT);
            }
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            }
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE) return sqlite3_errmsg(db_);
        }
        return {};
    }

    fs::path dir_;
    sqlite3* db_ = nullptr;
};

TEST_F(ServiceStatements, RunOnTheDemoDataAndFindTheirRows) {
    // A sub-lot on an ordinary location whose product a work order reserves, a
    // quality-blocked location, and a shipping unit on an ordinary location.
    const std::string sublot_and_reservation = raw(
        "SELECT KSL.IdKSL || '|' || R.IdRes FROM Kardex_SubLote AS KSL JOIN Kardex_Local AS L ON KSL.IdKLC = L.IdKLC "
        "JOIN Kardex AS K ON K.IdRec = KSL.IdRec JOIN Reservas AS R ON R.IdMat = K.IdProd JOIN OFs_New AS O ON "
        "R.IdPai = O.IdProd AND R.IdPRJ = O.IdPRJ WHERE L.xAlmox = 0 ORDER BY KSL.IdKSL LIMIT 1");
    const auto bar = sublot_and_reservation.find('|');
    ASSERT_NE(bar, std::string::npos) << "no sub-lot with a reservation on an ordinary location";
    const std::string blocked = raw("SELECT IdKLC FROM Kardex_Local WHERE xAlmox <> 0 ORDER BY IdKLC LIMIT 1");
    const std::string unit = raw(
        "SELECT U.IdUD FROM ItensNF_UDs AS U JOIN Kardex_Local AS L ON U.IdKLCud = L.IdKLC WHERE U.IdUdV = 0 AND "
        "L.xAlmox = 0 ORDER BY U.IdUD LIMIT 1");
    ASSERT_FALSE(blocked.empty());
    ASSERT_FALSE(unit.empty());
    const std::map<std::string, std::string> params{
        {"IdKSL", sublot_and_reservation.substr(0, bar)}, {"IdRes", sublot_and_reservation.substr(bar + 1)},
        {"IdKLC", blocked}, {"IdUser", "1"}, {"QtdCsm", "2.5"}, {"IdDI", "1"}, {"IdUD", unit}, {"IdUd", unit},
        {"Local", "2"}, {"IdUdv", "1"}, {"IdUdV", "1"}, {"IdPess", "606"}, {"IdConjunto", "1"}, {"TLiberou", "0"},
        {"IdPeca", "1"}, {"Produto", "ZZ-99999"}, {"Desenho", "DES-ZZ"}, {"Descr", "PEÇA NOVA"}, {"Und", "PC"},
        {"Hash", "5E884898DA28047151D0E56F8DC62927"}, {"Chave", "nova-senha"}, {"IdProd", "1"}, {"QtdeUD", "10"}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string count = c.counted_table ? std::string("SELECT COUNT(*) FROM ") + c.counted_table : "";
        const long long before = c.counted_table ? std::stoll(raw(count)) : 0;
        const std::string error = run(c.sql, params);
        EXPECT_EQ(error, "") << c.sql;
        if (c.counted_table && c.added_rows >= 0) {
            EXPECT_EQ(std::stoll(raw(count)) - before, c.added_rows);
        }
    }
    // The work-order back-fill found units whose lot names a project of their product.
    EXPECT_EQ(raw("SELECT COUNT(*) FROM ItensNF_UDs WHERE LoteOF <> '' AND IdOF = 0"), "0");
}

}  // namespace
}  // namespace tovrel::schema
