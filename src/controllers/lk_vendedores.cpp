// Controller of the resource LK_Vendedores, mounted on "/api/lk_vendedores".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lk_vendedores.hpp"

namespace Controller::LK_Vendedores {

// The list without "rql" is a fixed look-up rather than the whole table.
constexpr std::string_view look_up =
    "SELECT TOP (200) IdPess, CNPJ, MARCA, InscricaoM, Razao, Endereco, BAIRRO, CIDADE, CEP, ESTADO, TRONCO FROM PessoaFJ WHERE (Ok_Vend = 1) ORDER BY MARCA";

tovrel::controllers::ControllerDecl TLK_VendedoresController::Declare() {
    return tovrel::controllers::standard_controller(tovrel::controllers::resource_entry("LK_Vendedores"),
                                                    tovrel::controllers::table_of<Model::LK_Vendedores::TLK_Vendedores>(),
                                                    look_up);
}

}  // namespace Controller::LK_Vendedores
