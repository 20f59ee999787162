// Controller of the resource Kardex_Local, mounted on "/api/kardex_local": stock locations.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/kardex_local.hpp"

namespace Controller::Kardex_Local {

using namespace tovrel::controllers;
using namespace Model::Kardex_Local;

namespace {

// Without a key, every location; the code is compared exactly, with no wildcard.
const ListProfile locations{.row = table_of<TKardex_Local>(),
                            .keys = {{"idklc", "IdKLC", Match::equal_int}, {"localcode", "LocalCode", Match::equal_text}},
                            .combination = Combination::all_and,
                            .source = "Kardex_Local",
                            .order = "IdKLC"};

// Counts by "idklc" alone.
const ListProfile counter{.row = table_of<TKardex_Local_NPages>(),
                          .paging = Paging::page_count,
                          .keys = {{"idklc", "idklc"}},
                          .default_column = "idklc",
                          .source = "Kardex_Local"};

}  // namespace

ControllerDecl TKardex_LocalController::Declare() {
    return listed_controller("Kardex_Local", table_of<TKardex_Local>(), locations, counter);
}

}  // namespace Controller::Kardex_Local
