#include "controllers/command.hpp"

namespace tovrel::controllers {

void CommandContext::run(const CommandStatement& statement) {
    NamedValues params;
    params.reserve(statement.params.size());
    for (const auto& p : statement.params)
        params.emplace_back(std::string(p.name), body_.get_string(p.key));
    db_.execute(statement.sql, params);
}

void require_integers(CommandBody& body, const std::vector<std::string_view>& keys) {
    for (const auto key : keys) body.set_string(key, std::to_string(to_integer(body.get_string(key))));
}

CommandSteps integer_keys(std::vector<std::string_view> keys) {
    return {.prepare = [keys = std::move(keys)](CommandBody& body) { require_integers(body, keys); },
            .after_statements = {}};
}

void in_transaction(const DataModuleFactory& data_module,
                    const std::function<void(CommandConnection&)>& work) {
    const std::unique_ptr<CommandConnection> db = data_module();
    db->start_transaction();
    try {
        work(*db);
        db->commit();
    } catch (...) {
        try {
            db->rollback();
        } catch (...) {
            // The statement's own failure is the one worth reporting.
        }
        throw;
    }
}

CommandBody run_command(std::string_view body_text, const CommandDecl& decl,
                        const DataModuleFactory& data_module, const CommandSteps& steps) {
    CommandBody body = CommandBody::parse(body_text);
    body.apply_defaults(decl.keys);
    if (steps.prepare) steps.prepare(body);
    in_transaction(data_module, [&](CommandConnection& db) {
        CommandContext context(body, db);
        for (const auto& statement : decl.statements) context.run(statement);
        if (steps.after_statements) steps.after_statements(context);
    });
    return body;
}

}  // namespace tovrel::controllers
