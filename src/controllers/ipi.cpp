// Controller of the resource IPI, mounted on "/api/ipi".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ipi.hpp"

namespace Controller::IPI {

using namespace tovrel::controllers;
using Model::IPI::TIPI;
using Model::IPI::TIPI_NPages;
using Model::IPI::TLK_IPI;

// Accepts pages up to 600 but falls back to 200; aPisCofins_Ret and ValidoSEFAZ are bits,
// so 1 and 0 select true and false.
const ListProfile ncm_codes{.row = table_of<TIPI>(),
                            .default_offset = 0,
                            .default_size = 10,
                            .maximum = 600,
                            .fallback = 200,
                            .keys = {{"idipi", "IdIPI"},
                                     {"ncm", "NCM"},
                                     {"xcest", "xCEST"},
                                     {"utrib", "uTrib"},
                                     {"apiscofins_ret", "aPisCofins_Ret"},
                                     {"validosefaz", "ValidoSEFAZ"}},
                            .default_column = "idipi",
                            .source = "IPI"};

// Every code with a positive key unless "ncm" narrows it, always in NCM order.
const ListProfile ncm_look_up{.row = table_of<TLK_IPI>(),
                              .default_offset = 0,
                              .default_size = 10,
                              .maximum = 600,
                              .fallback = 600,
                              .keys = {{"ncm", "ncm"}},
                              .combination = Combination::all_and,
                              .no_key_condition = "IdIPI > 0",
                              .select = "IdIPI, NCM",
                              .source = "IPI",
                              .order = "NCM"};

ControllerDecl TIPIController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("IPI"), table_of<TIPI>());
    c.add(get_action("", "GetIPI", list_action(ncm_codes)));
    c.add(get_action("/lk_ipi", "GetLK_IPI", list_action(ncm_look_up)));
    c.add(get_action("/npages", "GetIPINPages",
                     list_action(page_counter(ncm_codes, table_of<TIPI_NPages>(), 10, 200, 200))));
    return c;
}

}  // namespace Controller::IPI
