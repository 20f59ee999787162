// Controller of the resource ItensNF_UDs, mounted on "/api/itensnfuds": the shipping
// units of the packing and dispatch terminals.
#include "controllers/itensnf_uds.hpp"

#include <chrono>
#include <mutex>
#include <random>
#include <utility>

#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/itensnf_uds.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::controllers::shipping_units {

using namespace Model::ItensNF_UDs;

// --- lists and look-ups -----------------------------------------------------------------

const ListProfile units_list{
    .row = table_of<TItensNF_UDs>(),
    .default_offset = 0,
    .default_size = 10,
    .maximum = 300,
    .fallback = 300,
    .keys = {{"idud", "ItensNF_UDs.IdUD", Match::equal_int}, {"idudv", "ItensNF_UDs.IdUdv", Match::equal_int}},
    .combination = Combination::all_and,
    .no_key_condition = "ItensNF_UDs.IdUD > 0",
    .select = "ItensNF_UDs.IdUD, ItensNF_UDs.QtdeUD, ItensNF_UDs.IdUdV, Produtos.Produto, Peças.IdPess, Peças.IdPeca",
    .source =
        "Produtos INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto "
        "INNER JOIN ItensNF_UDs ON Peças.IdPeça = ItensNF_UDs.IdPeça",
    .order = "ItensNF_UDs.IdUD DESC"};

// Counts the unit table alone, its key matched through its text; "idudv" plays no part.
const ListProfile units_page_count{.row = table_of<TItensNF_UDs_NPages>(),
                                   .paging = Paging::page_count,
                                   .default_size = 10,
                                   .maximum = 100,
                                   .fallback = 100,
                                   .keys = {{"idud", "idud"}},
                                   .default_column = "idud",
                                   .source = "ItensNF_UDs"};

// One volume's content per product and box size; without a volume, the units in none.
const ListProfile volume_summary{.row = table_of<TSumario_UDs>(),
                                 .paging = Paging::top,
                                 .top = 200,
                                 .keys = {{"idudv", "UDS.IdUdV", Match::equal_int}},
                                 .combination = Combination::all_and,
                                 .no_key_condition = "UDS.IdUdV = 0",
                                 .select =
                                     "Produtos.IdProd, Produtos.Produto, COUNT(UDS.IdUD) AS nCaixas, UDS.QtdeUD AS Qtde_NaCaixa, "
                                     "SUM(UDS.QtdeUD) AS sQtde",
                                 .source =
                                     "ItensNF_UDs AS UDS INNER JOIN Peças ON UDS.IdPeça = Peças.IdPeça "
                                     "INNER JOIN Produtos ON Peças.IdConjunto = Produtos.IdProd",
                                 .group = "Produtos.Produto, Produtos.IdProd, UDS.QtdeUD",
                                 .order = "Produtos.Produto"};

// One volume's units against the invoice items they were packed for.
const ListProfile volume_audit{
    .row = table_of<TAuditor_UDs>(),
    .paging = Paging::none,
    .keys = {{"idudv", "UDS.IdUdV", Match::equal_int}},
    .combination = Combination::all_and,
    .no_key_condition = "UDS.IdUdV = 0",
    .select =
        "Notas.NotaNº AS Num_NF, Notas.NFe_Status, ITNF.Nfe_nItem, ITNF.Qtde, Produtos.Produto, "
        "SUM(UDS.QtdeUD) AS QConferiu, ITNF.Qtde - SUM(UDS.QtdeUD) AS Delta",
    .source =
        "[Itens Nota] AS ITNF INNER JOIN ItensNF_UDs AS UDS ON ITNF.IdItem = UDS.IdItem "
        "INNER JOIN Notas ON ITNF.IdNota = Notas.IdNota INNER JOIN Peças ON UDS.IdPeça = Peças.IdPeça "
        "INNER JOIN Produtos ON Peças.IdConjunto = Produtos.IdProd",
    .group = "ITNF.Qtde, Produtos.Produto, Notas.NotaNº, Notas.NFe_Status, ITNF.Nfe_nItem",
    .order = "Num_NF, ITNF.Nfe_nItem"};

// The units still in no volume, with the text of their QR code.
const ListProfile units_to_verify{.row = table_of<TConferir_UDs>(),
                                  .paging = Paging::top,
                                  .top = 100,
                                  .keys = {{"idud", "ItensNF_UDs.IdUD", Match::equal_int}},
                                  .combination = Combination::all_and,
                                  .no_key_condition = "ItensNF_UDs.IdUD > 0",
                                  .fixed_conditions = {"ItensNF_UDs.IdUdV = 0"},
                                  .select =
                                      "CASE WHEN Peças.FaseP > 0 THEN 'TERC001-000' ELSE 'EST001-000' END + "
                                      "CAST(ItensNF_UDs.IdUD AS nvarchar) AS QRcode, PessoaFJ.MARCA, Peças.FaseP",
                                  .source =
                                      "ItensNF_UDs INNER JOIN Peças ON ItensNF_UDs.IdPeça = Peças.IdPeça "
                                      "INNER JOIN PessoaFJ ON Peças.IdPess = PessoaFJ.IdPess",
                                  .order = "ItensNF_UDs.IdUD DESC, Peças.FaseP"};

// --- commands ----------------------------------------------------------------------------

const CommandStatement& volume_held() {
    static const CommandStatement held{
        "SELECT COUNT(*) FROM ItensNF_Volumes WITH (UPDLOCK, HOLDLOCK) WHERE (IdUdV = :IdUdV)", {{"IdUdV", "idudv"}}};
    return held;
}

// The unit joins the volume and its location is kept in Kanban. A unit already in that
// volume and on no location (what a join leaves) is not touched, so that a repeated scan
// keeps the location saved by the first. Volume 0 is no volume: the unit leaves its own.
const CommandDecl join_volume{
    .keys = {{"idud"}, {"idudv"}},
    .statements = {
        {"UPDATE ItensNF_UDs SET IdUdv = :IdUdv, Kanban = IdKLCud FROM ItensNF_UDs WHERE (IdUD = :IdUD) AND NOT "
         "(ISNULL(IdUdV, 0) = :IdUdv AND ISNULL(IdKLCud, 0) = 0)",
         {{"IdUdv", "idudv"}, {"IdUD", "idud"}}},
        {"UPDATE ItensNF_UDs SET IdKLCud = 0 FROM ItensNF_UDs WHERE (IdUD = :IdUD)", {{"IdUD", "idud"}}},
    }};

// A volume other than 0 must exist, and is held until the join commits.
const CommandSteps join_volume_steps{.prepare = [](CommandBody& body) { require_integers(body, {"idudv"}); },
                                     .before_statements =
                                         [](CommandContext& context) {
                                             const std::string volume = context.body().get_string("idudv");
                                             if (volume != "0" && context.read_integer(volume_held()).value_or(0) == 0)
                                                 throw web::EMVCException("O volume " + volume + " não existe");
                                         },
                                     .after_statements = {}};

const CommandDecl leave_volume{
    .keys = {{"idud"}, {"idudv"}},
    .statements = {
        {"UPDATE ItensNF_UDs SET IdUdv = 0 FROM ItensNF_UDs WHERE (IdUD = :IdUD) AND (IdUdV = :IdUdV)",
         {{"IdUD", "idud"}, {"IdUdV", "idudv"}}},
    }};

const std::vector<CommandStatement::Param> move_params{{"IdUd", "idud"}, {"IdKLC", "idklc"}, {"IdUser", "iduser"}};

// The move writes a stock-card line when the unit crosses into the quality-blocked area
// (the unit's quantity leaves the stock) or out of it (it comes back). The unit is held
// first, so that a second move reads the location the first one left.
const CommandDecl move_to_location{
    .keys = {{"idud"}, {"idklc"}, {"iduser"}},
    .holds = {{"SELECT IdUD FROM ItensNF_UDs WITH (UPDLOCK, HOLDLOCK) WHERE (IdUD = :IdUd)", {{"IdUd", "idud"}}}},
    .statements = {
        {"if exists (SELECT ItensNF_UDs.IdUD, KDL1.IdKLC AS novo_almox, KDL1.xAlmox, Kardex_Local.xAlmox AS old_almox "
         "FROM Kardex_Local INNER JOIN ItensNF_UDs ON Kardex_Local.IdKLC = ItensNF_UDs.IdKLCud CROSS JOIN Kardex_Local AS KDL1 "
         "WHERE (ItensNF_UDs.IdUD = :IdUd) AND (KDL1.xAlmox <> 0) AND (Kardex_Local.xAlmox = 0) AND (KDL1.IdKLC = :IdKLC)) "
         "INSERT INTO Kardex (IdProd, [NºLote], Flag_Mov, Fornecedor, Documento, Data, DATE_LCTO, Qtd, Saldo, Unidade, Preço, "
         "PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, 0 AS Lote, 0 AS Flag, "
         "'Bloqueio da qualidade por coletor UD Nº ' + Cast(ItensNF_UDs.IdUD AS NVarchar) AS Fornec, "
         "'Bloqueio da qualidade UD Nº ' + CAST(ItensNF_UDs.IdUD AS NvarChar) AS Doc, GetDate() AS Data, GetDate() AS Lcto, "
         "ItensNF_UDs.QtdeUD * -1 AS Qtde, Produtos.Estoque - ItensNF_UDs.QtdeUD AS Sdo, Produtos.Und, 0 As Preço, "
         "0 As PMPk, 0 AS Icmk, 0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex_Local "
         "CROSS JOIN ItensNF_UDs INNER JOIN Produtos INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto ON "
         "ItensNF_UDs.IdPeça = Peças.IdPeça CROSS JOIN Usuarios WHERE (ItensNF_UDs.IdUD = :IdUd) AND "
         "(Kardex_Local.IdKLC = :IdKLC) AND (Usuarios.IdUser = :IdUser)",
         move_params},
        {"if exists (SELECT ItensNF_UDs.IdUD, KDL1.IdKLC AS novo_almox, KDL1.xAlmox, Kardex_Local.xAlmox AS old_almox "
         "FROM Kardex_Local INNER JOIN ItensNF_UDs ON Kardex_Local.IdKLC = ItensNF_UDs.IdKLCud CROSS JOIN Kardex_Local AS KDL1 "
         "WHERE (ItensNF_UDs.IdUD = :IdUd) AND (KDL1.xAlmox = 0) AND (Kardex_Local.xAlmox <> 0) AND (KDL1.IdKLC = :IdKLC)) "
         "INSERT INTO Kardex (IdProd, [NºLote], Flag_Mov, Fornecedor, Documento, Data, DATE_LCTO, Qtd, Saldo, Unidade, Preço, "
         "PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, 0 AS Lote, 0 AS Flag, "
         "'Estorno da qualidade por coletor UD Nº ' + Cast(ItensNF_UDs.IdUD AS NVarchar) AS Fornec, "
         "'Estorno da qualidade UD Nº ' + CAST(ItensNF_UDs.IdUD AS NvarChar) AS Doc, GetDate() AS Data, GetDate() AS Lcto, "
         "ItensNF_UDs.QtdeUD AS Qtde, Produtos.Estoque + ItensNF_UDs.QtdeUD AS Sdo, Produtos.Und, 0 As Preço, "
         "0 As PMPk, 0 AS Icmk, 0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex_Local "
         "CROSS JOIN ItensNF_UDs INNER JOIN Produtos INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto ON "
         "ItensNF_UDs.IdPeça = Peças.IdPeça CROSS JOIN Usuarios WHERE (ItensNF_UDs.IdUD = :IdUd) AND "
         "(Kardex_Local.IdKLC = :IdKLC) AND (Usuarios.IdUser = :IdUser)",
         move_params},
        {"UPDATE ItensNF_UDs SET IdKLCud = :IdKLC FROM ItensNF_UDs CROSS JOIN Usuarios WHERE (IdUd = :IdUd) AND "
         "(Usuarios.IdUser = :IdUser)",
         move_params},
    }};

// The new unit and the recount of its volume run after the barcode's random part is drawn.
// The volume is held first, so that recounts of one volume follow each other.
const CommandDecl new_unit{.keys = {{"idudv"}, {"idprod"}, {"iduser"}, {"qtdeud"}}, .holds = {volume_held()}};

const CommandStatement volume_recount{
    "UPDATE ItensNF_Volumes SET QtdeUD = nUDs FROM (SELECT ItensNF_Volumes.IdUdV, ItensNF_Volumes.QtdeUD, "
    "COUNT(ItensNF_UDs.IdUD) AS nUDs FROM ItensNF_Volumes INNER JOIN ItensNF_UDs ON ItensNF_Volumes.IdUdV = "
    "ItensNF_UDs.IdUdV GROUP BY ItensNF_Volumes.IdUdV, ItensNF_Volumes.QtdeUD HAVING (ItensNF_Volumes.IdUdV = :IdUdV)) "
    "as b1 WHERE ItensNF_Volumes.IdUdV = b1.IdUdV",
    {{"IdUdV", "idudv"}}};

namespace {

// One generator for the process, reseeded from the high-resolution clock on every draw;
// draw_lock keeps concurrent draws from racing on it.
std::int32_t barcode_random_part() {
    static std::mt19937 generator;
    generator.seed(
        static_cast<std::mt19937::result_type>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<std::int32_t>(1, 999999)(generator);
}

std::mutex draw_lock;
BarcodeDraw current_draw;  // empty: barcode_random_part

std::int32_t draw_random_part() {
    const std::scoped_lock guard(draw_lock);
    return current_draw ? current_draw() : barcode_random_part();
}

// The barcode as the insert computes it: the whole days and the first fraction digits of
// the moment as a float, then the random part, the only value written as text.
std::string barcode_expression(std::int32_t random_part) {
    return "SUBSTRING(CAST(CAST(GETDATE() AS Float) AS NVARCHAR), 1, 5) + SUBSTRING(CAST(CAST(GETDATE() AS Float) - "
           "FLOOR(CAST(GETDATE() AS Float)) AS Nvarchar), 3, 5) + '" +
           std::to_string(random_part) + "'";
}

// How many draws a unit may take before the command gives up: a million codes per slot of
// 0.864 s make a second collision in a row already unlikely.
constexpr int barcode_draws = 32;

const CommandStatement product_and_user{
    "SELECT COUNT(*) FROM Produtos CROSS JOIN Usuarios WHERE (Produtos.IdProd = :IdProd) AND (Usuarios.IdUser = :IdUser)",
    {{"IdProd", "idprod"}, {"IdUser", "iduser"}}};

// Inserts the unit under a barcode no other unit has: the insert adds no row when its
// code exists (holding that key's range on SQL Server until the command ends), and a
// code that was taken is drawn again. A product or user that does not exist inserts
// nothing, as before; the recount runs either way.
void insert_new_unit(CommandContext& context) {
    const std::vector<CommandStatement::Param> params{
        {"IdUdV", "idudv"}, {"QtdeUD", "qtdeud"}, {"IdProd", "idprod"}, {"IdUser", "iduser"}};
    for (int draw = 0; draw < barcode_draws; ++draw) {
        const std::string insert = new_unit_statement(draw_random_part());
        if (context.read_integer({insert, params})) return;                   // the new unit's key
        if (context.read_integer(product_and_user).value_or(0) == 0) return;  // nothing to insert
    }
    throw web::EMVCException("Não foi possível gerar um código de barras único para a nova UD");
}

const CommandSteps new_unit_steps{.prepare = {}, .after_statements = [](CommandContext& context) {
                                      insert_new_unit(context);
                                      context.run(volume_recount);
                                  }};

}  // namespace

BarcodeDraw replace_barcode_draw(BarcodeDraw draw) {
    const std::scoped_lock guard(draw_lock);
    return std::exchange(current_draw, std::move(draw));
}

std::string new_unit_statement(std::int32_t random_part) {
    const std::string code = barcode_expression(random_part);
    return "INSERT INTO ItensNF_UDs (IdProd, IdUdV, IdPeça, QtdeUD, DataMvto, DataLcto, Cod128, OperadorUD ) "
           "SELECT Produtos.IdProd, :IdUdV AS IdUdV, 0 AS IdPeça, :QtdeUD AS Lote, GetDate() AS DataMvto,  "
           "GetDate() AS DataLcto, " +
           code +
           " AS Cod128, Registro + '/' + Nome AS RegNome FROM Produtos CROSS JOIN Usuarios "
           "WHERE (Produtos.IdProd = :IdProd) AND (Usuarios.IdUser = :IdUser) AND NOT EXISTS (SELECT UDS.IdUD FROM "
           "ItensNF_UDs AS UDS WITH (UPDLOCK, HOLDLOCK) WHERE (UDS.Cod128 = " +
           code + ") AND (UDS.Cod128 IS NOT NULL) AND (UDS.Cod128 <> ''));SELECT SCOPE_IDENTITY() AS IdUD";
}

}  // namespace tovrel::controllers::shipping_units

tovrel::controllers::ControllerDecl Controller::ItensNF_UDs::TItensNF_UDsController::Declare() {
    using namespace tovrel::controllers;
    using namespace tovrel::controllers::shipping_units;
    auto c = standard_controller(resource_entry("ItensNF_UDs"), table_of<TItensNF_UDs>());
    c.add(get_action("", "GetItensNF_UDs", list_action(units_list)))
        .add(get_action("/npages", "GetItensNF_UDsNPages", list_action(units_page_count)))
        .add(get_action("/sumario_uds", "GetSumarioUDs", list_action(volume_summary)))
        .add(get_action("/auditor_uds", "GetAuditorUDs", list_action(volume_audit)))
        .add(get_action("/conferir_uds", "GetConferirUDs", list_action(units_to_verify)))
        .add(post_action("/une_ud", "UneUD", command_action(join_volume, join_volume_steps)))
        .add(post_action("/livra_ud", "LivraUD", command_action(leave_volume)))
        .add(post_action("/upudvaga", "UPUDVaga", command_action(move_to_location)))
        .add(post_action("/nova_ud", "NovaUd", command_action(new_unit, new_unit_steps)));
    return c.arrange({"GetItensNF_UDs", "GetItensNF_UDsNPages", "GetSumarioUDs", "GetAuditorUDs", "GetConferirUDs",
                      "GetItensNF_UDsByID", "UpdateItensNF_UDsByID", "DeleteItensNF_UDs", "BulkCreateItensNF_UDs",
                      "CreateItensNF_UDs", "UneUD", "LivraUD", "UPUDVaga", "NovaUd"});
}
