// Controller of the resource Recursos, mounted on "/api/recursos": work centres, with
// the standard list and a fixed look-up for pick lists.
#include <algorithm>

#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/recursos.hpp"

namespace Controller::Recursos {

using namespace tovrel::controllers;

namespace {

// Code and name as one text, and the type as its two-letter abbreviation.
const ListProfile work_centre_look{
    .row = table_of<Model::Recursos::TLook_Recursos>(),
    .paging = Paging::top,
    .top = 500,
    .combination = Combination::all_and,
    .select =
        "CodeR, Recurso, CAST(CodeR AS NvarChar) + '- ' + Recurso AS LK_Texto, TipoRec, Local, "
        "CASE TipoRec WHEN 0 THEN 'MS' WHEN 1 THEN 'CL' WHEN 2 THEN 'LH' ELSE '?' END AS xTipoRec",
    .source = "Recursos",
    .order = "Recurso"};

}  // namespace

ControllerDecl TRecursosController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("Recursos"), table_of<Model::Recursos::TRecursos>());
    c.add(get_action("/lk_recursos", "LookRecursos",
                     [](const ActionRequest& q) { return list_answer(work_centre_look, q); }));
    // The read by key is declared under "/npages" too, which carries no key: binding the
    // key refuses that path with 400 before the action runs. The resource has no counter.
    auto by_key = *std::find_if(c.actions.begin(), c.actions.end(),
                                [](const ActionDecl& a) { return a.name == "GetRecursosByID"; });
    by_key.path = "/npages";
    c.add(std::move(by_key));
    return c;
}

}  // namespace Controller::Recursos
