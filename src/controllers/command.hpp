#pragma once
// Command actions: a loose JSON body read as text, defaults for absent keys, and the
// hand-written statements of the command run in order on a data module of its own.
// All statements of one command run in one transaction: a failing statement leaves
// none of the command's writes behind.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controllers/command_body.hpp"
#include "persistence/entity.hpp"

namespace tovrel::controllers {

// A statement's parameters by marker name (":IdKSL" is "IdKSL").
using NamedValues = std::vector<std::pair<std::string, persistence::TParamValue>>;

// The connection of a command's data module ("MSSQL_Demo"), opened on first use and
// closed when the module is freed.
class CommandConnection {
public:
    virtual ~CommandConnection() = default;
    virtual void start_transaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Runs a statement that returns no rows.
    virtual void execute(std::string_view sql, const NamedValues& params) = 0;
    // Runs a statement that returns rows and hands each row's values to `row`,
    // in column order.
    virtual void open(std::string_view sql, const NamedValues& params,
                      const std::function<void(const std::vector<persistence::TParamValue>&)>& row) = 0;
};

// Creates the data module of one call.
using DataModuleFactory = std::function<std::unique_ptr<CommandConnection>()>;

// One statement of a command: its text and, per marker, the body key bound as text.
struct CommandStatement {
    struct Param {
        std::string_view name;
        std::string_view key;
    };
    std::string_view sql;
    std::vector<Param> params;
};

// What a command states as data: its keys with defaults, the rows it holds and its
// statements in order.
struct CommandDecl {
    std::vector<CommandBody::KeyDefault> keys;
    // Reads that run first, inside the transaction, each naming the rows the command
    // decides on WITH (UPDLOCK, HOLDLOCK): SQL Server holds them (or the key range, for
    // a row that is missing) until the command ends, so that two commands on the same
    // rows run one after the other, as they do under the embedded database's writer.
    std::vector<CommandStatement> holds = {};
    std::vector<CommandStatement> statements = {};
};

// What the statements of a call see: the body after defaults, and the connection.
class CommandContext {
public:
    CommandContext(CommandBody& body, CommandConnection& db) : body_(body), db_(db) {}
    CommandBody& body() { return body_; }
    CommandConnection& db() { return db_; }
    // Binds each parameter from its body key, as text, and executes.
    void run(const CommandStatement& statement);
    // The same, with `computed` binding further markers to values the command converted
    // itself (a quantity bound as a number).
    void run(const CommandStatement& statement, const NamedValues& computed);
    // Runs a statement that returns rows, bound as run() binds, and answers the first
    // column of its first row as an integer (a count, a key); nullopt without a row or
    // for NULL.
    std::optional<std::int64_t> read_integer(const CommandStatement& statement, const NamedValues& computed = {});

private:
    CommandBody& body_;
    CommandConnection& db_;
};

struct CommandSteps {
    // Conversions that may fail run here, before the data module exists.
    std::function<void(CommandBody&)> prepare;
    // Checks that may refuse the command, inside the transaction after the holds and
    // before the declared statements.
    std::function<void(CommandContext&)> before_statements = {};
    // Statements beyond the declared ones (or instead of them), inside the transaction.
    std::function<void(CommandContext&)> after_statements;
};

// Runs steps 1 to 6 of a command: parse (InvalidCommandBody), defaults (MemberCastError),
// prepare, then the data module, one transaction, the holds, before_statements, the
// statements and after_statements, commit. A failure rolls the transaction back and travels on. Returns the body.
CommandBody run_command(std::string_view body_text, const CommandDecl& decl, const DataModuleFactory& data_module,
                        const CommandSteps& steps = {});

// Replaces the text of each key by the decimal text of its integer, so that statements
// bind the very number that was checked; a text that is no integer raises to_integer's
// error. Meant for CommandSteps::prepare, before anything runs.
void require_integers(CommandBody& body, const std::vector<std::string_view>& keys);
// The steps of a command whose only preparation is require_integers on `keys`.
CommandSteps integer_keys(std::vector<std::string_view> keys);

// The items of a comma-separated list of keys ("12, 7,30"), each trimmed of blanks and
// read by to_integer, whose conversion error an item that is no integer raises.
std::vector<std::int32_t> to_integer_list(std::string_view text);

// A command whose one statement acts on the rows listed in one body key: the statement
// ends in "IN " and gets "(:<marker>1, :<marker>2, ...)", one integer parameter per
// item. Other keys it needs are read as integers and bound by their marker names.
// Every item is read before the data module exists, so a bad one writes nothing.
struct KeyListCommand {
    std::vector<CommandBody::KeyDefault> keys;
    CommandStatement::Param list;                   // marker prefix and the key of the list
    std::vector<CommandStatement::Param> integers;  // further keys, bound as integers
    std::string_view statement_head;                // "DELETE FROM T WHERE IdT IN "
};
void run_key_list_command(std::string_view body_text, const KeyListCommand& command, const DataModuleFactory& data_module);

// Runs `work` on a fresh data module inside one transaction (routines without a body).
void in_transaction(const DataModuleFactory& data_module, const std::function<void(CommandConnection&)>& work);

}  // namespace tovrel::controllers
