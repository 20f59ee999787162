// Controller of the resource LK_Vendedores, mounted on "/api/lk_vendedores".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lk_vendedores.hpp"

namespace Controller::LK_Vendedores {

using namespace tovrel::controllers;

// Without "rql" the list is this fixed look-up of sellers, not the whole table.
constexpr std::string_view sellers =
    "SELECT TOP (200) IdPess, CNPJ, MARCA, InscricaoM, Razao, Endereco, BAIRRO, CIDADE, CEP, ESTADO, TRONCO "
    "FROM PessoaFJ WHERE (Ok_Vend = 1) ORDER BY MARCA";

ControllerDecl TLK_VendedoresController::Declare() {
    return standard_controller(resource_entry("LK_Vendedores"), table_of<Model::LK_Vendedores::TLK_Vendedores>(), sellers);
}

}  // namespace Controller::LK_Vendedores
