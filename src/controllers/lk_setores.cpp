// Controller of the resource LK_Setores, mounted on "/api/lk_setores".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lk_setores.hpp"

namespace Controller::LK_Setores {

// The list without "rql" is a fixed look-up rather than the whole table.
constexpr std::string_view look_up =
    "SELECT TOP (500) IdSetor, Setor, CAST(IdSetor AS NvarChar) + ' - ' + Setor AS LK_Texto FROM Setores ORDER BY Setor";

tovrel::controllers::ControllerDecl TLK_SetoresController::Declare() {
    return tovrel::controllers::standard_controller(tovrel::controllers::resource_entry("LK_Setores"),
                                                    tovrel::controllers::table_of<Model::LK_Setores::TLK_Setores>(),
                                                    look_up);
}

}  // namespace Controller::LK_Setores
