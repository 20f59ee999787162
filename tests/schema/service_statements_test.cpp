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

// One statement of the first test. The entries run in array order on one database, so an entry may
// depend on what earlier ones wrote, and its expected row count belongs to its place in the array.
struct Case {
    // Label for the failure trace. Two entries may share the same SQL text, so this is what tells
    // a first run from its repeat.
    const char* what;
    // T-SQL text that reaches SQLite only through the translator. Every :name in it needs a key of
    // exactly that spelling in the test's parameter map, otherwise run returns an error for the
    // entry.
    const char* sql;
    // The name is pasted unchanged after SELECT COUNT(*) FROM and goes to SQLite without
    // translation, so it must be a valid SQLite table name as written, brackets included.
    const char* counted_table;  // nullptr: the statement only has to run
    // Zero is a real expectation, unlike -1: it requires the statement to run and add nothing, as
    // for a label counted already. The figure is the difference of two counts, so it does not
    // depend on how many rows the demo data starts with.
    int added_rows;             // rows the statement adds to counted_table; -1: not checked
};

// A count line is added only when its inventory has none for the label.
constexpr const char* unit_count =
    R"sql(INSERT INTO Inventário ( IdProd, IdDI, IdUD, Qtd, Fase, Lote, IdLote, Pagina, CIMat, CIProc, InvPreço, [NºOperação], RespI, DataI ) SELECT ItensNF_UDs.IdProd, :IdDI AS IdDI, ItensNF_UDs.IdUD, ItensNF_UDs.QtdeUD, :Local AS Local, ItensNF_UDs.LoteOF, ItensNF_UDs.IdOF, ItensNF_UDs.IdUD AS Pagina, 0 AS CIMat, 0 AS CIProc, 0 AS V_Arb, CASE WHEN Peças.FaseP > 0 THEN Peças.FaseP ELSE Produtos.HFase END AS NOp, CAST(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome AS Usuario, GETDATE() AS Agora FROM ItensNF_UDs INNER JOIN Produtos ON ItensNF_UDs.IdProd = Produtos.IdProd INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto AND ItensNF_UDs.IdPeça = Peças.IdPeça CROSS JOIN Usuarios WHERE (ItensNF_UDs.IdUD = :IdUD) AND (Usuarios.IdUser = :IdUser) AND NOT EXISTS (SELECT INV.IdInv FROM Inventário AS INV WITH (UPDLOCK, HOLDLOCK) WHERE (INV.IdDI = :IdDI) AND (INV.IdUD = :IdUD) AND (INV.IdKSL = 0)))sql";
// INSERT matches values to columns by position and ignores the aliases, so V_Arb lands in InvPreço
// and NOp in [NºOperação]; adding a column means adding a value at the same place. The quantity is
// Qtd_CSM, not the running Qtd_Saldo. IdUD is left out of the column list although the guard looks
// for IdUD = 0, so a repeat finds the first line only if that column defaults to 0. unit_count
// relies on IdKSL in the same way. The cross join with Usuarios means that an unknown user inserts
// nothing.
constexpr const char* sub_lot_count =
    R"sql(INSERT INTO Inventário ( IdProd, IdDI, IdKSL, Qtd, Fase, Lote, IdLote, Pagina, CIMat, CIProc, InvPreço, [NºOperação], RespI, DataI ) SELECT Kardex.IdProd, :IdDI AS IdDI, Kardex_SubLote.IdKSL, Kardex_SubLote.Qtd_CSM, :Local AS Fase, Kardex.NºLote, 0 AS IdLote, Kardex_SubLote.IdKSL, 0 AS CIMat, 0 AS CIProc, 0 AS V_Arb, 0 AS NOp, CAST(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome AS Usuario, GETDATE() AS Agora FROM Kardex_SubLote INNER JOIN Kardex ON Kardex_SubLote.IdRec = Kardex.IdRec CROSS JOIN Usuarios WHERE (Kardex_SubLote.IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser) AND NOT EXISTS (SELECT INV.IdInv FROM Inventário AS INV WITH (UPDLOCK, HOLDLOCK) WHERE (INV.IdDI = :IdDI) AND (INV.IdUD = 0) AND (INV.IdKSL = :IdKSL)))sql";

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
    {"default price, set", R"sql(UPDATE Peças SET PadraoD = 1 FROM Peças  WHERE (IdPeca = :IdPeca))sql", nullptr, -1},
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
    {"count of a shipping unit", unit_count, "[Inventário]", 1},
    {"count of a shipping unit counted already", unit_count, "[Inventário]", 0},
    {"count of a sub-lot", sub_lot_count, "[Inventário]", 1},
    {"count of a sub-lot counted already", sub_lot_count, "[Inventário]", 0},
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
     R"sql(UPDATE ItensNF_UDs SET IdUdv = :IdUdv, Kanban = IdKLCud FROM ItensNF_UDs WHERE (IdUD = :IdUD) AND NOT (ISNULL(IdUdV, 0) = :IdUdv AND ISNULL(IdKLCud, 0) = 0))sql",
     nullptr, -1},
    {"unit off its location", R"sql(UPDATE ItensNF_UDs SET IdKLCud = 0 FROM ItensNF_UDs WHERE (IdUD = :IdUD))sql",
     nullptr, -1},
    {"unit out of its volume",
     R"sql(UPDATE ItensNF_UDs SET IdUdv = 0 FROM ItensNF_UDs WHERE (IdUD = :IdUD) AND (IdUdV = :IdUdV))sql", nullptr, -1},
    {"new shipping unit under a code no unit holds",
     R"sql(INSERT INTO ItensNF_UDs (IdProd, IdUdV, IdPeça, QtdeUD, DataMvto, DataLcto, Cod128, OperadorUD ) SELECT Produtos.IdProd, :IdUdV AS IdUdV, 0 AS IdPeça, :QtdeUD AS Lote, GetDate() AS DataMvto,  GetDate() AS DataLcto, SUBSTRING(CAST(CAST(GETDATE() AS Float) AS NVARCHAR), 1, 5) + SUBSTRING(CAST(CAST(GETDATE() AS Float) - FLOOR(CAST(GETDATE() AS Float)) AS Nvarchar), 3, 5) + '4711' AS Cod128, Registro + '/' + Nome AS RegNome FROM Produtos CROSS JOIN Usuarios WHERE (Produtos.IdProd = :IdProd) AND (Usuarios.IdUser = :IdUser) AND NOT EXISTS (SELECT UDS.IdUD FROM ItensNF_UDs AS UDS WITH (UPDLOCK, HOLDLOCK) WHERE (UDS.Cod128 = SUBSTRING(CAST(CAST(GETDATE() AS Float) AS NVARCHAR), 1, 5) + SUBSTRING(CAST(CAST(GETDATE() AS Float) - FLOOR(CAST(GETDATE() AS Float)) AS Nvarchar), 3, 5) + '4711') AND (UDS.Cod128 IS NOT NULL) AND (UDS.Cod128 <> ''));SELECT SCOPE_IDENTITY() AS IdUD)sql",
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
    {"volume scrapped, units", R"sql(UPDATE ItensNF_UDs SET IdUdV = 0 FROM ItensNF_UDs WHERE (IdUdV = :IdUdV))sql",
     nullptr, -1},
    {"volume scrapped", R"sql(DELETE ItensNF_Volumes FROM ItensNF_Volumes WHERE (IdUdV = :IdUdV))sql",
     "ItensNF_Volumes", -1},
    {"sub-lot held", R"sql(SELECT IdKSL FROM Kardex_SubLote WITH (UPDLOCK, HOLDLOCK) WHERE (IdKSL = :IdKSL))sql",
     nullptr, -1},
    {"unit held", R"sql(SELECT IdUD FROM ItensNF_UDs WITH (UPDLOCK, HOLDLOCK) WHERE (IdUD = :IdUd))sql", nullptr, -1},
    {"volume held", R"sql(SELECT COUNT(*) FROM ItensNF_Volumes WITH (UPDLOCK, HOLDLOCK) WHERE (IdUdV = :IdUdV))sql",
     nullptr, -1},
    {"fiscal categories", R"sql(SELECT TOP (500) IdCatFISC, CodeCF, CategoriaF FROM CategFISC ORDER BY CategoriaF)sql",
     nullptr, -1},
    {"card rack freed", R"sql(UPDATE Regua SET IdProd = 0 FROM Regua)sql", nullptr, -1},
    {"card rack candidates",
     R"sql(SELECT TOP (500) IdMain, IdProd, Produto FROM Produtos WHERE (IdMain > 0) ORDER BY Produto)sql", nullptr, -1},
    {"card rack placement",
     R"sql(UPDATE Regua SET IdProd = 12 FROM (SELECT TOP (3) IdProd, IdRegua FROM Regua WHERE (IdProd = 0) ORDER BY IdRegua) AS b1 WHERE Regua.IdRegua =  b1.IdRegua)sql",
     nullptr, -1},
    {"new product",
     R"sql(if not exists (SELECT Produtos.IdProd FROM Produtos WITH (UPDLOCK, HOLDLOCK) WHERE (Produtos.Produto = :Produto)) INSERT INTO Produtos (Produto, Desenho, Descr, Und, DATACAD, RespCAD) SELECT :Produto AS Produto, :Desenho AS Desenho, :Descr AS Descr, :Und AS Und, GetDate() AS DATACAD, Registro + '/' + Nome AS RegNome FROM Usuarios WHERE (Usuarios.IdUser = :IdUser))sql",
     "Produtos", 1},
    {"new product with a code that exists",
     R"sql(if not exists (SELECT Produtos.IdProd FROM Produtos WITH (UPDLOCK, HOLDLOCK) WHERE (Produtos.Produto = :Produto)) INSERT INTO Produtos (Produto, Desenho, Descr, Und, DATACAD, RespCAD) SELECT :Produto AS Produto, :Desenho AS Desenho, :Descr AS Descr, :Und AS Und, GetDate() AS DATACAD, Registro + '/' + Nome AS RegNome FROM Usuarios WHERE (Usuarios.IdUser = :IdUser))sql",
     "Produtos", 0},
    {"work-centre look-up",
     R"sql(SELECT TOP (500) CodeR, Recurso, CAST(CodeR AS NvarChar) + '- ' + Recurso AS LK_Texto, TipoRec, Local, CASE TipoRec WHEN 0 THEN 'MS' WHEN 1 THEN 'CL' WHEN 2 THEN 'LH' ELSE '?' END AS xTipoRec FROM Recursos ORDER BY Recurso)sql",
     nullptr, -1},
    {"password change",
     R"sql(UPDATE Usuarios SET pwrd = :Hash, Senha = :Chave FROM Usuarios WHERE (IdUser = :IdUser))sql", nullptr, -1},
};

// Gives each test its own freshly built demo database and two ways into it: raw sends SQLite text
// straight to the connection for picking and counting rows, run takes T-SQL through the translator
// first. Both use db_, so raw sees at once what run has written.
class ServiceStatements : public ::testing::Test {
protected:
    // GoogleTest calls this before each test, so the writes of one test never reach another. The
    // steps depend on each other: the directory must exist before the database is built in it, and
    // the connection must be open before the translator receives it.
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory. Tests within one process share the path, which works because they run one
        // after another and TearDown removes it.
        dir_ = fs::temp_directory_path() / ("tovrel_schema_statements_" + std::to_string(::getpid()));
        // Clears what a run that ended before TearDown may have left under the same process id. A
        // path that does not exist is no error here, while a real failure throws and fails the
        // test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Must come before the open below. sqlite3_open creates an empty database when the file
        // does not exist, so with the order reversed the connection would be made before there
        // were any tables.
        build_demo_database(dir_ / "demo.db", DemoSize::small);
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs. SQLite
        // usually hands out a handle even when opening fails, so the close there is needed in that
        // case too.
        ASSERT_EQ(sqlite3_open((dir_ / "demo.db").c_str(), &db_), SQLITE_OK);
        // The translator gets the same connection on which run later prepares its output, and gets
        // it before the first call of translate.
        translator_.on_open(db_);
    }
    // Runs after failed assertions as well, so an early exit from a test body leaves neither an
    // open connection nor a directory behind.
    void TearDown() override {
        // The connection is closed before its file is deleted. sqlite3_close refuses with
        // SQLITE_BUSY while a statement is still open, which is why raw and run finalize theirs
        // before they return. A null handle is accepted and does nothing.
        sqlite3_close(db_);
        fs::remove_all(dir_);
    }

    // Takes SQLite's own dialect, such as || and LIMIT, because nothing translates the text. The
    // result is the first column of the first row as text; further rows and columns are ignored.
    // No row, a NULL and a failed prepare all come back as an empty string, so callers must treat
    // empty as nothing found.
    std::string raw(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        // EXPECT and not ASSERT, because the fatal macros can only be used in functions that
        // return void. The failure is recorded, stmt stays null, and the method goes on to return
        // an empty string.
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        std::string value;
        // The order of the tests matters. A null stmt must not be stepped, and a column can be
        // read only after a step has returned a row. The NULL check comes before the text is
        // fetched because sqlite3_column_text returns a null pointer for NULL, from which a
        // std::string must not be built.
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // Finalizing a null statement is a harmless no-op, so the failed prepare needs no branch
        // of its own.
        sqlite3_finalize(stmt);
        return value;
    }

    // Translates and runs every SQLite statement of a T-SQL text, parameters bound
    // by name as text, as the commands bind them (the issued quantity as a number). Returns an error text, empty on success.
    std::string run(const std::string& tsql, const std::map<std::string, std::string>& params, long long* rows = nullptr) {
        // Declared outside the try block so that the translation stays alive during the loop,
        // which reads its statements by reference.
        std::shared_ptr<const tsql::Translation> translation;
        // Only the translation is guarded. A text that the translator rejects becomes an error
        // string like any SQLite error, so the caller can report it and go on with the next
        // statement.
        try {
            translation = translator_.translate(tsql);
        } catch (const std::exception& e) { return e.what(); }
        // One T-SQL text can hold several statements: the new shipping unit is an INSERT followed
        // by SELECT SCOPE_IDENTITY(). Each one is prepared, bound and run to its end before the
        // next is prepared, and the first error stops the rest. What earlier statements have
        // already written is not undone here.
        for (const auto& statement : translation->statements) {
            sqlite3_stmt* stmt = nullptr;
            // SQLite resolves table and column names while preparing, so an unknown name shows up
            // here even if the statement would touch no row. The translated SQL is added to the
            // message because it can differ from the T-SQL that the caller prints. A failed
            // prepare leaves stmt null, so there is nothing to finalize.
            if (sqlite3_prepare_v2(db_, statement.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
                return sqlite3_errmsg(db_) + std::string(" in ") + statement.sql;
            // Preparing succeeds with a null statement when the text holds nothing but blanks or
            // comments. Such a text has nothing to bind or step, and it leaves the row count as it
            // was.
            if (!stmt) continue;
            // SQLite numbers parameters from 1 and gives a repeated name a single index. A name
            // used three times, as :IdKSL is in some statements, is therefore bound once.
            for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i) {
                const char* name = sqlite3_bind_parameter_name(stmt, i);
                // SQLite reports the name with its prefix character, so name + 1 turns :IdKSL into
                // the key IdKSL. A parameter without a name yields a null pointer and is treated
                // as not found. The look-up is case-sensitive: IdUD does not serve :IdUd.
                const auto found = name ? params.find(name + 1) : params.end();
                // SQLite reads an unbound parameter as NULL, and a comparison with NULL matches
                // nothing. The statement would then run without error and change no rows, so a
                // forgotten value has to be reported here instead.
                if (found == params.end()) {
                    sqlite3_finalize(stmt);
                    return std::string("unbound parameter ") + (name ? name : "?");
                }
                // With QtdCsm at 2.5 the issue inserts :QtdCsm * -1, so -2.5, and Estoque - 2.5 as
                // the new balance. The next two entries build on that row: Requisitou becomes the
                // absolute sum of the issues, 2.5 if there are no others, and Reserva becomes
                // Consumo less that, so 7.5 for a Consumo of 10 and never below 0. The other
                // values are bound as text; SQLite converts them when they are compared with a
                // column of numeric affinity, so "1" finds the key 1.
                if (found->first == "QtdCsm")  // the one parameter the commands bind as a floating-point number
                    sqlite3_bind_double(stmt, i, std::stod(found->second));
                else sqlite3_bind_text(stmt, i, found->second.c_str(), -1, SQLITE_TRANSIENT);
            }
            int rc;
            // Reset for each statement, so the caller ends up with the rows of the last statement
            // executed and not with a sum over the whole text.
            if (rows) *rows = 0;
            // Stepping goes on to the end even when nobody counts, because an error in a later row
            // appears only when that row is computed. The loop leaves rc at SQLITE_DONE on success
            // and at an error code otherwise.
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                if (rows) ++*rows;
            // Finalized before rc is examined, so the success path and the error path both release
            // the statement. The error of a failed step is still the connection's latest one
            // afterwards, and sqlite3_errmsg can describe it.
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE) return sqlite3_errmsg(db_);
        }
        // Empty means that every statement ran to its end. It says nothing about rows found or
        // changed, which callers check through the rows argument or by counting.
        return {};
    }

    fs::path dir_;
    // Starts as null so that TearDown can close it even when SetUp stopped before the open.
    sqlite3* db_ = nullptr;
    // Lives until the fixture object is destroyed, which is after TearDown has closed db_, so it
    // must not be used for translating once the connection is closed.
    tsql::Translator translator_;
};

// Picks real rows from the demo data, runs all cases in order with one set of parameters, then
// checks the back-fill. That last check expects no unit with a lot to be left at IdOF = 0. It
// needs every such lot to match the statement's filter, digits only and at most nine of them, and
// a project of the unit's product. It also needs no more than 10000 candidates, since the
// statement updates at most that many in one run.
TEST_F(ServiceStatements, RunOnTheDemoDataAndFindTheirRows) {
    // A sub-lot on an ordinary location whose product a work order reserves, a
    // quality-blocked location, and a shipping unit on an ordinary location.
    const std::string sublot_and_reservation = raw(
        "SELECT KSL.IdKSL || '|' || R.IdRes FROM Kardex_SubLote AS KSL JOIN Kardex_Local AS L ON KSL.IdKLC = L.IdKLC "
        "JOIN Kardex AS K ON K.IdRec = KSL.IdRec JOIN Reservas AS R ON R.IdMat = K.IdProd JOIN OFs_New AS O ON "
        "R.IdPai = O.IdProd AND R.IdPRJ = O.IdPRJ WHERE L.xAlmox = 0 ORDER BY KSL.IdKSL LIMIT 1");
    // The two keys come back joined in one string because raw returns a single column. "17|5" puts
    // the bar at index 2 and splits into IdKSL 17 and IdRes 5. Both must come from the same row:
    // the issue statement finds its one row only if the reservation is for the product of that
    // sub-lot.
    const auto bar = sublot_and_reservation.find('|');
    // Must stop the test. Without a bar, find returns npos and bar + 1 wraps round to 0, so both
    // keys would be cut from the wrong place.
    ASSERT_NE(bar, std::string::npos) << "no sub-lot with a reservation on an ordinary location";
    // This location is the target in both block and reversal entries. A block needs an old xAlmox
    // of 0 and a new one other than 0, so it adds one Kardex row: a balance of 10 against a stock
    // of 100 is written as -10 with 90 remaining. A reversal needs the opposite, a target with
    // xAlmox of 0, and therefore adds nothing. The blocks must run before the moves, which put the
    // sub-lot and the unit on this location and end the condition for a block.
    const std::string blocked = raw("SELECT IdKLC FROM Kardex_Local WHERE xAlmox <> 0 ORDER BY IdKLC LIMIT 1");
    // The unit must start on an ordinary location and outside a volume. The entry that puts it
    // into a volume copies IdKLCud to Kanban, and only the next entry sets IdKLCud to 0; in the
    // other order the old location would be lost. Its condition leaves out a unit already in that
    // volume with no location, so that a repeated scan does not overwrite Kanban with 0. The count
    // and block entries also join Peças through IdPeça, so their expected row needs that link on
    // the chosen unit.
    const std::string unit = raw(
        "SELECT U.IdUD FROM ItensNF_UDs AS U JOIN Kardex_Local AS L ON U.IdKLCud = L.IdKLC WHERE U.IdUdV = 0 AND "
        "L.xAlmox = 0 ORDER BY U.IdUD LIMIT 1");
    // Fatal, like the check after it: an empty key would match no row, and many later entries
    // would fail without showing the cause.
    ASSERT_FALSE(blocked.empty());
    ASSERT_FALSE(unit.empty());
    // One map serves every case, because run looks names up from the statement's side and ignores
    // keys it does not meet. Spellings that differ only in case, such as IdUD and IdUd, need
    // entries of their own and must hold the same value. Some values carry conditions: ZZ-99999
    // must be new to Produtos, since its first insert expects one row and the repeat none, and
    // inventory 1 must not yet hold lines for the chosen unit and sub-lot.
    const std::map<std::string, std::string> params{{"IdKSL", sublot_and_reservation.substr(0, bar)},
                                                    {"IdRes", sublot_and_reservation.substr(bar + 1)},
                                                    {"IdKLC", blocked},
                                                    {"IdUser", "1"},
                                                    {"QtdCsm", "2.5"},
                                                    {"IdDI", "1"},
                                                    {"IdUD", unit},
                                                    {"IdUd", unit},
                                                    {"Local", "2"},
                                                    {"IdUdv", "1"},
                                                    {"IdUdV", "1"},
                                                    {"IdPess", "606"},
                                                    {"IdConjunto", "1"},
                                                    {"TLiberou", "0"},
                                                    {"IdPeca", "1"},
                                                    {"Produto", "ZZ-99999"},
                                                    {"Desenho", "DES-ZZ"},
                                                    {"Descr", "PEÇA NOVA"},
                                                    {"Und", "PC"},
                                                    {"Hash", "5E884898DA28047151D0E56F8DC62927"},
                                                    {"Chave", "nova-senha"},
                                                    {"IdProd", "1"},
                                                    {"QtdeUD", "10"}};

    // The order of the array is the order of execution, and no entry is rolled back. Moving or
    // inserting an entry can change the count that a later one finds, above all for the pairs that
    // expect 1 and then 0.
    for (const Case& c : cases) {
        // Adds the label to every failure in this pass, including those raised inside raw.
        SCOPED_TRACE(c.what);
        // Stays empty when no table is named, and is then never run.
        const std::string count = c.counted_table ? std::string("SELECT COUNT(*) FROM ") + c.counted_table : "";
        // Taken just before the statement, so that rows added by earlier entries are not charged
        // to this one. If the count query fails, raw returns an empty string and std::stoll
        // throws, which ends the test as a failure.
        const long long before = c.counted_table ? std::stoll(raw(count)) : 0;
        const std::string error = run(c.sql, params);
        // Not fatal, so one broken statement does not hide the results of the rest. Entries that
        // build on its rows may then fail as well, so the first failure is the one to look at.
        EXPECT_EQ(error, "") << c.sql;
        // An entry can name a table and still have -1, as the scrapped volume does: its table is
        // counted before the statement, but the difference is not compared.
        if (c.counted_table && c.added_rows >= 0) { EXPECT_EQ(std::stoll(raw(count)) - before, c.added_rows); }
    }
    // The work-order back-fill found units whose lot names a project of their product.
    EXPECT_EQ(raw("SELECT COUNT(*) FROM ItensNF_UDs WHERE LoteOF <> '' AND IdOF = 0"), "0");
}

// The reads that the Parts tell in words, written out with every column they name.
const struct {
    const char* what;
    // Carries its conditions as literals, because the reads run with an empty parameter map and a
    // :name would come back as an unbound parameter. Several names occur with and without accents,
    // such as IdPeca and IdPeça, Gestao and Gestão, Inventario and Inventário, and both spellings
    // have to resolve. The literals also tie the reads to the demo data: inventory 1, volume 1,
    // invoice 1 and order number 3001 must exist with the rows joined to them.
    const char* sql;
} reads[] = {
    {"price list",
     R"sql(SELECT IdPeca, EDIPeca, Peças.IdPess, IdConjunto, Final, Peças.MKPp, CANC, TLiberou FROM Peças WHERE (IdConjunto > 0) AND (Peças.TLiberou = 0) AND ((CANC IS NULL) OR (CANC = '')) ORDER BY Peças.FaseP, Peças.IdPess, Peças.IdPeca DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"price look-up",
     R"sql(SELECT Peças.IdPeca, IPI.NCM, IPI.IPI, IPI.PSI_IPI, IPI.PSNI_IPI, Produtos.Und, PessoaFJ.MARCA AS Fantasia, PessoaFJ.Razao FROM PessoaFJ INNER JOIN Peças ON PessoaFJ.IdPess = Peças.IdPess INNER JOIN Produtos ON Peças.IdConjunto = Produtos.IdProd LEFT OUTER JOIN IPI ON Produtos.IdIPIp = IPI.IdIPI WHERE (Peças.IdPess > 0) AND ((Peças.CANC IS NULL) OR (Peças.CANC = '')) ORDER BY Final OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"partners of a price's product",
     R"sql(SELECT PessoaFJ.IdPess, PessoaFJ.MARCA, PessoaFJ.CNPJ, PC1.TLiberou FROM Peças INNER JOIN Peças AS PC1 ON Peças.IdConjunto = PC1.IdConjunto INNER JOIN PessoaFJ ON PC1.IdPess = PessoaFJ.IdPess WHERE (PC1.TLiberou = 0) AND ((PC1.CANC IS NULL) OR (PC1.CANC = '')) ORDER BY PessoaFJ.IdPess OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"units against prices",
     R"sql(SELECT ItensNF_UDs.IdUD, PC1.IdPeça AS IdPeca FROM ItensNF_UDs INNER JOIN Peças ON ItensNF_UDs.IdPeça = Peças.IdPeça INNER JOIN Peças AS PC1 ON Peças.IdConjunto = PC1.IdConjunto WHERE (ItensNF_UDs.IdUD > 0) AND ((PC1.CANC IS NULL) OR (PC1.CANC = '')) ORDER BY ItensNF_UDs.IdPeça)sql"},
    {"partner list",
     R"sql(SELECT IdPess, MARCA, Razao, CNPJ, InscricaoEST, Endereco, CIDADE, Fabrica, Paiz, Nfe_aCredSN, PDV_LinhasFinais FROM PessoaFJ WHERE (Ativa = 1) ORDER BY Ativa OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"plant list",
     R"sql(SELECT TOP (5) CASE WHEN Ativa = 1 THEN 'Sim' ELSE NULL END AS Ativou, MARCA + ' - ' + Razao AS MR, IdPess, IdGrupo, MARCA, Razao, CNPJ, InscricaoEST, InscricaoM, InscricaoCCM, Ativa, TipoTAXA, Filial, Cancelado FROM PessoaFJ WHERE (Filial = 1) AND (IdPess LIKE '%') ORDER BY Ativa DESC)sql"},
    {"sub-lot detail",
     R"sql(SELECT NFs.NF, NFs.Emissão AS Emissao, KSL.IdKSL, Kardex.IdNFK, KSL.IdKLC, KSL.Qtd_CSM, KSL.Qtd_Saldo, Produtos.Produto, Produtos.Gestão AS Gestao FROM Kardex_SubLote AS KSL INNER JOIN Kardex ON KSL.IdRec = Kardex.IdRec INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF WHERE (KSL.IdKSL > 0) AND (Produtos.Gestão IN (1, 2, 3, 70, 99)) ORDER BY KSL.IdKSL OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"sub-lots with balance",
     R"sql(SELECT TOP (200) Kardex_Local.LocalCode, COUNT(KDXSL.IdKSL) AS nSubLotes, SUM(KDXSL.Qtd_Saldo) AS sSaldo, Produtos.Produto, Produtos.DESCR, Kardex.Documento, Kardex.Data, Kardex.IdNFK, NFs.NF, NFs.Emissão AS Emissao FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = KDXSL.IdRec INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF LEFT OUTER JOIN Kardex_Local ON KDXSL.IdKLC = Kardex_Local.IdKLC WHERE (Kardex.IdProd > 0) AND (KDXSL.Qtd_Saldo > 0.02) AND (Produtos.Gestão IN (1, 2, 3, 70, 99)) AND (KDXSL.eTipo = 0) GROUP BY Kardex_Local.LocalCode, KDXSL.IdKLC, Produtos.Produto, Produtos.DESCR, Kardex.Documento, Kardex.Data, Kardex.IdNFK, NFs.NF, NFs.Emissão ORDER BY Kardex.Data, Kardex.Documento, KDXSL.IdKLC)sql"},
    {"locations of sub-lots",
     R"sql(SELECT DISTINCT Kardex_Local.IdKLC, Kardex_Local.LocalCode, Kardex_Local.Descricao FROM Kardex_SubLote INNER JOIN Kardex_Local ON Kardex_SubLote.IdKLC = Kardex_Local.IdKLC WHERE (Kardex_SubLote.IdRec > 0) ORDER BY Kardex_Local.LocalCode OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"inventory lines",
     R"sql(SELECT INV.IdInv, INV.IdDI, Produtos.Produto, Produtos.DESCR, Produtos.Gestão AS Gestao, INV.Qtd, INV.Fase, INV.Pagina, INV.NºOperação AS Num_Opera, INV.CIMat, INV.CIProc, INV.IdUD, INV.IdKSL, CASE INV.Fase WHEN 0 THEN 'Processo (Fábrica1)' WHEN 2 THEN 'Pronto (Estoque)' ELSE 'Desconhecido' END AS Local FROM Inventário AS INV INNER JOIN Produtos ON INV.IdProd = Produtos.IdProd WHERE (INV.IdDI = 1) ORDER BY INV.IdInv OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"inventories",
     R"sql(SELECT DataInv.IdDI, DataInv.DataInv, DataInv.Consolida, DataInv.Num_livro, MIN(Inventário.DataI) AS Inicio, MAX(Inventário.DataI) AS Fim, COUNT(Inventário.IdInv) AS Registros FROM Inventário RIGHT OUTER JOIN DataInv ON Inventário.IdDI = DataInv.IdDI WHERE (DataInv.IdDI > 0) GROUP BY DataInv.IdDI, DataInv.DataInv, DataInv.Consolida, DataInv.Num_livro ORDER BY DataInv.IdDI DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"counted by hand",
     R"sql(SELECT IdInv, IdDI FROM dbo.Inventário AS INV WHERE (INV.IdDI = 1) AND (INV.IdUD = 0) AND (INV.IdKSL = 0))sql"},
    {"authors",
     R"sql(SELECT '1- Coletor' AS Modo, IdDI, RespI AS Autor, COUNT(IdInv) AS NFichas, MIN(DataI) AS Inicio, MAX(DataI) AS Fim FROM Inventário WHERE (IdDI = 1) AND (IdUD + IdKSL > 0) GROUP BY IdDI, RespI UNION SELECT '2- Manual' AS Modo, IdDI, RespI AS Autor, COUNT(IdInv) AS NFichas, MIN(DataI) AS Inicio, MAX(DataI) AS Fim FROM Inventário WHERE (IdDI = 1) AND (IdUD + IdKSL = 0) GROUP BY IdDI, RespI ORDER BY Modo, NFichas)sql"},
    {"inventory page count",
     R"sql(SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/10)) AS NPages FROM Inventario WHERE (idinv LIKE '%'))sql"},
    {"units to verify",
     R"sql(SELECT TOP (100) CASE WHEN Peças.FaseP > 0 THEN 'TERC001-000' ELSE 'EST001-000' END + CAST(ItensNF_UDs.IdUD AS nvarchar) AS QRcode, PessoaFJ.MARCA, Peças.FaseP FROM ItensNF_UDs INNER JOIN Peças ON ItensNF_UDs.IdPeça = Peças.IdPeça INNER JOIN PessoaFJ ON Peças.IdPess = PessoaFJ.IdPess WHERE (ItensNF_UDs.IdUD > 0) AND (ItensNF_UDs.IdUdV = 0) ORDER BY ItensNF_UDs.IdUD DESC, Peças.FaseP)sql"},
    {"unit audit",
     R"sql(SELECT Notas.NotaNº AS Num_NF, Notas.NFe_Status, ITNF.Nfe_nItem, ITNF.Qtde, Produtos.Produto, SUM(UDS.QtdeUD) AS QConferiu, ITNF.Qtde - SUM(UDS.QtdeUD) AS Delta FROM [Itens Nota] AS ITNF INNER JOIN ItensNF_UDs AS UDS ON ITNF.IdItem = UDS.IdItem INNER JOIN Notas ON ITNF.IdNota = Notas.IdNota INNER JOIN Peças ON UDS.IdPeça = Peças.IdPeça INNER JOIN Produtos ON Peças.IdConjunto = Produtos.IdProd WHERE (UDS.IdUdV = 1) GROUP BY ITNF.Qtde, Produtos.Produto, Notas.NotaNº, Notas.NFe_Status, ITNF.Nfe_nItem ORDER BY Num_NF, ITNF.Nfe_nItem)sql"},
    {"volume summary",
     R"sql(SELECT TOP (200) Produtos.IdProd, Produtos.Produto, COUNT(UDS.IdUD) AS nCaixas, UDS.QtdeUD AS Qtde_NaCaixa, SUM(UDS.QtdeUD) AS sQtde FROM ItensNF_UDs AS UDS INNER JOIN Peças ON UDS.IdPeça = Peças.IdPeça INNER JOIN Produtos ON Peças.IdConjunto = Produtos.IdProd WHERE (UDS.IdUdV = 1) GROUP BY Produtos.Produto, Produtos.IdProd, UDS.QtdeUD ORDER BY Produtos.Produto)sql"},
    {"unit list",
     R"sql(SELECT ItensNF_UDs.IdUD, ItensNF_UDs.QtdeUD, ItensNF_UDs.IdUdV, Produtos.Produto, Peças.IdPess, Peças.IdPeca FROM Produtos INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto INNER JOIN ItensNF_UDs ON Peças.IdPeça = ItensNF_UDs.IdPeça WHERE (ItensNF_UDs.IdUD > 0) ORDER BY ItensNF_UDs.IdUD DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"loads",
     R"sql(SELECT ITV.IdUdV, ITV.IdUser, ITV.QtdeUD, ITV.QtdeSaldo, ITV.DataMvto, ITV.OperadorUD, ITV.IdPess, PessoaFJ.MARCA AS Fantasia, PessoaFJ.CNPJ FROM PessoaFJ RIGHT OUTER JOIN ItensNF_Volumes AS ITV ON PessoaFJ.IdPess = ITV.IdPess WHERE (ITV.IdUdV > 0) AND (ITV.QtdeSaldo > 0) ORDER BY ITV.IdUdV DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"purchase order of invoices",
     R"sql(SELECT Pedidos.AnoP, Pedidos.IdPedido, Pedidos.Num_Pedido, Pedidos.GestaoP, Pedidos.TipoP, Empresas.MARCA AS FantasiaP, Empresas.Razao AS RazaoP, FormaPgto.CodigoPgto, FormaPgto.Data1, FormaPgto.Data2, FormaPgto.Data3, PessoaFJ.IdPess, PessoaFJ.NFe_RegimeFiscal, PessoaFJ.MARCA AS FantasiaF, PessoaFJ.Razao AS RazaoF, PessoaFJ.CNPJ, PessoaFJ.ESTADO, PessoaFJ.Endereço AS ENDFOR, Pedidos.Cancelado, Pedidos.DataPedido, Pedidos.Documento, Pedidos.CancelouPD, Pedidos.OperaPD, Pedidos.DataPD, 'Ativo' AS Origem, Pedidos.IdEmp, NFs.Serie AS NFSerie, NFs.Emissao AS NF_Emissao, NFs.IdNF, NFs.NF FROM NFs INNER JOIN PessoaFJ ON NFs.IdPess = PessoaFJ.IdPess LEFT OUTER JOIN Pedidos ON PessoaFJ.IdPess = Pedidos.IdPess AND PessoaFJ.IdPedF = Pedidos.IdPedido LEFT OUTER JOIN PessoaFJ AS Empresas ON Pedidos.IdEmp = Empresas.IdPess LEFT OUTER JOIN FormaPgto ON Pedidos.IdForma = FormaPgto.IdForma WHERE (NFs.NF > 0) AND (Pedidos.IdPedido > 0) ORDER BY NFs.Emissao DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"purchase order by number",
     R"sql(SELECT Pedidos.AnoP, Pedidos.IdPedido, PessoaFJ.NFSerie AS NFSerie, NULL AS NF_Emissao, 0 AS IdNF, 0 AS NF FROM Pedidos INNER JOIN PessoaFJ ON Pedidos.IdPess = PessoaFJ.IdPess LEFT OUTER JOIN PessoaFJ AS Empresas ON Pedidos.IdEmp = Empresas.IdPess LEFT OUTER JOIN FormaPgto ON Pedidos.IdForma = FormaPgto.IdForma WHERE (Pedidos.Num_Pedido = 3001) ORDER BY AnoP DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"items to receive, order form",
     R"sql(SELECT ITP.IdItemP, Produtos.IdProd AS IdAll, Peças.IdPeca, ITP.QtdeNF, ITP.num_LoteNF, ITP.datav_LoteNF, ITP.Preco AS DIF_Preco, ITP.Preco, ITP.Preço AS Preco_PEDIDO, ITP.PrecoNF, ITP.ContemNF, Produtos.Gestao, ITP.Descricao, Produtos.Desenho AS DESENHO, ITP.Qtde, 0 AS IdItemNF, ITP.Debito, ITP.DataItem, ITP.UN AS Und_compra, ITP.IPI, ITP.Preço * ITP.Qtde AS Total, ITP.Preço * ITP.Qtde * ITP.IPI / 100 AS VIpi, ITP.Canc_IP, ITP.OperaCIP, ITP.PE_AICms, Produtos.Estoque, Produtos.Reserva, Produtos.Disponivel, Produtos.SPedidos, Produtos.Estoque / KG_Metro AS EstMTS, Peças.FaseP, Produtos.HFase FROM Peças RIGHT OUTER JOIN [Itens Pedido] AS ITP ON Peças.IdPeca = ITP.PecaId LEFT OUTER JOIN Produtos ON ITP.IdProd = Produtos.IdProd LEFT OUTER JOIN CategFISC ON Produtos.IdCatFISC = CategFISC.IdCatFISC WHERE (Canc_IP <= 8) AND (ITP.IdPedido = 1) AND (ITP.Debito > 0) ORDER BY Produtos.Produto, ITP.DataItem OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"items to receive, invoice form",
     R"sql(SELECT ITP.IdItemP, Produtos.IdProd AS IdAll, Peças.IdPeca, NFs_Itens.qCom AS QtdeNF, NFs_Itens.vUnCom / CASE WHEN ITP.Contem > 0 THEN ITP.Contem ELSE 1 END - ITP.Preco / CASE WHEN ITP.Contem > 0 THEN ITP.Contem ELSE 1 END AS DIF_Preco, Peças.tPrecoMENOR, Peças.tPrecoMAIOR, Peças.tValorTOTAL, Peças.DescrNF AS Descricao, NFs_Itens.XProd, NFs_Itens.cProd AS DESENHO, NFs_Itens.IdItemNF, CASE WHEN Recebimento.IdRec > 0 THEN 0 ELSE NFs_Itens.qCom * ITP.ContemNF END AS Debito, NFs.Emissao AS DataItem, NFs_Itens.uCom AS Und_compra, NFs_Itens.pIPI AS IPI, NFs_Itens.vProd AS Total, NFs_Itens.vlIpi AS VIpi, NFs_Itens.pICMS AS PE_AICms, Produtos.Reserva / Produtos.KG_Metro AS ResMTS, NFs_Itens.xCFOP, NatFiscal.Ctrl_DeTerceiros FROM NFs_Itens INNER JOIN NFs ON NFs_Itens.IdNF = NFs.IdNF INNER JOIN PessoaFJ ON NFs.IdPess = PessoaFJ.IdPess LEFT OUTER JOIN [Itens Pedido] AS ITP INNER JOIN Peças ON ITP.PecaId = Peças.IdPeca INNER JOIN Produtos ON Produtos.IdProd = Peças.IdConjunto ON NFs_Itens.IdPeça = Peças.IdPeca AND PessoaFJ.IdPedF = ITP.IdPedido LEFT OUTER JOIN Recebimento ON NFs_Itens.IdNF = Recebimento.IdNF AND NFs_Itens.IdItemNF = Recebimento.IdItemNFx LEFT OUTER JOIN NatFiscal ON NFs_Itens.IdNat = NatFiscal.CodNatF WHERE (NFs.IdNF = 1) AND (ITP.IdItemP > 0) ORDER BY NFs.Emissao OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"receipts",
     R"sql(SELECT Pedidos.[Nº Pedido] AS Pedido, ITP.IdItemP, Produtos.IdProd, Produtos.Produto AS Material, Produtos.DESCR, Produtos.cnsld_DATA, Produtos.NGY, RCB.IdRec, RCB.QTDrc AS Entrada, RCB.QTDap, RCB.QTDrj, RCB.DataR, RCB.Documento, RCB.Lote, RCB.No_de_CC, ITP.UN, RCB.Operador, RCB.Lote_fornecedor, RCB.Lote_datav, RCB.Lote_Fabricante, RCB.PrecoR, RCB.PaR, ITP.PrecoNF, RCB.Conteudo, RCB.DataEM, RCB.VLIpi, RCB.DataM, RCB.HideR, ALM.Almoxarifado, Kardex.IdKardex, LARM.LocalCode, Peças.VOLTAG AS Qtd_por_CX, GETDATE() AS Agora FROM [Itens Pedido] AS ITP INNER JOIN Pedidos ON ITP.IdPedido = Pedidos.IdPedido INNER JOIN Recebimento AS RCB ON ITP.IdItemP = RCB.IdItemP INNER JOIN PessoaFJ ON Pedidos.IdEmp = PessoaFJ.IdPess LEFT OUTER JOIN Peças ON Peças.IdPeça = ITP.PecaId LEFT OUTER JOIN Produtos ON Produtos.IdProd = ITP.IdProd LEFT OUTER JOIN Kardex_Local AS LARM ON LARM.IdKLC = Produtos.NGY LEFT OUTER JOIN Almoxarifados AS ALM ON Produtos.Num_almox = ALM.Num_almox LEFT OUTER JOIN Kardex ON RCB.IdRec = Kardex.IdRec WHERE (RCB.IdRec > 0) AND (Kardex.IdKardex > 0) ORDER BY RCB.IdRec DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"order list",
     R"sql(SELECT PD.IdPedido, PD.Num_Pedido, PD.DataPedido, PessoaFJ.MARCA, PessoaFJ.Razão, PessoaFJ.NFe_email00, ContatosFJ.NOME, ContatosFJ.TEL, ContatosFJ.FAX, ContatosFJ.EmailC, PD.IdOrigemP, PD.OperaPD, PD.DataPD, PD.SProdutos, PD.SPedido, PD.GestaoP, PD.Vctop1, PD.Vctop2, PD.Vctop3, PD.vParcela1, PD.vParcela2, PD.vParcela3, FormaPgto.CódigoPgto, Plantas.MARCA AS fPlanta, Plantas.Razão AS rPlanta, CASE PD.EstadoPD WHEN 0 THEN 'Preparação' WHEN 9 THEN 'Cancelado' END AS DEstado FROM Pedidos AS PD INNER JOIN PessoaFJ ON PD.IdPess = PessoaFJ.IdPess LEFT OUTER JOIN FormaPgto ON PD.IdForma = FormaPgto.IdForma LEFT OUTER JOIN ContatosFJ ON PD.IdCTTF = ContatosFJ.IdCTatoFJ LEFT OUTER JOIN PessoaFJ AS Plantas ON PD.IdEmp = Plantas.IdPess WHERE (PD.EstadoPD = 9) ORDER BY PD.AnoP DESC, PD.Num_Pedido DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"products with work orders",
     R"sql(SELECT Produtos.IdProd, Produto, DESENHO, DESCR, Gestao, ProdEAN13, PMPp, Estoque, Lancou, Curso, Estoque_minimo, Estoque_seguro, Und, IdCatFISC, IdCatFAM, Origem, StatusP, ALTTEC, HFase, LEPA, Projetos.Projeto, OFs_New.IdPRJ FROM Projetos INNER JOIN OFs_New ON Projetos.IdPRJ = OFs_New.IdPRJ AND Projetos.IdProdP = OFs_New.IdProd RIGHT OUTER JOIN Produtos ON OFs_New.IdProd = Produtos.IdProd WHERE (Projetos.Projeto > 0) ORDER BY Produtos.IdProd OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"product cards",
     R"sql(SELECT TOP (500) ItensNF_UDs.IdUD, Produtos.IdProd, Produtos.Produto, Produtos.Gestão AS Gestao, Produtos.DESCR, Produtos.DESENHO, Produtos.Gestão, Produtos.ProdEAN13, Produtos.Estoque, Produtos.Lancou, Produtos.Curso, Produtos.Und FROM Produtos INNER JOIN ItensNF_UDs ON Produtos.IdProd = ItensNF_UDs.IdProd WHERE (ItensNF_UDs.IdUdV = 1) ORDER BY Produtos.Produto, ItensNF_UDs.IdUD)sql"},
    {"product look-up",
     R"sql(SELECT Produtos.IdProd, IPI.NCM, Especificações.Especificacao, Kardex_Local.LocalCode FROM Produtos LEFT OUTER JOIN Kardex_Local ON Produtos.NGY = Kardex_Local.IdKLC LEFT OUTER JOIN Especificações ON Produtos.Chave = Especificações.Chave LEFT OUTER JOIN IPI ON Produtos.IdIPIp = IPI.IdIPI WHERE (Produtos.Gestao = 1) AND (IPI.NCM LIKE '%') AND (Especificações.Especificacao LIKE '%') ORDER BY Produtos.IdProd OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"bill of materials",
     R"sql(SELECT P_1.IdMain, P_1.IdProd AS IdPai, P_2.IdProd AS IdFilho, P_3.IdProd AS IdNeto, P_1.Produto AS Pai, P_1.Gestão AS GPai, P_1.Estoque AS EstPai, P_1.DESCR AS DPai, P_1.[Peso Bruto] AS PBPai, P_1.Und AS UndPai, Elo_1.Qtd AS UsoFilho, Elo_1.IdElo AS IdEloFilho, Elo_1.Opcional AS OpcFilho, Elo_2.Qtd AS UsoNeto FROM dbo.Produtos AS P_1 INNER JOIN dbo.Elo AS Elo_1 ON P_1.IdProd = Elo_1.IdProd LEFT OUTER JOIN dbo.Produtos AS P_2 ON Elo_1.IdEle = P_2.IdProd LEFT OUTER JOIN dbo.Elo AS Elo_2 INNER JOIN dbo.Produtos AS P_3 ON Elo_2.IdEle = P_3.IdProd ON Elo_1.IdEle = Elo_2.IdProd WHERE (P_1.IdProd LIKE '%') AND (P_3.IdProd > 0) ORDER BY P_1.Produto OFFSET 0 ROWS FETCH NEXT 500 ROWS ONLY)sql"},
    {"operation pick-list",
     R"sql(SELECT IdProcesso, IdProd, Fase, Operacao FROM Processos INNER JOIN Recursos ON Processos.CodeR = Recursos.CodeR WHERE (IdProd > 0) AND (Recursos.Local = 1) UNION SELECT -1 AS IdProcesso, IdProd, 0 AS Fase, 'Sem processo' AS Operacao FROM Produtos WHERE (IdProd > 0) UNION SELECT -9999 AS IdProcesso, IdProd, 9999 AS Fase, 'Processo temporário' AS Operacao FROM Produtos WHERE (IdProd > 0) ORDER BY Fase)sql"},
    {"work orders",
     R"sql(SELECT IdOrdem, Num_OF, OFs_New.IdProd, Estado, IdOF, OFs_New.Prazo, Qtd_Pedida, OFs_New.IdPRJ FROM OFs_New INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ WHERE (idprod LIKE '%') ORDER BY idprod OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"materials of work orders",
     R"sql(SELECT OFs_New.IdOrdem, OFs_New.Estado, Reservas.IdRes, Reservas.IdMat, Produtos.Produto AS Material, Produtos.DESCR, Produtos.Und, Produtos.Estoque, Produtos.Gestão AS Gestao, OFs_New.Qtd_Pedida, Reservas.Uso, Reservas.Consumo, Reservas.Requisitou, Reservas.Reserva FROM Reservas INNER JOIN Projetos ON Reservas.IdPRJ = Projetos.IdPRJ INNER JOIN Produtos ON Reservas.IdMat = Produtos.IdProd INNER JOIN OFs_New ON OFs_New.IdPRJ = Projetos.IdPRJ AND Reservas.IdPai = OFs_New.IdProd WHERE (Produtos.Gestão <> 40) AND (Produtos.Gestão <> 0) ORDER BY Produtos.Gestão, Material OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"CFOP look-up",
     R"sql(SELECT CodNatF, RTRIM(CAST(CodNatF AS VarChar)) + ' < ' + CAST(CodNatF AS Nvarchar) + ' > ' + Finalidade AS TXT FROM NatFiscal WHERE (Ver_Compras = 1) AND (Saída = 0) AND (codnatf LIKE '%') ORDER BY codnatf OFFSET 0 ROWS FETCH NEXT 100 ROWS ONLY)sql"},
    {"NCM look-up",
     R"sql(SELECT IdIPI, NCM FROM IPI WHERE (ncm LIKE '7318%') ORDER BY NCM OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
    {"user list",
     R"sql(SELECT IdUser, Registro, Nome, pwrd, EmailU, Libera_precos, VendasFLAGS, EngenhariaFLAGS, PcpFLAGS, ComprasFLAGS, PessoaFJ.pCompras, FaturamentoFLAGS, RhFLAGS, FinanceiroFLAGS, QualidadeFLAGS, FiscalFLAGS, FoneU01, Ativo, Via_acesso, session, Registro + ' - ' + Nome AS RegName FROM Usuarios CROSS JOIN PessoaFJ WHERE (IdUser > 0) AND (PessoaFJ.Ativa = 1) ORDER BY iduser OFFSET 0 ROWS FETCH NEXT 500 ROWS ONLY)sql"},
    {"postal codes",
     R"sql(SELECT idcep, cep, log_nome FROM CEPs WHERE (cep LIKE '0131%') ORDER BY cep OFFSET 0 ROWS FETCH NEXT 100 ROWS ONLY)sql"},
    {"municipalities",
     R"sql(SELECT IdMun, MUN_IBGE, MUN_NOME, MUN_UF FROM Municipios WHERE (MUN_IBGE LIKE '35%') ORDER BY MUN_IBGE OFFSET 0 ROWS FETCH NEXT 32 ROWS ONLY)sql"},
    {"districts",
     R"sql(SELECT IdBairro, BAI_NO, UFE_SG FROM Bairros WHERE (UFE_SG LIKE 'SP') ORDER BY UFE_SG OFFSET 0 ROWS FETCH NEXT 100 ROWS ONLY)sql"},
    {"patients",
     R"sql(SELECT IdPct, NOME, RG, CNS, Prontuario FROM Pacientes WHERE (NOME LIKE 'A%') ORDER BY NOME OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY)sql"},
};

// Runs on its own fresh database, so each read must find its rows in the demo data as built,
// without the lines that the write statements of the other test add.
TEST_F(ServiceStatements, ReadsNameExistingColumnsAndFindRows) {
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        // Set to zero before each read, since run leaves the counter alone when it fails before
        // stepping a statement. A failed read then also fails the row check and cannot pass on the
        // count of the read before it.
        long long rows = 0;
        EXPECT_EQ(run(read.sql, {}, &rows), "") << read.sql;
        // Asks for at least one row, so a join that matches nothing is caught even though the
        // statement runs. The page count is an exception: an aggregate without GROUP BY returns
        // one row even for an empty table, so there only the run is tested. Its value rounds up,
        // 25 lines at 10 a page giving 3.
        EXPECT_GT(rows, 0);
    }
}

}  // namespace
}  // namespace tovrel::schema
