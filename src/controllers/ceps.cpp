// Controller of the resource CEPs, mounted on "/api/ceps".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ceps.hpp"

namespace Controller::CEPs {

using namespace tovrel::controllers;
using Model::CEPs::TCEPs;
using Model::CEPs::TCEPs_NPages;

// The columns are the key names themselves, in lower case, also in the ORDER BY.
const ListProfile postal_codes{.row = table_of<TCEPs>(),
                               .default_offset = 0,
                               .default_size = 10,
                               .maximum = 100,
                               .fallback = 100,
                               .keys = {{"idcep", "idcep"}, {"cep", "cep"}, {"log_nome", "log_nome"}},
                               .default_column = "idcep",
                               .source = "CEPs"};

ControllerDecl TCEPsController::Declare() {
    return listed_controller("CEPs", table_of<TCEPs>(), postal_codes,
                             page_counter(postal_codes, table_of<TCEPs_NPages>(), 10, 100, 100));
}

}  // namespace Controller::CEPs
