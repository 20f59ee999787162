// Failures an action answers itself still reach the log: one ERROR record each, with the
// exception's class and message and the action's route, and none of the request's values.
#include "controllers/answered_failure.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controllers/command.hpp"
#include "controllers/standard_actions.hpp"
#include "platform/data/errors.hpp"
#include "platform/web/engine.hpp"
#include "platform/web/log.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::controllers;

// Gives list_answer a table to describe; the list callbacks below throw before a row of it could
// be read.
TOVREL_ENTITY(TPostal, "Model.Postal", "[Postal]",
    key("IdCep"),
    col("Cep", text));

// Sent as the cep of a request and distinctive enough that finding it anywhere in the log shows a
// bound value got there.
constexpr std::string_view bound_value = "SECRET-0131";

// GET /api/postal: a list whose statement binds "cep" and then fails as the database
// would; /api/postal/quiet: the same with the empty failure answer; /api/postal/bad:
// an offset that does not read; /api/postal/fine: no failure.
std::shared_ptr<ControllerDecl> postal_controller() {
    auto c = std::make_shared<ControllerDecl>(controller_of("Postal", "/api/postal"));
    // Makes the same failing list for either failure answer. on_failure is captured by value
    // because the action runs after this function has returned.
    const auto failing = [](FailureAnswer on_failure) {
        return [on_failure](const ActionRequest& request) {
            return list_answer(on_failure, table_of<TPostal>(), request, [&](SqlStatement& sql) {
                sql << "SELECT IdCep, Cep FROM Postal WHERE (Cep = ";
                // The value leaves only a placeholder in the text, so the answered statement reads
                // "(Cep = :p1)". The closing parenthesis is appended before the throw, which is
                // why the expected body holds the whole statement.
                sql.bind(std::string(request.query.get("cep").value_or(""))) << ")";
                throw data::EDBEngineError("Lock request time out period exceeded.");
            });
        };
    };
    c->add(get_action("", "GetPostal", failing(FailureAnswer::statement_text)));
    c->add(get_action("/quiet", "GetPostalQuiet", failing(FailureAnswer::empty_body)));
    c->add(get_action("/bad", "GetPostalBad", [](const ActionRequest& request) {
        // The offset fails before any SQL is appended, so the answer ends right after "SQL:".
        return list_answer(FailureAnswer::statement_text, table_of<TPostal>(), request,
                           [&](SqlStatement&) { (void)row_offset(request.query, 0); });
    }));
    c->add(get_action("/fine", "GetPostalFine", [](const ActionRequest&) { return Answer{200, "{}", {}}; }));
    return c;
}

class AnsweredFailures : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's logs.
        // Tests within one process share the name, so TearDown has to remove the folder.
        folder_ = std::filesystem::temp_directory_path() / ("tovrel-answered-" + std::to_string(::getpid()));
        web::log::Start({.folder = folder_, .file_base = "lists"});
        engine_.AddController(postal_controller());
    }
    void TearDown() override {
        // The log is stopped before its folder is deleted. A test that called log_text() has
        // stopped it already, so Stop runs a second time here.
        web::log::Stop();
        std::filesystem::remove_all(folder_);
    }
    http::Response get(const std::string& target) {
        http::Request request;
        request.method = request.original_method = "GET";
        request.target = target;
        // "/api/postal?cep=X" splits into path "/api/postal" and query "cep=X". Without a '?' find
        // gives npos, and substr then takes the whole target as the path.
        request.path = target.substr(0, target.find('?'));
        request.query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
        http::Response response;
        engine_.Execute(request, response);
        return response;
    }
    // The whole log and its ERROR records' messages, once the log has stopped.
    std::string log_text() {
        // Call this after the last request of a test: the log is not started again until the next
        // SetUp.
        web::log::Stop();
        // The name begins with the file_base given in SetUp; the two have to change together.
        std::ifstream in(folder_ / "lists.00.kmvcframework.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Cuts each message out between the level marker and the tag that follows it, in file order.
    // If a tag were missing, the rest of the text would become the message and the comparison
    // would fail visibly.
    static std::vector<std::string> error_records(const std::string& text) {
        static constexpr std::string_view level = "][ERROR     ] ", tag = " [kmvcframework]";
        std::vector<std::string> records;
        std::size_t at = 0;
        while ((at = text.find(level, at)) != std::string::npos) {
            at += level.size();
            const std::size_t end = text.find(tag, at);
            records.push_back(text.substr(at, end - at));
        }
        return records;
    }

    std::filesystem::path folder_;
    web::TMVCEngine engine_;
};

TEST_F(AnsweredFailures, EachWritesOneRecordWithItsClassMessageAndRoute) {
    struct Case {
        std::string target;
        std::string body;  // the answer, unchanged by the logging
        std::string record;
    };
    const std::string route = "Controller.Postal.TPostalController.";
    const Case cases[] = {
        {"/api/postal?cep=" + std::string(bound_value),
         "Erro desconhecido SQL:SELECT IdCep, Cep FROM Postal WHERE (Cep = :p1)",
         "[EDBEngineError] Lock request time out period exceeded. [Action \"" + route +
             "GetPostal\"] (answered by the action)"},
        {"/api/postal/quiet?cep=" + std::string(bound_value), "",
         "[EDBEngineError] Lock request time out period exceeded. [Action \"" + route +
             "GetPostalQuiet\"] (answered by the action)"},
        {"/api/postal/bad?offset=x1", "Erro desconhecido SQL:",
         "[Exception] 'x1' is not a valid integer value [Action \"" + route + "GetPostalBad\"] (answered by the action)"},
        {"/api/postal/fine", "{}", ""},
    };
    std::vector<std::string> expected;
    // Expected records are collected in request order, so the single comparison after the loop
    // checks number, order and text together: four requests, three records, none for /fine.
    for (const auto& c : cases) {
        const auto response = get(c.target);
        // Failures the action answers itself still go out as 200; only the body and the log tell
        // them apart from a success.
        EXPECT_EQ(response.status, 200) << c.target;
        EXPECT_EQ(response.body, c.body) << c.target;
        if (!c.record.empty()) expected.push_back(c.record);
    }
    const std::string text = log_text();
    EXPECT_EQ(error_records(text), expected) << text;
    EXPECT_EQ(text.find(bound_value), std::string::npos) << "a bound value reached the log:\n" << text;
}

TEST_F(AnsweredFailures, OutsideARoutedActionTheRecordNamesNoAction) {
    // An int has no class name or message to log, and without a request there is no route, hence
    // the fixed text and the empty action name in the record.
    EXPECT_EQ(run_list(FailureAnswer::empty_body, {}, [](SqlStatement&) -> std::string { throw 7; }), "");
    EXPECT_EQ(error_records(log_text()),
              std::vector<std::string>{"[Exception] (not a std::exception) [Action \"\"] (answered by the action)"});
}

}  // namespace

namespace {

// A data module whose rollback fails too, as one whose link dropped mid-command would.
class FailingRollback final : public CommandConnection {
public:
    void start_transaction() override {}
    void commit() override {}
    // Throws the same type as the command below but with another message, so the test can tell
    // which of the two failures reached the caller.
    void rollback() override { throw data::EDBEngineError("Communication link failure"); }
    void execute(std::string_view, const NamedValues&) override {}
    void open(std::string_view, const NamedValues&,
              const std::function<void(const std::vector<persistence::TParamValue>&)>&) override {}
};

TEST_F(AnsweredFailures, AFailedRollbackIsLoggedAndTheFailureBeforeItAnswered) {
    const DataModuleFactory module = [] { return std::make_unique<FailingRollback>(); };
    try {
        // The callback's failure triggers the rollback, which throws in turn. The first exception
        // must win, since it says why the command failed; the second goes to the log only.
        in_transaction(module, [](CommandConnection&) { throw data::EDBEngineError("Violation of PRIMARY KEY"); });
        FAIL() << "the command's failure must reach the caller";
    } catch (const data::EDBEngineError& e) { EXPECT_STREQ(e.what(), "Violation of PRIMARY KEY"); }
    const std::vector<std::string> records = error_records(log_text());
    // An assertion rather than an expectation, because records[0] must exist for the next check.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0],
              "[EDBEngineError] Communication link failure [Rollback of a command] (the failure before it is answered)");
}

}  // namespace
