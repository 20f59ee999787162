// Controller of the resource PessoaFJ, mounted on "/api/pessoafj".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/pessoafj.hpp"

TOVREL_STANDARD_CONTROLLER(PessoaFJ, Model::PessoaFJ::TPessoaFJ)
