// Controller of the resource Kardex_SubLote, mounted on "/api/kardex_sublote": the sub-lot
// rows searched by the receipt they come from, and the locations where they lie.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/kardex_sublote.hpp"

namespace Controller::Kardex_SubLote {

using namespace tovrel::controllers;
using namespace Model::Kardex_SubLote;

namespace {

// The sub-lots of one receipt, always in key order whatever the search column.
const ListProfile sub_lots{.row = table_of<TKardex_SubLote>(),
                           .keys = {{"idrec", "idrec"}},
                           .default_column = "IdRec",
                           .source = "Kardex_SubLote",
                           .order = "IdKSL"};

const ListProfile counter = page_counter(sub_lots, table_of<TKardex_SubLote_NPages>(), 10, 100, 100);

// Each location once; a sub-lot that lies nowhere (-1) has no location row.
const ListProfile locations{.row = table_of<TKardex_SubLoteLook>(),
                            .keys = {{"idrec", "Kardex_SubLote.IdRec", Match::equal_int}},
                            .combination = Combination::all_and,
                            .no_key_condition = "Kardex_SubLote.IdRec > 0",
                            .select = "DISTINCT Kardex_Local.IdKLC, Kardex_Local.LocalCode, Kardex_Local.Descricao",
                            .source = "Kardex_SubLote INNER JOIN Kardex_Local ON Kardex_SubLote.IdKLC = Kardex_Local.IdKLC",
                            .order = "Kardex_Local.LocalCode"};

}  // namespace

ControllerDecl TKardex_SubLoteController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("Kardex_SubLote"), table_of<TKardex_SubLote>());
    c.add(get_action("", "GetKardex_SubLote", list_action(sub_lots)))
        .add(get_action("/npages", "GetKardex_SubLoteNPages", list_action(counter)))
        .add(get_action("/look", "GetKardex_SubLoteLook", list_action(locations)));
    return c;
}

}  // namespace Controller::Kardex_SubLote
