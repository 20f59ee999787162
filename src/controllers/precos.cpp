// Controller of the resource Precos, mounted on "/api/precos": the price table Peças, its
// paged list, page counter and look-ups, and the commands that merge prices, create a
// price from a product and mark the default price.
#include <optional>

#include "controllers/controller_classes.hpp"
#include "controllers/data_module.hpp"
#include "controllers/standard_actions.hpp"
#include "model/precos.hpp"
#include "platform/web/exceptions.hpp"

namespace {
using namespace tovrel::controllers;
using namespace Model::Precos;

// Every paged action of the controller pages alike.
constexpr std::int64_t default_offset = 0;
constexpr std::int32_t default_size = 10, maximum_size = 100, fallback_size = 100;

// A price is active while CANC holds nothing.
constexpr std::string_view active_price = "Peças.CANC IS NULL OR Peças.CANC = ''";
constexpr std::string_view cancelled_price = "Peças.CANC IS NOT NULL AND Peças.CANC <> ''";
constexpr std::string_view active_pc1 = "PC1.CANC IS NULL OR PC1.CANC = ''";

// The prices with their partner, product and the product's fiscal class: the rows of
// "/look" and of the page counter.
constexpr std::string_view priced_products =
    "PessoaFJ INNER JOIN Peças ON PessoaFJ.IdPess = Peças.IdPess "
    "INNER JOIN Produtos ON Peças.IdConjunto = Produtos.IdProd "
    "LEFT OUTER JOIN IPI ON Produtos.IdIPIp = IPI.IdIPI";

// --- the price list, its counter and "/look" -------------------------------------------

// Of partner and product, the later given decides which column the list compares.
const SearchKey partner_or_product[] = {{"idPess", "Peças.IdPess", Match::equal_int},
                                        {"idconjunto", "Peças.IdConjunto", Match::equal_int}};
const SearchKey release_key{"tliberou", "Peças.TLiberou", Match::equal_int};

// The compared column and the release. Without a release only the price of key 0 in
// release 0 is compared (`key_column` is how the statement names that key); a release
// without a partner or product leaves nothing to compare.
std::vector<KeyCondition> selected_prices(const QueryParameters& query, std::string_view key_column) {
    std::optional<KeyCondition> compared;
    for (const auto& key : partner_or_product)
        if (auto value = query.get(key.name)) compared = read_key(key, *value);
    const auto release = query.get(release_key.name);
    if (!release) return {{key_column, "=", std::int64_t{0}}, {release_key.column, "=", std::int64_t{0}}};
    KeyCondition release_condition = read_key(release_key, *release);
    if (!compared) throw ListFailure("a release needs a partner or a product");
    return {std::move(*compared), std::move(release_condition)};
}

// "cancelou": absent or "a" lists active prices, "c" cancelled ones.
std::string_view cancellation(const QueryParameters& query) {
    const auto value = query.get("cancelou");
    if (!value || *value == "a") return active_price;
    if (*value == "c") return cancelled_price;
    throw ListFailure("'" + std::string(*value) + "' is not a cancellation choice");
}

// Every column of TPrecos; IdPess and MKPp qualified as the list has always named them.
const std::string& price_columns() {
    static const std::string columns = column_list(TPrecos::Class(), "Peças", {"IdPess", "MKPp"});
    return columns;
}

Answer price_list(const ActionRequest& request) {
    return list_answer(FailureAnswer::statement_text, table_of<TPrecos>(), request, [&](SqlStatement& sql) {
        const auto offset = row_offset(request.query, default_offset);
        const auto size = page_size(request.query, default_size, maximum_size, fallback_size);
        const auto conditions = selected_prices(request.query, "Peças.IdPeca");
        const auto cancelled_or_not = cancellation(request.query);
        sql << "SELECT " << price_columns() << " FROM Peças";
        write_where(sql, {}, conditions, {cancelled_or_not});
        sql << " ORDER BY Peças.FaseP, Peças.IdPess, Peças.IdPeca DESC";
        write_paging_tail(sql, offset, size);
    });
}

// Counts the rows of "/look", not those of the list: active prices whose partner and
// product exist, whatever "cancelou" says.
Answer price_pages(const ActionRequest& request) {
    return list_answer(FailureAnswer::statement_text, table_of<TPrecos_NPages>(), request, [&](SqlStatement& sql) {
        const auto size = page_size(request.query, default_size, maximum_size, fallback_size);
        const auto conditions = selected_prices(request.query, "IdPeca");
        write_page_count_head(sql, size);
        sql << "FROM " << priced_products;
        write_where(sql, {}, conditions, {active_price});
    });
}

Answer price_look_up(const ActionRequest& request) {
    return list_answer(FailureAnswer::statement_text, table_of<TPrecos_Look>(), request, [&](SqlStatement& sql) {
        const auto offset = row_offset(request.query, default_offset);
        const auto size = page_size(request.query, default_size, maximum_size, fallback_size);
        const auto conditions = selected_prices(request.query, "IdPeca");
        sql << "SELECT Peças.IdPeca, IPI.NCM, IPI.IPI, IPI.PSI_IPI, IPI.PSNI_IPI, Produtos.Und, "
               "PessoaFJ.MARCA AS Fantasia, PessoaFJ.Razao FROM "
            << priced_products;
        write_where(sql, {}, conditions, {active_price});
        sql << " ORDER BY Peças.Final";
        write_paging_tail(sql, offset, size);
    });
}

// --- look-ups over the prices of the same product --------------------------------------

// A key of a look-up whose keys narrow one after another: given, it adds its column
// equal to its integer; absent, it replaces every condition so far by its column
// compared with 0.
struct ChainedKey {
    SearchKey key;
    std::string_view absent_op = "=";
};

std::vector<KeyCondition> chained_conditions(const std::vector<ChainedKey>& keys, const QueryParameters& query) {
    std::vector<KeyCondition> conditions;
    for (const auto& [key, absent_op] : keys) {
        if (auto value = query.get(key.name)) conditions.push_back(read_key(key, *value));
        else conditions.assign(1, KeyCondition{key.column, absent_op, std::int64_t{0}});
    }
    return conditions;
}

// PC1 ranges over every price of the product of the price in hand, that price included.
constexpr std::string_view partners_of_the_product =
    "Peças INNER JOIN Peças AS PC1 ON Peças.IdConjunto = PC1.IdConjunto "
    "INNER JOIN PessoaFJ ON PC1.IdPess = PessoaFJ.IdPess";
constexpr std::string_view prices_of_the_unit_product =
    "ItensNF_UDs INNER JOIN Peças ON ItensNF_UDs.IdPeça = Peças.IdPeça "
    "INNER JOIN Peças AS PC1 ON Peças.IdConjunto = PC1.IdConjunto";

struct ProductLookUp {
    std::string_view path, action;
    RowClass row;
    bool paged;
    std::string_view select, source;
    std::vector<ChainedKey> keys;
    std::vector<std::string_view> further_conditions;  // after the keys' conditions
    std::string_view order;
};

const std::vector<ProductLookUp> product_look_ups{
    // Without a price every price counts: the partners of every active price of release 0.
    {"/cliente_ativo_ud",
     "GetClienteAtivoUd",
     table_of<TClientes_UD>(),
     true,
     "DISTINCT PessoaFJ.IdPess, PessoaFJ.MARCA, PessoaFJ.CNPJ, PC1.TLiberou",
     partners_of_the_product,
     {{{"idpeca", "Peças.IdPeca", Match::equal_int}, ">"}},
     {active_pc1, "PC1.TLiberou = 0"},
     "PessoaFJ.IdPess"},
    {"/pessoas_destino_ud",
     "GetPessoasDestinoUd",
     table_of<TPessoas_UD>(),
     true,
     "PessoaFJ.IdPess, PessoaFJ.MARCA, PessoaFJ.CNPJ, PC1.TLiberou",
     partners_of_the_product,
     {{{"idpeca", "Peças.IdPeça", Match::equal_int}}, {{"tliberou", "PC1.TLiberou", Match::equal_int}}},
     {active_pc1},
     "PessoaFJ.IdPess"},
    {"/liberacao_ativa_via_ud",
     "GetLiberacaoAtivaUd",
     table_of<TLibera_UD>(),
     false,
     "ItensNF_UDs.IdUD, PC1.IdPeça AS IdPeca",
     prices_of_the_unit_product,
     {{{"idud", "ItensNF_UDs.IdUD", Match::equal_int}},
      {{"idpess", "PC1.IdPess", Match::equal_int}},
      {{"tliberou", "PC1.TLiberou", Match::equal_int}}},
     {active_pc1},
     "ItensNF_UDs.IdPeça"},
    {"/venda_ud",
     "GetVendaUd",
     table_of<TVenda_UD>(),
     false,
     "ItensNF_UDs.IdUD, ItensNF_UDs.IdPeça AS IdPeca",
     prices_of_the_unit_product,
     {{{"idud", "ItensNF_UDs.IdUD", Match::equal_int}}, {{"idpess", "PC1.IdPess", Match::equal_int}}},
     {active_pc1, "PC1.TLiberou = 0"},
     "ItensNF_UDs.IdPeça"},
};

Answer product_look_up(const ProductLookUp& look_up, const ActionRequest& request) {
    return list_answer(FailureAnswer::statement_text, look_up.row, request, [&](SqlStatement& sql) {
        std::int64_t offset = 0;
        std::int32_t size = 0;
        if (look_up.paged) {
            offset = row_offset(request.query, default_offset);
            size = page_size(request.query, default_size, maximum_size, fallback_size);
        }
        const auto conditions = chained_conditions(look_up.keys, request.query);
        sql << "SELECT " << look_up.select << " FROM " << look_up.source;
        write_where(sql, {}, conditions, look_up.further_conditions);
        sql << " ORDER BY " << look_up.order;
        if (look_up.paged) write_paging_tail(sql, offset, size);
    });
}

// --- commands ----------------------------------------------------------------------------

// A new price of a product for a partner and release, weighed and described from the
// product and signed by the user; nothing when the product or the user does not exist.
const CommandDecl new_price{
    .keys = {{"idconjunto"}, {"tlibera"}, {"iduser"}, {"idpess", "606"}},
    .statements = {{"INSERT INTO Peças (IdConjunto, IdPess, TLiberou, PesoLQ, DescrNF, OperaPC, DataNasc) "
                    "SELECT Produtos.IdProd, :IdPess As tlibera, :TLiberou As TLibera, CASE WHEN "
                    "[Peso Líquido]>0 THEN [Peso Líquido] ELSE 0.001 END As PesoL, Descr, "
                    "Cast(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome As Usuario, GetDate() "
                    "FROM Produtos CROSS JOIN Usuarios WHERE (IdProd = :IdConjunto) AND "
                    "(Usuarios.IdUser = :IdUser)",
                    {{"IdConjunto", "idconjunto"}, {"TLiberou", "tlibera"}, {"IdUser", "iduser"}, {"IdPess", "idpess"}}}}};

// No price of the product and release stays the default but the one named.
const CommandDecl default_price{
    .keys = {{"idconjunto"}, {"tlibera"}, {"idpeca"}},
    .statements = {{"UPDATE Peças SET PadraoD = 0 FROM Peças  WHERE (IdConjunto = :IdConjunto) AND "
                    "(TLiberou = :TLiberou)",
                    {{"IdConjunto", "idconjunto"}, {"TLiberou", "tlibera"}}},
                   {"UPDATE Peças SET PadraoD = 1 FROM Peças  WHERE (IdPeca = :IdPeca)", {{"IdPeca", "idpeca"}}}}};

// The tables that point at a price, each by its price column; a merge moves them all.
struct PriceReference {
    std::string_view table, column;
};
constexpr PriceReference price_references[] = {
    {"PedVenda", "IdPeça"},     {"[Itens Pedido]", "PecaId"}, {"[Itens Nota]", "IdPeça"}, {"Programas", "IdPeça"},
    {"ProgramaNovo", "IdPeça"}, {"Peças_Log", "IdPeça"},      {"Reajuste", "IdPeça"},
};

const CommandDecl merge_prices{.keys = {{"idficar"}, {"idapagar"}}};

// Every reference to the price that goes moves to the price that stays; then the price
// that goes is deleted. Both keys are integers, checked before anything runs. Key 0 is
// what rows without a price hold, so a merge from or into it, or of a price into itself,
// would attach unrelated rows or delete the price that stays: it is refused. So is a
// merge where either price is gone: its references would be left pointing at nothing,
// and of two opposite merges the second would delete the price the first kept. The
// check runs inside the merge's transaction and holds both rows (UPDLOCK, HOLDLOCK on
// SQL Server; the embedded database's writer lock) until the merge commits.
constexpr std::string_view both_prices_exist =
    "SELECT COUNT(*) FROM Peças WITH (UPDLOCK, HOLDLOCK) WHERE IdPeça IN (:IdFicar, :IdApagar)";

Answer merge(const ActionRequest& request) {
    const auto refuse = [] {
        return tovrel::web::EMVCException("Informe em idficar e idapagar dois preços diferentes!");
    };
    std::int64_t kept = 0, merged = 0;
    CommandSteps steps;
    steps.prepare = [&](CommandBody& body) {
        kept = to_integer(body.get_string("idficar"));
        merged = to_integer(body.get_string("idapagar"));
        if (kept == 0 || merged == 0 || kept == merged) throw refuse();
    };
    steps.after_statements = [&](CommandContext& context) {
        const NamedValues keys{{"IdFicar", kept}, {"IdApagar", merged}};
        std::int64_t found = 0;
        context.db().open(both_prices_exist, keys, [&](const std::vector<tovrel::persistence::TParamValue>& row) {
            if (const auto* count = std::get_if<std::int64_t>(&row.at(0))) found = *count;
        });
        if (found != 2) throw refuse();
        for (const auto& [table, column] : price_references) {
            const std::string sql = "UPDATE " + std::string(table) + " SET " + std::string(column) +
                                    " = :IdFicar WHERE " + std::string(column) + " = :IdApagar";
            context.db().execute(sql, keys);
        }
        context.db().execute("DELETE Peças FROM Peças WHERE IdPeça = :IdApagar", {{"IdApagar", merged}});
    };
    run_command(request.body, merge_prices, main_data_module(), steps);
    return {};
}

}  // namespace

ControllerDecl Controller::Precos::TPrecosController::Declare() {
    ControllerDecl controller = standard_controller(resource_entry("Precos"), table_of<TPrecos>());
    controller.add(get_action("", "GetPrecos", price_list))
        .add(get_action("/npages", "GetPrecosNPages", price_pages))
        .add(get_action("/look", "GetPrecosLook", price_look_up));
    for (const auto& look_up : product_look_ups)
        controller.add(get_action(std::string(look_up.path), std::string(look_up.action),
                                  [&look_up](const ActionRequest& r) { return product_look_up(look_up, r); }));
    return controller.add(post_action("/une_pedidos", "UnePedidos", merge))
        .add(post_action("/novo_preco", "NovoPreco", command_action(new_price)))
        .add(post_action("/preco_padrao", "PrecoPadrao", command_action(default_price)));
}
