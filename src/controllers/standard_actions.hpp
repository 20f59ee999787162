#pragma once
// The six standard actions of a resource, written once and declared per controller
// from its entry in the controller list.
#include <optional>
#include <string_view>

#include "controllers/command.hpp"
#include "controllers/controller.hpp"
#include "controllers/hand_built_list.hpp"

namespace tovrel::controllers {

// A controller holding the standard actions its entry declares, in standard order, over
// the table entity `row`. Controllers of the fixed-list variant pass their look-up
// statement, which the list runs when "rql" is empty.
ControllerDecl standard_controller(const ResourceEntry& entry, RowClass row, std::string_view fixed_list_statement = {});

// A look-up that is the RQL list when "rql" is given and its fixed statement otherwise;
// failures travel to the engine.
Answer fixed_list_answer(RowClass row, std::string_view fixed_statement, const ActionRequest& request);

// The answer of a hand-built list, look-up or page counter of `profile`.
Answer list_answer(const ListProfile& profile, const ActionRequest& request);
// The same for a list that assembles its statement in code.
Answer list_answer(FailureAnswer on_failure, RowClass row, const ActionRequest& request,
                   const std::function<void(SqlStatement&)>& assemble_statement);

// The action of a hand-built list, look-up or page counter declared by `profile`.
ActionHandler list_action(ListProfile profile);

// The standard actions of `resource` over `row`, with its hand-built list on the mount
// point ("Get<R>") and, when given, its page counter on "/npages" ("Get<R>NPages").
ControllerDecl listed_controller(std::string_view resource, RowClass row, ListProfile list,
                                 std::optional<ListProfile> counter = std::nullopt);

// The action of a command that renders nothing: its statements committed on a fresh
// data module, then 200 with an empty body; failures travel to the engine. The
// declaration outlives the controller.
ActionHandler command_action(const CommandDecl& decl, CommandSteps steps = {});

}  // namespace tovrel::controllers
