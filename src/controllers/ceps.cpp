// Controller of the resource CEPs, mounted on "/api/ceps".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ceps.hpp"

namespace Controller::CEPs {

using namespace tovrel::controllers;
using Model::CEPs::TCEPs;
using Model::CEPs::TCEPs_NPages;

// The columns are the key names themselves, in lower case, also in the ORDER BY.
const ListProfile postal_codes{
    .row = table_of<TCEPs>(), .default_offset = 0, .default_size = 10, .maximum = 100, .fallback = 100,
    .keys = {{"idcep", "idcep"}, {"cep", "cep"}, {"log_nome", "log_nome"}},
    .default_column = "idcep", .source = "CEPs"};

ControllerDecl TCEPsController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("CEPs"), table_of<TCEPs>());
    c.get("", "GetCEPs", list_action(postal_codes));
    c.get("/npages", "GetCEPsNPages", list_action(page_counter(postal_codes, table_of<TCEPs_NPages>(), 10, 100, 100)));
    return c;
}

}  // namespace Controller::CEPs
