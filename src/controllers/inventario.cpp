// Controller of the resource Inventario, mounted on "/api/inventario": inventory count
// lines, the inventories with their counting period, who counted how much, and the
// terminal commands that record a count line from a shipping unit or a sub-lot.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/inventario.hpp"

#include <utility>

namespace Controller::Inventario {

using namespace tovrel::controllers;
using namespace Model::Inventario;

namespace {

const ListProfile count_lines{
    .row = table_of<TInventario>(),
    .keys = {{"iddi", "INV.IdDI", Match::equal_int},
             {"idud", "INV.IdUD", Match::equal_int},
             {"idksl", "INV.IdKSL", Match::equal_int}},
    .combination = Combination::all_and,
    // Local is the name of the stock phase in Fase.
    .select =
        "INV.IdInv, INV.IdDI, Produtos.Produto, Produtos.DESCR, Produtos.Gestão AS Gestao, INV.Qtd, INV.Fase, "
        "INV.Pagina, INV.NºOperação AS Num_Opera, INV.CIMat, INV.CIProc, INV.IdUD, INV.IdKSL, CASE INV.Fase "
        "WHEN 0 THEN 'Processo (Fábrica1)' WHEN 1 THEN 'Processo (Fábrica2)' WHEN 2 THEN 'Pronto (Estoque)' "
        "WHEN 3 THEN 'Em Terceiros' WHEN 4 THEN 'De Terceiros' WHEN 5 THEN 'Qualidade' ELSE 'Desconhecido' END "
        "AS Local",
    .source = "Inventário AS INV INNER JOIN Produtos ON INV.IdProd = Produtos.IdProd",
    .order = "INV.IdInv"};

// Newest inventory first; one without count lines has no period and 0 lines.
const ListProfile inventories{
    .row = table_of<TDataInv>(),
    .maximum = 50,
    .fallback = 50,
    .keys = {{"iddi", "DataInv.IdDI", Match::equal_int}},
    .combination = Combination::all_and,
    .no_key_condition = "DataInv.IdDI > 0",
    .select =
        "DataInv.IdDI, DataInv.DataInv, DataInv.Consolida, DataInv.Num_livro, MIN(Inventário.DataI) AS Inicio, "
        "MAX(Inventário.DataI) AS Fim, COUNT(Inventário.IdInv) AS Registros",
    .source = "Inventário RIGHT OUTER JOIN DataInv ON Inventário.IdDI = DataInv.IdDI",
    .group = "DataInv.IdDI, DataInv.DataInv, DataInv.Consolida, DataInv.Num_livro",
    .order = "DataInv.IdDI DESC"};

// Has this label been counted in this inventory? All three conditions always stand, a key
// not given comparing with 0, so that a unit's label is looked for among unit lines only
// (IdKSL 0) and vice versa.
const SearchKey label_keys[] = {{"iddi", "INV.IdDI", Match::equal_int},
                                {"idud", "INV.IdUD", Match::equal_int},
                                {"idksl", "INV.IdKSL", Match::equal_int}};

Answer counted_label(const ActionRequest& request) {
    return list_answer(FailureAnswer::statement_text, table_of<TInventariouUD>(), request, [&](SqlStatement& sql) {
        std::vector<KeyCondition> conditions;
        for (const auto& key : label_keys)
            conditions.push_back(read_key(key, request.query.get(key.name).value_or("0")));
        sql << "SELECT IdInv, IdDI FROM dbo.Inventário AS INV";
        write_where(sql, {}, conditions);
    });
}

const ListProfile page_counter{.row = table_of<TInventario_NPages>(),
                               .paging = Paging::page_count,
                               .keys = {{"idinv", "idinv"}},
                               .default_column = "idinv",
                               .source = "Inventario"};

// Count lines per operator: those a terminal recorded (naming a unit or a sub-lot) and
// those entered by hand, each group by ascending count.
void authors_statement(const ActionRequest& request, SqlStatement& sql) {
    const KeyCondition inventory = read_key({"iddi", "IdDI", Match::equal_int}, request.query.get("iddi").value_or("0"));
    struct Mode {
        std::string_view name, condition;
    };
    constexpr Mode modes[] = {{"1- Coletor", "IdUD + IdKSL > 0"}, {"2- Manual", "IdUD + IdKSL = 0"}};
    bool first = true;
    for (const Mode& mode : modes) {
        if (!std::exchange(first, false)) sql << " UNION ";
        sql << "SELECT '" << mode.name << "' AS Modo, IdDI, RespI AS Autor, COUNT(IdInv) AS NFichas, MIN(DataI) AS "
            << "Inicio, MAX(DataI) AS Fim FROM Inventário";
        write_where(sql, {}, {inventory}, {mode.condition});
        sql << " GROUP BY IdDI, RespI";
    }
    sql << " ORDER BY Modo, NFichas";
}

// A label is counted once per inventory. The terminal asks "/inventariou_etq" first, but
// two terminals can both hear "not yet" before either writes: the insert itself adds no
// line when the inventory holds one for the label already, as that look-up finds it
// (IdUD, IdKSL 0, or the other way round). On SQL Server the test holds its key range
// (UPDLOCK, HOLDLOCK) until the command ends, so a second insert waits and finds the line.

// The count line of a shipping unit: its product, quantity, lot and work order, and the
// operation number of its price row (the product's when the price row has none).
const CommandDecl unit_count{
    .keys = {{"iddi"}, {"idud"}, {"local"}, {"iduser"}},
    .statements = {
        {"INSERT INTO Inventário ( IdProd, IdDI, IdUD, Qtd, Fase, Lote, IdLote, Pagina, CIMat, CIProc, InvPreço, "
         "[NºOperação], RespI, DataI ) SELECT ItensNF_UDs.IdProd, :IdDI AS IdDI, ItensNF_UDs.IdUD, ItensNF_UDs.QtdeUD, "
         ":Local AS Local, ItensNF_UDs.LoteOF, ItensNF_UDs.IdOF, ItensNF_UDs.IdUD AS Pagina, 0 AS CIMat, 0 AS CIProc, 0 "
         "AS V_Arb, CASE WHEN Peças.FaseP > 0 THEN Peças.FaseP ELSE Produtos.HFase END AS NOp, CAST(Usuarios.Registro AS "
         "nvarchar) + '/' + Usuarios.Nome AS Usuario, GETDATE() AS Agora FROM ItensNF_UDs INNER JOIN Produtos ON "
         "ItensNF_UDs.IdProd = Produtos.IdProd INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto AND "
         "ItensNF_UDs.IdPeça = Peças.IdPeça CROSS JOIN Usuarios WHERE (ItensNF_UDs.IdUD = :IdUD) AND "
         "(Usuarios.IdUser = :IdUser) AND NOT EXISTS (SELECT INV.IdInv FROM Inventário AS INV WITH (UPDLOCK, HOLDLOCK) "
         "WHERE (INV.IdDI = :IdDI) AND (INV.IdUD = :IdUD) AND (INV.IdKSL = 0))",
         {{"IdDI", "iddi"}, {"Local", "local"}, {"IdUD", "idud"}, {"IdUser", "iduser"}}}}};

// The count line of a sub-lot: the product and lot of its receipt line and the quantity
// it was created with (not its balance).
const CommandDecl sub_lot_count{
    .keys = {{"iddi"}, {"idksl"}, {"local"}, {"iduser"}},
    .statements = {
        {"INSERT INTO Inventário ( IdProd, IdDI, IdKSL, Qtd, Fase, Lote, IdLote, Pagina, CIMat, CIProc, InvPreço, "
         "[NºOperação], RespI, DataI ) SELECT Kardex.IdProd, :IdDI AS IdDI, Kardex_SubLote.IdKSL, Kardex_SubLote.Qtd_CSM, "
         ":Local AS Fase, Kardex.NºLote, 0 AS IdLote, Kardex_SubLote.IdKSL, 0 AS CIMat, 0 AS CIProc, 0 AS V_Arb, 0 AS NOp, "
         "CAST(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome AS Usuario, GETDATE() AS Agora FROM Kardex_SubLote "
         "INNER JOIN Kardex ON Kardex_SubLote.IdRec = Kardex.IdRec CROSS JOIN Usuarios WHERE (Kardex_SubLote.IdKSL = "
         ":IdKSL) AND (Usuarios.IdUser = :IdUser) AND NOT EXISTS (SELECT INV.IdInv FROM Inventário AS INV WITH (UPDLOCK, "
         "HOLDLOCK) WHERE (INV.IdDI = :IdDI) AND (INV.IdUD = 0) AND (INV.IdKSL = :IdKSL))",
         {{"IdDI", "iddi"}, {"Local", "local"}, {"IdKSL", "idksl"}, {"IdUser", "iduser"}}}}};

}  // namespace

ControllerDecl TInventarioController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("Inventario"), table_of<TInventario>());
    c.add(get_action("", "GetInventario", list_action(count_lines)))
        .add(get_action("/datas", "GetDatas", list_action(inventories)))
        .add(get_action("/inventariou_etq", "GetInventariouETQ", counted_label))
        .add(get_action("/autores", "GetAutores",
                        [](const ActionRequest& r) {
                            return list_answer(FailureAnswer::statement_text, table_of<TAutores>(), r,
                                               [&](SqlStatement& sql) { authors_statement(r, sql); });
                        }))
        .add(get_action("/npages", "GetInventarioNPages", list_action(page_counter)))
        .add(post_action("/nova_ud", "NovaUD", command_action(unit_count)))
        .add(post_action("/novo_lote", "NovoLOTE", command_action(sub_lot_count)));
    return c;
}

}  // namespace Controller::Inventario
