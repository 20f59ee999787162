// Controller of the resource NatFiscal, mounted on "/api/cfop".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/natfiscal.hpp"

namespace Controller::NatFiscal {

using namespace tovrel::controllers;
using Model::NatFiscal::TNatFiscal;
using Model::NatFiscal::TNatFiscal_NPages;

// Without paging parameters the list starts at its first row and gives 10 rows. The single key,
// idnat, is also the default column.
const ListProfile natures{.row = table_of<TNatFiscal>(),
                          .default_offset = 0,
                          .default_size = 10,
                          .maximum = 200,
                          .fallback = 200,
                          .keys = {{"idnat", "idnat"}},
                          .default_column = "idnat",
                          .source = "NatFiscal"};

ControllerDecl TNatFiscalController::Declare() {
    // The counter is given the same 10, 200 and 200 as the list above; change them together, or
    // the page count will no longer fit the pages listed.
    return listed_controller("NatFiscal", table_of<TNatFiscal>(), natures,
                             page_counter(natures, table_of<TNatFiscal_NPages>(), 10, 200, 200));
}

}  // namespace Controller::NatFiscal
