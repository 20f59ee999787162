/*
 * Takes a command from its JSON text to a committed transaction. run_command parses the body,
 * fills defaults and lets prepare convert values before the data module is created, so bad input
 * fails without touching the database. in_transaction then owns the connection while the holds,
 * the checks and the statements run in that order through one CommandContext, and the body they
 * may have changed is returned. run_key_list_command uses the same path: its prepare step writes
 * the SQL that its after_statements step executes.
 */
#include "controllers/command.hpp"

#include "controllers/answered_failure.hpp"
#include "platform/data/query.hpp"

#include <cmath>
#include <utility>
#include <variant>

namespace tovrel::controllers {

void CommandContext::run(const CommandStatement& statement) { run(statement, {}); }

namespace {

// Body parameters come first, then the computed ones, with no check for a name given twice. An
// absent key binds the empty text, while null, an object or an array raises MemberCastError before
// the statement is sent.
NamedValues bound_params(const CommandStatement& statement, CommandBody& body, const NamedValues& computed) {
    NamedValues params;
    params.reserve(statement.params.size() + computed.size());
    for (const auto& p : statement.params) params.emplace_back(std::string(p.name), body.get_string(p.key));
    params.insert(params.end(), computed.begin(), computed.end());
    return params;
}

}  // namespace

void CommandContext::run(const CommandStatement& statement, const NamedValues& computed) {
    db_.execute(statement.sql, bound_params(statement, body_, computed));
}

std::optional<std::int64_t> CommandContext::read_integer(const CommandStatement& statement, const NamedValues& computed) {
    // Stays empty unless the column holds an integer or a double in range: 42.0 gives 42, while
    // NaN fails the 9.0e18 comparison. That bound keeps the cast within 64 bits.
    std::optional<std::int64_t> value;
    bool first = true;
    db_.open(statement.sql, bound_params(statement, body_, computed), [&](const std::vector<persistence::TParamValue>& row) {
        // The flag is cleared by the first row even when it has no columns, so a later row cannot
        // supply the answer.
        if (!std::exchange(first, false) || row.empty()) return;
        // A backend may hand a whole number (a count, SCOPE_IDENTITY()) as a double.
        if (const auto* i = std::get_if<std::int64_t>(&row[0])) value = *i;
        else if (const auto* d = std::get_if<double>(&row[0]); d && std::abs(*d) < 9.0e18)
            value = static_cast<std::int64_t>(*d);
    });
    return value;
}

void require_integers(CommandBody& body, const std::vector<std::string_view>& keys) {
    // Valid text is rewritten too: "$1F" is stored as "31", so the statement binds plain decimal
    // digits.
    for (const auto key : keys) body.set_string(key, std::to_string(to_integer(body.get_string(key))));
}

// The lambda owns the vector but not the characters its views point to, so the key names must
// outlive the returned steps.
CommandSteps integer_keys(std::vector<std::string_view> keys) {
    return {.prepare = [keys = std::move(keys)](CommandBody& body) { require_integers(body, keys); },
            .after_statements = {}};
}

std::vector<std::int32_t> to_integer_list(std::string_view text) {
    std::vector<std::int32_t> values;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        // Empty items are not skipped: "12,,7" passes an empty text to to_integer, and an empty
        // list counts as one such item.
        values.push_back(to_integer(item));
        if (comma == std::string_view::npos) return values;
        start = comma + 1;
    }
}

void run_key_list_command(std::string_view body_text, const KeyListCommand& command, const DataModuleFactory& data_module) {
    // Both steps below capture these two by reference: prepare fills them and after_statements
    // reads them, which works because run_command finishes before this function returns.
    std::string statement(command.statement_head);
    NamedValues params;
    run_command(body_text, CommandDecl{.keys = command.keys}, data_module,
                {
                    .prepare =
                        [&](CommandBody& body) {
                            for (const auto& p : command.integers)
                                params.emplace_back(std::string(p.name), std::int64_t{to_integer(body.get_string(p.key))});
                            const auto items = to_integer_list(body.get_string(command.list.key));
                            statement += "(";
                            for (std::size_t i = 0; i < items.size(); ++i) {
                                std::string marker = std::string(command.list.name) + std::to_string(i + 1);
                                // With the marker prefix "Id" and the list "12, 7,30" this builds
                                // "(:Id1, :Id2, :Id3)", so only generated names enter the SQL and
                                // the items travel as parameters.
                                statement += (i > 0 ? ", :" : ":") + marker;
                                params.emplace_back(std::move(marker), std::int64_t{items[i]});
                            }
                            statement += ")";
                            // One parameter per marker: a list the server would refuse is refused here,
                            // before the data module exists and before any transaction holds a lock.
                            data::check_parameter_places(params.size());
                        },
                    .after_statements = [&](CommandContext& context) { context.db().execute(statement, params); },
                });
}

void in_transaction(const DataModuleFactory& data_module, const std::function<void(CommandConnection&)>& work) {
    const std::unique_ptr<CommandConnection> db = data_module();
    db->start_transaction();
    try {
        work(*db);
        db->commit();
    } catch (...) {
        try {
            db->rollback();
        } catch (...) {
            log_failed_rollback("a command");  // the statement's own failure is the one answered
        }
        // Rethrows the exception from work or commit, since a rollback failure has already been
        // handled inside its own block.
        throw;
    }
}

CommandBody run_command(std::string_view body_text, const CommandDecl& decl, const DataModuleFactory& data_module,
                        const CommandSteps& steps) {
    CommandBody body = CommandBody::parse(body_text);
    body.apply_defaults(decl.keys);
    if (steps.prepare) steps.prepare(body);
    in_transaction(data_module, [&](CommandConnection& db) {
        CommandContext context(body, db);
        // The rows are discarded; these reads run for their locks, so they must precede any check
        // or write that depends on them.
        for (const auto& hold : decl.holds) db.open(hold.sql, bound_params(hold, body, {}), [](const auto&) {});
        if (steps.before_statements) steps.before_statements(context);
        for (const auto& statement : decl.statements) context.run(statement);
        if (steps.after_statements) steps.after_statements(context);
    });
    return body;
}

}  // namespace tovrel::controllers
