// Controller of the resource LK_Setores, mounted on "/api/lk_setores".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lk_setores.hpp"

namespace Controller::LK_Setores {

using namespace tovrel::controllers;

// Without "rql" the list is this fixed look-up, which builds LK_Texto itself.
constexpr std::string_view sectors =
    "SELECT TOP (500) IdSetor, Setor, CAST(IdSetor AS NvarChar) + ' - ' + Setor AS LK_Texto "
    "FROM Setores ORDER BY Setor";

ControllerDecl TLK_SetoresController::Declare() {
    return standard_controller(resource_entry("LK_Setores"), table_of<Model::LK_Setores::TLK_Setores>(), sectors);
}

}  // namespace Controller::LK_Setores
