// Controller of the resource Lotes, mounted on "/api/lotes": stock sub-lots, their
// balancing, and the terminal commands that move a sub-lot or issue from it.
#include "controllers/controller_classes.hpp"
#include "controllers/data_module.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lotes.hpp"

namespace Controller::Lotes {

using namespace tovrel::controllers;
using Model::Lotes::TLotes;

namespace {

// Recomputes the balance of one sub-lot from the stock-card lines that name it in NO_CC;
// each marker takes the sub-lot key. The last statement runs over the whole table: every
// sub-lot used up to a residue of 0.02 leaves its location.
const std::vector<CommandStatement> balancing{
    {"UPDATE Kardex_SubLote SET Qtd_Saldo = Qtd_CSM FROM Kardex_SubLote WHERE (Kardex_SubLote.IdKSL = :IdKSL)",
     {{"IdKSL", "idksl"}}},
    {"UPDATE Kardex_SubLote SET Qtd_Saldo = Saldo FROM (SELECT Kardex_SubLote.IdKSL, CASE WHEN Kardex_SubLote.Qtd_CSM + "
     "SUM(Kardex.Qtd) < 0 THEN 0 ELSE Kardex_SubLote.Qtd_CSM + SUM(Kardex.Qtd) END AS Saldo FROM Kardex INNER JOIN "
     "Kardex_SubLote ON Kardex.NO_CC = Kardex_SubLote.IdKSL GROUP BY Kardex_SubLote.IdKSL, Kardex_SubLote.Qtd_CSM HAVING "
     "(Kardex_SubLote.IdKSL = :IdKSL)) AS b1 WHERE (Kardex_SubLote.IdKSL = b1.IdKSL)",
     {{"IdKSL", "idksl"}}},
    {"UPDATE Kardex_SubLote SET IdKLC = -1, Qtd_Saldo = 0 FROM Kardex_SubLote WHERE (Qtd_Saldo <= 0.02) AND "
     "(Qtd_Saldo <> 0) AND (Qtd_CSM <> Qtd_Saldo) AND (IdKSL = :IdKSL)",
     {{"IdKSL", "idksl"}}},
    {"UPDATE Kardex_SubLote SET IdKLC = -1 FROM Kardex_SubLote WHERE (Qtd_Saldo <= 0.02) AND (Qtd_CSM <> Qtd_Saldo)", {}},
};

// The stock-card line that takes a sub-lot's balance out of stock (into the quality-blocked
// area) or puts it back; written only when the move crosses that boundary.
#define TOVREL_QUALITY_LINE(old_area, new_area, word, quantity, stock_after)                                                \
    "if exists (SELECT Kardex_Local.xAlmox AS old_Almox, KDXL1.xAlmox AS novo_Almox FROM Kardex_SubLote INNER JOIN "        \
    "Kardex_Local ON Kardex_SubLote.IdKLC = Kardex_Local.IdKLC CROSS JOIN Kardex_Local AS KDXL1 WHERE "                     \
    "(Kardex_SubLote.IdKSL = :IdKSL) AND (KDXL1.IdKLC = :IdKLC) AND (Kardex_Local.xAlmox " old_area                         \
    ") AND "                                                                                                                \
    "(KDXL1.xAlmox " new_area                                                                                               \
    ")) INSERT INTO Kardex (IdProd, [NºLote], Flag_Mov, Fornecedor, Documento, Data, "                                     \
    "DATE_LCTO, Qtd, Saldo, Unidade, Preço, PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, "     \
    "Kardex.[NºLote] AS Lote, 0 AS Flag, '" word                                                                            \
    " da qualidade por coletor Lote Nº ' + Cast(Kardex.[NºLote] AS "                                                      \
    "NVarchar) AS Fornec, '" word                                                                                           \
    " da qualidade Sub Lote Nº ' + CAST(KDXSL.IdKSL AS NvarChar) + ' NFe Nº ' + CASE "                                    \
    "WHEN NFs.NF > 0 THEN CAST(NFs.NF AS NvarChar) ELSE 'xxxx' END AS Doc, GetDate() AS Data, GetDate() AS Lcto, " quantity \
    " AS Qtde, " stock_after                                                                                                \
    " AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, 0 AS Icmk, 0 As PMedio, 0 As "                                          \
    "Projeto, Registro + '/' + Nome AS RegNome FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = "           \
    "KDXSL.IdRec INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF "    \
    "CROSS JOIN Usuarios WHERE (KDXSL.IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser)"

const std::vector<CommandStatement::Param> move_params{{"IdKSL", "idksl"}, {"IdKLC", "idklc"}, {"IdUser", "iduser"}};

// The sub-lot a move or an issue acts on, held first: a second move reads the location
// the first one left (and books no second block line), and issues balance in turn.
const CommandStatement sub_lot_held{"SELECT IdKSL FROM Kardex_SubLote WITH (UPDLOCK, HOLDLOCK) WHERE (IdKSL = :IdKSL)",
                                    {{"IdKSL", "idksl"}}};

const CommandDecl move_to_location{
    .keys = {{"idksl"}, {"idklc"}, {"iduser"}},
    .holds = {sub_lot_held},
    .statements = {
        {TOVREL_QUALITY_LINE("= 0", "<> 0", "Bloqueio", "KDXSL.Qtd_Saldo * -1", "Produtos.Estoque - KDXSL.Qtd_Saldo"),
         move_params},
        {TOVREL_QUALITY_LINE("<> 0", "= 0", "Estorno", "KDXSL.Qtd_Saldo", "Produtos.Estoque + KDXSL.Qtd_Saldo"), move_params},
        {"UPDATE Kardex_SubLote SET IdKLC = :IdKLC, Usuario_LC = Usuarios.Registro + '/' + Usuarios.Nome, DataIMP_CSM = "
         "GetDate(), Qtd_Saldo = Qtd_CSM FROM Kardex_SubLote CROSS JOIN Usuarios WHERE (IdKSL = :IdKSL) AND "
         "(Usuarios.IdUser = :IdUser)",
         move_params},
    }};
#undef TOVREL_QUALITY_LINE

// The issue line, bound with the converted quantity "QtdCsm", then the reservation's
// issued and open quantities.
const CommandStatement issue_line{
    "INSERT INTO Kardex (IdProd, IdResk, NO_CC, [NºLote], Flag_Mov, Fornecedor, Documento, Data, DATE_LCTO, Qtd, Saldo, "
    "Unidade, Preço, PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, :IdRes AS IdResK, KDXSL.IdKSL, "
    "Kardex.[NºLote] AS Lote, 0 AS Flag, 'Baixa por coletor Lote Nº ' + Cast(Kardex.[NºLote] AS NVarchar) AS Fornec, "
    "'Sub Lote Nº ' + CAST(KDXSL.IdKSL AS NvarChar) + ' NFe Nº ' + CASE WHEN NFs.NF > 0 THEN CAST(NFs.NF AS NvarChar) ELSE "
    "'xxxx' END  + ' - Projeto ' + CAST(Reservas.Projeto AS NVARCHAR) AS Doc, GetDate() AS Data, GetDate() AS Lcto, "
    ":QtdCsm * -1 AS Qtde, Produtos.Estoque - :QtdCsm AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, 0 AS Icmk, 0 As PMedio, "
    "0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = "
    "KDXSL.IdRec INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd INNER JOIN Reservas ON Produtos.IdProd = "
    "Reservas.IdMat LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF CROSS JOIN Usuarios WHERE (KDXSL.IdKSL = :IdKSL) AND "
    "(Usuarios.IdUser = :IdUser) AND  (Reservas.IdRes = :IdRes)",
    {{"IdKSL", "idksl"}, {"IdUser", "iduser"}, {"IdRes", "idres"}}};

const std::vector<CommandStatement> reservation_update{
    {"UPDATE Reservas SET Requisitou = ABS(T1.Requisitou) FROM (SELECT Reservas.IdRes, Reservas.IdMat, Reservas.IdPai, "
     "Requisitou = CASE WHEN SUM(Kardex.Qtd) <> 0 THEN SUM(Kardex.Qtd) ELSE 0 END FROM Reservas INNER JOIN Kardex ON "
     "Reservas.IdRes = Kardex.IdResK AND Reservas.IdMat = Kardex.IdProd INNER JOIN Projetos ON Reservas.IdPRJ = "
     "Projetos.IdPRJ INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd WHERE (Reservas.IdRes = :IdRes) GROUP BY "
     "Reservas.IdRes, Reservas.IdMat, Reservas.IdPai) AS T1 WHERE T1.IdMat = Reservas.IdMat AND T1.IdRes = Reservas.IdRes",
     {{"IdRes", "idres"}}},
    {"UPDATE Reservas SET Reserva = CASE WHEN Consumo > Requisitou THEN Consumo - Requisitou ELSE 0 END FROM Reservas "
     "INNER JOIN OFs_New ON Reservas.IdPai = OFs_New.IdProd AND Reservas.IdPRJ = OFs_New.IdPRJ INNER JOIN Projetos ON "
     "OFs_New.IdPRJ = Projetos.IdPRJ WHERE (Reservas.IdRes = :IdRes)",
     {{"IdRes", "idres"}}},
};

// The issue's keys; its statements run as a step, the first with the quantity converted
// under the server's decimal separator.
const CommandDecl issue_keys{.keys = {{"idksl"}, {"iduser"}, {"idres"}, {"qtdcsm"}}, .holds = {sub_lot_held}};

// The sub-lot joined with its receipt's stock-card line, product and fiscal note.
constexpr std::string_view sub_lot_columns =
    "NFs.NF, NFs.Emissão AS Emissao, KSL.IdKSL, Kardex.IdNFK, KSL.IdKLC, KSL.Qtd_CSM, KSL.Qtd_Saldo, Produtos.Produto, "
    "Produtos.Gestão AS Gestao";

const ListProfile sub_lots{
    .row = table_of<TLotes>(),
    .keys = {{"idksl", "Kardex_SubLote.IdKSL", Match::equal_int}},
    .combination = Combination::all_and,
    .no_key_condition = "Kardex_SubLote.IdKSL > 0",
    // Every member of TLotes is selected, so that matching rows load.
    .select =
        "NFs.NF, NFs.Emissão AS Emissao, Kardex_SubLote.IdKSL, Kardex.IdNFK, Kardex_SubLote.IdKLC, "
        "Kardex_SubLote.Qtd_CSM, Kardex_SubLote.Qtd_Saldo, Kardex_SubLote.IdRec, Produtos.Produto, "
        "Produtos.Gestão AS Gestao",
    .source =
        "Kardex_SubLote INNER JOIN Kardex ON Kardex_SubLote.IdKardex = Kardex.IdKardex INNER JOIN Produtos ON "
        "Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF",
    .order = "Kardex_SubLote.IdKSL"};

// The management kinds whose products the sub-lot detail and balances show.
constexpr std::string_view lot_managed = "Produtos.Gestão IN (1, 2, 3, 70, 99)";

const SearchKey sub_lot_key{"idksl", "KSL.IdKSL", Match::equal_int};
constexpr std::string_view sub_lot_source =
    "Kardex_SubLote AS KSL INNER JOIN Kardex ON KSL.IdRec = Kardex.IdRec INNER JOIN Produtos ON Kardex.IdProd "
    "= Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF";

// Sub-lots of a product that still hold stock, by location and document: one row per
// group counting its sub-lots, or with "detail" 0 one row per sub-lot carrying its key.
// Without "idprod" the statement asks for product 0.
const SearchKey balance_product_key{"idprod", "Kardex.IdProd", Match::equal_int};
constexpr std::string_view columns_after_count =
    " AS nSubLotes, SUM(KDXSL.Qtd_Saldo) AS sSaldo, Produtos.Produto, Produtos.DESCR, Kardex.Documento, Kardex.Data, "
    "Kardex.IdNFK, NFs.NF, NFs.Emissão AS Emissao";
constexpr std::string_view balance_source =
    "Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = KDXSL.IdRec INNER JOIN Produtos ON "
    "Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF LEFT OUTER JOIN "
    "Kardex_Local ON KDXSL.IdKLC = Kardex_Local.IdKLC";
constexpr std::string_view balance_grouping =
    "Kardex_Local.LocalCode, KDXSL.IdKLC, Produtos.Produto, Produtos.DESCR, Kardex.Documento, Kardex.Data, "
    "Kardex.IdNFK, NFs.NF, NFs.Emissão";

const ListProfile page_counter{.row = table_of<Model::Lotes::TLotes_NPages>(),
                               .paging = Paging::page_count,
                               .keys = {{"idksl", "idksl"}},
                               .default_column = "idksl",
                               .source = "Lotes"};

// Balances one sub-lot on `db`: false, with nothing done, when the key text is empty.
bool Saldar_Lote(CommandConnection& db, std::string_view IdKSL) {
    if (IdKSL.empty()) return false;
    for (const auto& statement : balancing) {
        NamedValues params;
        for (const auto& marker : statement.params) params.emplace_back(std::string(marker.name), std::string(IdKSL));
        db.execute(statement.sql, params);
    }
    return true;
}

// The sub-lot detail balances the sub-lot asked for, committed, before it reads it.
Answer sub_lot_detail_answer(const ActionRequest& request) {
    return list_answer(FailureAnswer::statement_text, table_of<TLotes>(), request, [&](SqlStatement& sql) {
        // Every value is read first: a bad one fails before anything runs.
        const auto offset = row_offset(request.query, 0);
        const auto size = page_size(request.query, 10, 100, 100);
        std::vector<KeyCondition> conditions;
        std::vector<std::string_view> after;
        if (const auto key = request.query.get(sub_lot_key.name)) {
            conditions.push_back(read_key(sub_lot_key, *key));
            const auto id = std::get<std::int64_t>(conditions.front().value);
            in_transaction(main_data_module(), [&](CommandConnection& db) { Saldar_Lote(db, std::to_string(id)); });
        } else {
            after.push_back("KSL.IdKSL > 0");
        }
        after.push_back(lot_managed);
        sql << "SELECT " << sub_lot_columns << " FROM " << sub_lot_source;
        write_where(sql, {}, conditions, after);
        sql << " ORDER BY KSL.IdKSL";
        write_paging_tail(sql, offset, size);
    });
}

Answer balances_answer(const ActionRequest& request) {
    const bool per_sub_lot = request.query.get("detail") == "0";
    return list_answer(
        FailureAnswer::statement_text, table_of<Model::Lotes::TLotesLivres>(), request, [&](SqlStatement& sql) {
            std::vector<KeyCondition> conditions;
            std::vector<std::string_view> after;
            if (const auto product = request.query.get(balance_product_key.name))
                conditions.push_back(read_key(balance_product_key, *product));
            else after.push_back("Kardex.IdProd = 0");
            after.insert(after.end(), {"KDXSL.Qtd_Saldo > 0.02", lot_managed, "KDXSL.eTipo = 0"});
            sql << "SELECT TOP (200) Kardex_Local.LocalCode, " << (per_sub_lot ? "KDXSL.IdKSL" : "COUNT(KDXSL.IdKSL)")
                << columns_after_count << " FROM " << balance_source;
            write_where(sql, {}, conditions, after);
            sql << " GROUP BY " << balance_grouping << (per_sub_lot ? ", KDXSL.IdKSL" : "")
                << " ORDER BY Kardex.Data, Kardex.Documento, KDXSL.IdKLC";
        });
}

// Commands balance the sub-lot they moved or issued from, inside their own transaction.
void balance_after(CommandContext& c) { Saldar_Lote(c.db(), c.body().get_string("idksl")); }

Answer issue_answer(const ActionRequest& request) {
    double quantity = 0;
    run_command(
        request.body, issue_keys, main_data_module(),
        {.prepare =
             [&](CommandBody& body) { quantity = to_float(body.get_string("qtdcsm"), server_decimal_separator()); },
         .after_statements =
             [&](CommandContext& c) {
                 c.run(issue_line, {{"QtdCsm", quantity}});
                 for (const auto& statement : reservation_update) c.run(statement);
                 balance_after(c);
             }});
    return {};
}

}  // namespace

ControllerDecl TLotesController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("Lotes"), table_of<TLotes>());
    c.add(get_action("", "GetLotes", list_action(sub_lots)))
        .add(get_action("/sublote", "GetSubLote", sub_lot_detail_answer))
        .add(get_action("/sublotes_comsaldo", "GetSubLotesComSaldo", balances_answer))
        .add(get_action("/npages", "GetLotesNPages", list_action(page_counter)))
        .add(post_action("/uplotevaga", "UPLoteVaga", command_action(move_to_location, {.after_statements = balance_after})))
        .add(post_action("/novo_sublote", "NovoSubLote", issue_answer));
    return c;
}

}  // namespace Controller::Lotes
