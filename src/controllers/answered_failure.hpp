#pragma once
// Failures an action answers itself (a list's "Erro desconhecido SQL:" with status 200,
// a refused delete's 405) never reach the engine, which logs the failures it answers.
// Each such catch writes its one error record here, so that the cause of an answer that
// looks ordinary is still in the log.
#include <string_view>

namespace tovrel::controllers {

// The action a request was routed to, named as the request log names it:
// "Controller.Bancos.TBancosController" and "GetBancos".
struct ActionRoute {
    std::string_view controller;
    std::string_view action;
};

// Called inside the catch that answers: one ERROR record with the class and message of
// the exception being handled and the action's route,
//   [EDBEngineError] <message> [Action "Controller.Bancos.TBancosController.GetBancos"] (answered by the action)
// Nothing of the request's values is added: the statement's bound values stay out.
void log_answered_failure(const ActionRoute& route) noexcept;

// Called inside the catch of a rollback that failed while an earlier failure is on its
// way to the client: the earlier one is answered (and logged by the engine), this one
// would otherwise be lost. One ERROR record:
//   [EDBEngineError] <message> [Rollback of a command] (the failure before it is answered)
void log_failed_rollback(std::string_view of_what) noexcept;

}  // namespace tovrel::controllers
