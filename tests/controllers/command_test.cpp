/*
 * Checks how a command's JSON body turns into bound statement parameters and how its statements
 * run inside one transaction, all without a database. A body is parsed, defaulted and checked
 * first; then the runner asks a factory for a FakeConnection, which writes statements, parameters
 * and transaction calls into a Log owned by the test. The tests read that Log afterwards, and a
 * module count of zero in it shows that a bad request was refused before a connection existed. The
 * text-to-number conversions the commands rely on are tested directly.
 */
#include "controllers/command.hpp"
#include "platform/data/errors.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {
using namespace tovrel;
using namespace tovrel::controllers;

TEST(CommandBody, RejectsWhatIsNotAnObject) {
    // Besides other JSON types, the list holds near misses: a trailing comma, a missing colon, two
    // values in a row and a string with the byte 0xFF, which is never valid UTF-8.
    for (std::string_view text : {"", "   ", "[]", "[1234]", "12", "\"x\"", "true", "null", "{", "{\"a\":1,}",
                                  "{\"a\" 1}", "{} {}", "{\"a\":\"\xff\"}"})
        EXPECT_THROW(CommandBody::parse(text), InvalidCommandBody) << text;
    // White space around the object is allowed, and an object without members is a valid body
    // because defaults can supply the keys.
    EXPECT_NO_THROW(CommandBody::parse(" \r\n{} \n"));
    try {
        CommandBody::parse("[]");
    } catch (const InvalidCommandBody& e) { EXPECT_STREQ(e.what(), "Formato do JSON Inválido!"); }
}

TEST(CommandBody, ReadsMembersAsText) {
    // The nested "int":99 is there to show that only members of the outer object are found: "int"
    // must read as 17.
    const auto body = CommandBody::parse(R"({"int":17,"str":"17","neg":-5,"big":18446744073709551615,"frac":1.5,"exp":1e20,)"
                                         R"("small":1e-7,"t":true,"f":false,"empty":"","nested":{"int":99},"IdKSL":3})");
    struct Case {
        std::string_view key, text;
    };
    // 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer and not exact as a double,
    // so all its digits must survive. Exponents come out with a capital E, as 1e-7 becomes "1E-7".
    // An absent member reads as empty text and does not throw.
    const Case cases[] = {
        {"int", "17"},     {"str", "17"},
        {"neg", "-5"},     {"big", "18446744073709551615"},
        {"frac", "1.5"},   {"exp", "1E20"},
        {"small", "1E-7"}, {"t", "true"},
        {"f", "false"},    {"empty", ""},
        {"absent", ""},    {"idksl", ""},  // names are matched exactly: "IdKSL" is another member
    };
    for (const auto& c : cases) EXPECT_EQ(body.get_string(c.key), c.text) << c.key;
}

// A null member is not treated like an absent one: absent reads as "", while null throws, with the
// same message as an object.
TEST(CommandBody, NullObjectAndArrayCannotBeReadAsText) {
    const auto body = CommandBody::parse(R"({"n":null,"o":{},"a":[1]})");
    struct Case {
        std::string_view key, message;
    };
    for (const auto& c : {Case{"n", "Cannot cast Object into String"}, Case{"o", "Cannot cast Object into String"},
                          Case{"a", "Cannot cast Array into String"}}) {
        try {
            (void)body.get_string(c.key);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.key;
        } catch (const MemberCastError& e) { EXPECT_EQ(e.what(), c.message); }
    }
}

TEST(CommandBody, FirstOfRepeatedNamesCountsAndDefaultsFillEmptyKeys) {
    auto body = CommandBody::parse(R"({"idksl":"1","idksl":"2","iduser":"","status":"4"})");
    EXPECT_EQ(body.get_string("idksl"), "1");
    // A key listed without a default text falls back to "0". That fills both the empty iduser and
    // the absent idklc, while status keeps its "4" although its default is "1". An explicit empty
    // default leaves produto empty.
    body.apply_defaults({{"idksl"}, {"iduser"}, {"idklc"}, {"status", "1"}, {"produto", ""}});
    EXPECT_EQ(body.get_string("idksl"), "1");
    EXPECT_EQ(body.get_string("iduser"), "0");
    EXPECT_EQ(body.get_string("idklc"), "0");
    EXPECT_EQ(body.get_string("status"), "4");
    EXPECT_EQ(body.get_string("produto"), "");
}

TEST(CommandBody, NumberTextUsesAPointWhateverTheLocale) {
    EXPECT_EQ(number_text(0.1), "0.1");
    EXPECT_EQ(number_text(-2.5), "-2.5");
    EXPECT_EQ(number_text(1234.0), "1234");
    EXPECT_EQ(number_text(0.0001), "0.0001");
    // One third stops after 15 significant digits. That limit is also what lets 0.1 come out as
    // "0.1" and not with the tail of its binary value.
    EXPECT_EQ(number_text(1.0 / 3), "0.333333333333333");
}

TEST(CommandBody, IntegerAndFloatConversions) {
    struct Case {
        std::string_view text;
        std::int32_t value;
    };
    // Hexadecimal text may fill all 32 bits and is then read as signed, so $FFFFFFFF gives -1.
    // Decimal text has to fit the signed range: 2147483647 passes, 2147483648 is refused below.
    for (const auto& c : {Case{"17", 17}, Case{" -5", -5}, Case{"+3", 3}, Case{"$1F", 31}, Case{"0x10", 16},
                          Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN}, Case{"$FFFFFFFF", -1}})
        EXPECT_EQ(to_integer(c.text), c.value) << c.text;
    // Blanks are accepted in front but not behind: " -5" reads as -5, whereas "12 " is refused.
    for (std::string_view bad : {"", "abc", "1.5", "12 ", "2147483648", "$", "0x", "--1", "$G1"}) {
        try {
            (void)to_integer(bad);
            ADD_FAILURE() << bad;
        } catch (const tovrel::web::EConvertError& e) {
            EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
    // Called without a separator, to_float expects a point, so "12,5" is an error.
    EXPECT_EQ(to_float("12.5"), 12.5);
    EXPECT_EQ(to_float("-3"), -3.0);
    try {
        (void)to_float("12,5");
        ADD_FAILURE();
    } catch (const tovrel::web::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12,5' is not a valid floating point value");
    }
}

// A connection that records statements and applies them to a "table" only on commit.
struct FakeConnection : CommandConnection {
    // Kept outside the connection because the factory hands the connection's ownership to the code
    // under test; the test can still read the Log when the run is over.
    struct Log {
        std::vector<std::string> executed;
        std::vector<NamedValues> params;
        std::vector<std::string> committed;
        int transactions = 0, commits = 0, rollbacks = 0, modules = 0;
        // Part of a statement's text; a statement containing it is refused. Empty means that none
        // is.
        std::string fail_on;
        std::vector<persistence::TParamValue> row;  // what each read answers (none when empty)
    };
    // Counting in the constructor makes modules the number of connections the factory really
    // built.
    explicit FakeConnection(Log& log) : log(log) { ++log.modules; }
    void start_transaction() override {
        ++log.transactions;
        pending.clear();
    }
    void commit() override {
        ++log.commits;
        // Only here do pending statements count as applied. pending itself is not emptied; the
        // next start_transaction does that.
        log.committed.insert(log.committed.end(), pending.begin(), pending.end());
    }
    void rollback() override {
        ++log.rollbacks;
        pending.clear();
    }
    void execute(std::string_view sql, const NamedValues& params) override {
        // Recorded before the refusal below, so executed also holds the statement that failed,
        // while pending gets only those that went through.
        log.executed.emplace_back(sql);
        log.params.push_back(params);
        if (!log.fail_on.empty() && sql.find(log.fail_on) != std::string_view::npos)
            throw std::runtime_error("statement refused");
        pending.emplace_back(sql);
    }
    void open(std::string_view sql, const NamedValues& params,
              const std::function<void(const std::vector<persistence::TParamValue>&)>& row) override {
        // Reads share executed and params with the writes, so the indexes in the tests count both.
        // They never enter pending, as a read leaves nothing to commit.
        log.executed.emplace_back(sql);
        log.params.push_back(params);
        if (!log.row.empty()) row(log.row);
    }
    Log& log;
    std::vector<std::string> pending;
};

// Each pair links a statement parameter to the body member it is filled from, so :IdKLC takes the
// text of "idklc". The three keys have no default text of their own and fall back to "0".
const CommandDecl move_sublot{
    .keys = {{"idksl"}, {"idklc"}, {"iduser"}},
    .statements = {
        {"UPDATE A SET x = :IdKLC WHERE IdKSL = :IdKSL", {{"IdKLC", "idklc"}, {"IdKSL", "idksl"}}},
        {"INSERT INTO B SELECT :IdUser", {{"IdUser", "iduser"}}},
    }};

TEST(Command, RunsStatementsWithDefaultsInOneTransaction) {
    FakeConnection::Log log;
    run_command(R"({"idksl":1234,"idklc":"56"})", move_sublot, [&] { return std::make_unique<FakeConnection>(log); });
    EXPECT_EQ(log.modules, 1);
    EXPECT_EQ(log.transactions, 1);
    EXPECT_EQ(log.commits, 1);
    ASSERT_EQ(log.committed.size(), 2u);
    // The JSON number 1234 is bound as the text "1234", just like a string member. iduser is not
    // in the body, so the second statement gets "0".
    const NamedValues expected_first{{"IdKLC", std::string("56")}, {"IdKSL", std::string("1234")}};
    EXPECT_EQ(log.params[0], expected_first);
    EXPECT_EQ(log.params[1], (NamedValues{{"IdUser", std::string("0")}}));
}

TEST(Command, FailingSecondStatementLeavesNothingOfTheFirst) {
    FakeConnection::Log log;
    log.fail_on = "INSERT INTO B";
    // The empty body is valid here since every key has a default; the failure comes from the
    // second statement alone.
    EXPECT_THROW(run_command("{}", move_sublot, [&] { return std::make_unique<FakeConnection>(log); }), std::runtime_error);
    // Both statements were tried, and the first had succeeded. Its absence from committed is
    // therefore the work of the rollback.
    EXPECT_EQ(log.executed.size(), 2u);
    EXPECT_EQ(log.rollbacks, 1);
    EXPECT_EQ(log.commits, 0);
    EXPECT_TRUE(log.committed.empty());
}

TEST(Command, BadBodyOrBadMemberRunsNothing) {
    FakeConnection::Log log;
    const auto factory = [&] { return std::make_unique<FakeConnection>(log); };
    EXPECT_THROW(run_command("[1234]", move_sublot, factory), InvalidCommandBody);
    EXPECT_THROW(run_command(R"({"idklc":null})", move_sublot, factory), MemberCastError);
    // prepare runs on the parsed body before the factory is called, which makes it the place for
    // checks that need no connection.
    const CommandSteps failing_conversion{
        .prepare = [](CommandBody&) { throw std::invalid_argument("'x' is not a valid integer value"); }};
    EXPECT_THROW(run_command("{}", move_sublot, factory, failing_conversion), std::invalid_argument);
    EXPECT_EQ(log.modules, 0);  // no data module was even created
}

TEST(Command, RoutineRunsOnTheSameConnectionInsideTheTransaction) {
    FakeConnection::Log log;
    const CommandSteps steps{.after_statements = [](CommandContext& c) {
        // Runs through the context's own connection. Its statement joins the same pending list and
        // is committed last, after the two declared statements.
        c.db().execute("UPDATE Balance", {{"IdKSL", c.body().get_string("idksl")}});
    }};
    run_command(R"({"idksl":"9"})", move_sublot, [&] { return std::make_unique<FakeConnection>(log); }, steps);
    EXPECT_EQ(log.modules, 1);
    EXPECT_EQ(log.committed.back(), "UPDATE Balance");
}

// The rows a command decides on are held first, then its checks may refuse it before any
// statement has run; a refusal rolls the transaction back.
TEST(Command, HoldsRunFirstAndAChecksRefusalRunsNoStatement) {
    // Works on a copy, since move_sublot is shared by the other tests and has no holds.
    CommandDecl held = move_sublot;
    held.holds = {{"SELECT IdKSL FROM A WITH (UPDLOCK, HOLDLOCK) WHERE IdKSL = :IdKSL", {{"IdKSL", "idksl"}}}};
    const CommandStatement count{"SELECT COUNT(*) FROM A WHERE IdKSL = :IdKSL", {{"IdKSL", "idksl"}}};
    FakeConnection::Log log;
    const auto factory = [&] { return std::make_unique<FakeConnection>(log); };
    // Declared outside the step so that its value can still be read after a refusal has thrown out
    // of run_command.
    std::optional<std::int64_t> found;
    const CommandSteps check{.before_statements = [&](CommandContext& c) {
        found = c.read_integer(count);
        if (found.value_or(0) == 0) throw std::runtime_error("no such sub-lot");
    }};

    log.row = {std::int64_t{1}};
    run_command(R"({"idksl":7})", held, factory, check);
    EXPECT_EQ(found, 1);
    // The four are the hold, the count and the two declared statements, in that order.
    ASSERT_EQ(log.executed.size(), 4u);
    EXPECT_EQ(log.executed[0], held.holds[0].sql);
    EXPECT_EQ(log.params[0], (NamedValues{{"IdKSL", std::string("7")}}));
    EXPECT_EQ(log.executed[1], count.sql);
    // The hold and the count are missing here because they went through open, not execute.
    EXPECT_EQ(log.committed, (std::vector<std::string>{std::string(move_sublot.statements[0].sql),
                                                       std::string(move_sublot.statements[1].sql)}));

    // A whole number a backend hands as a double reads as that integer; no row, as nothing.
    log = {};
    log.row = {2.0};
    run_command(R"({"idksl":7})", held, factory, check);
    EXPECT_EQ(found, 2);
    // Resetting the Log in place keeps the factory's reference valid and also drops the row, so
    // both reads now answer nothing. The hold finding no row is no refusal in itself; the check
    // that follows throws.
    log = {};
    EXPECT_THROW(run_command(R"({"idksl":8})", held, factory, check), std::runtime_error);
    // found still held 2 from the run before, so the empty value shows that the read happened and
    // overwrote it.
    EXPECT_EQ(found, std::nullopt);
    EXPECT_EQ(log.executed.size(), 2u);  // the hold and the check, no statement
    EXPECT_EQ(log.rollbacks, 1);
    EXPECT_TRUE(log.committed.empty());
}

TEST(Command, IntegerKeysAreCheckedFirstAndBoundAsTheirNumber) {
    FakeConnection::Log log;
    const auto factory = [&] { return std::make_unique<FakeConnection>(log); };
    // integer_keys writes the converted number back as text: " 12" is bound as "12" and "$1F" as
    // "31". The statements thus never see the spelling the client sent.
    run_command(R"({"idksl":" 12","idklc":"$1F"})", move_sublot, factory, integer_keys({"idksl", "idklc"}));
    EXPECT_EQ(log.params[0], (NamedValues{{"IdKLC", std::string("31")}, {"IdKSL", std::string("12")}}));

    // The JSON number 1.5 is refused like the texts, because the check works on the member's text
    // "1.5".
    for (const char* body : {R"({"idksl":"12x"})", R"({"idksl":"1 OR 1=1"})", R"({"idksl":1.5})"})
        EXPECT_THROW(run_command(body, move_sublot, factory, integer_keys({"idksl"})), tovrel::web::EConvertError) << body;
    EXPECT_EQ(log.modules, 1);  // only the first call reached its data module
}

TEST(KeyListCommand, ItemsBecomeOneIntegerParameterEach) {
    // The runner appends the parenthesised parameter list to statement_head, naming the items
    // :Id1, :Id2 and so on after the first part of list. Unlike in run_command, the values are
    // bound as 64-bit integers and not as text.
    const KeyListCommand move_orders{.keys = {{"ids"}, {"state", "1"}},
                                     .list = {"Id", "ids"},
                                     .integers = {{"State", "state"}},
                                     .statement_head = "UPDATE T SET S = :State WHERE Id IN "};
    struct Case {
        std::string_view body;
        std::string statement;
        NamedValues params;
    };
    // Each item is trimmed on both sides before conversion, so " 7 " passes although to_integer
    // alone refuses a trailing blank. In the last case the missing ids defaults to "0", which
    // gives a list with the single item 0 and never an empty IN ().
    const Case cases[] = {
        {R"({"ids":" 12, 7 ,30\t","state":6})",
         "UPDATE T SET S = :State WHERE Id IN (:Id1, :Id2, :Id3)",
         {{"State", std::int64_t{6}}, {"Id1", std::int64_t{12}}, {"Id2", std::int64_t{7}}, {"Id3", std::int64_t{30}}}},
        {R"({"ids":-4})",
         "UPDATE T SET S = :State WHERE Id IN (:Id1)",
         {{"State", std::int64_t{1}}, {"Id1", std::int64_t{-4}}}},
        {"{}", "UPDATE T SET S = :State WHERE Id IN (:Id1)", {{"State", std::int64_t{1}}, {"Id1", std::int64_t{0}}}},
    };
    for (const auto& c : cases) {
        FakeConnection::Log log;
        run_key_list_command(c.body, move_orders, [&] { return std::make_unique<FakeConnection>(log); });
        ASSERT_EQ(log.committed.size(), 1u) << c.body;
        EXPECT_EQ(log.committed[0], c.statement);
        EXPECT_EQ(log.params[0], c.params) << c.body;
    }

    // An item or a further key that is no integer runs nothing.
    for (std::string_view body :
         {R"({"ids":"1,x"})", R"({"ids":"1,,2"})", R"({"ids":"1 2"})", R"({"ids":","})",
          R"({"ids":"1; DELETE FROM T"})", R"({"ids":"1","state":"abc"})", R"({"ids":"1","state":"1.5"})"}) {
        // A fresh Log for each body, so that the zero below speaks for that body alone.
        FakeConnection::Log log;
        EXPECT_THROW(run_key_list_command(body, move_orders, [&] { return std::make_unique<FakeConnection>(log); }), std::exception)
            << body;
        EXPECT_EQ(log.modules, 0) << body;
    }

    // One parameter per item and one per further key: past SQL Server's 2,100 the command
    // is refused with its message before a data module (or a transaction) exists.
    const auto items = [](int n) {
        // The first item is already in the text, so the loop adds n - 1 more. Repeated values are
        // not merged: each 1 takes a parameter of its own, which is what makes the count
        // predictable.
        std::string list = "1";
        for (int i = 1; i < n; ++i) list += ",1";
        return R"({"ids":")" + list + R"("})";
    };
    FakeConnection::Log log;
    const auto factory = [&] { return std::make_unique<FakeConnection>(log); };
    // 2099 items and State make 2100 parameters, exactly the maximum; one more item below makes
    // 2101.
    run_key_list_command(items(2099), move_orders, factory);
    EXPECT_EQ(log.params.at(0).size(), 2100u);
    try {
        run_key_list_command(items(2100), move_orders, factory);
        ADD_FAILURE() << "2101 parameters ran";
    } catch (const tovrel::data::EDBEngineError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The incoming request has too many parameters. The server supports a maximum of 2100 parameters. "
                  "Reduce the number of parameters and resend the request.");
    }
    EXPECT_EQ(log.modules, 1);
}

TEST(CommandBody, DecimalNumbersUnderTheServersSeparator) {
    struct Case {
        std::string_view text;
        char separator;
        double value;
    };
    // Unlike to_integer, to_float accepts a blank behind the number as well, as in " -0,25 ". The
    // expected values are exact in binary, so comparing doubles for equality is sound.
    for (const auto& c : {Case{"2,5", ',', 2.5}, Case{" -0,25 ", ',', -0.25}, Case{"7", ',', 7}, Case{"1E3", ',', 1000},
                          Case{"2.5", '.', 2.5}, Case{"12", '.', 12}})
        EXPECT_EQ(to_float(c.text, c.separator), c.value) << c.text << " " << c.separator;
    struct Bad {
        std::string_view text;
        char separator;
    };
    // Under a comma the point is no separator (nor a thousands separator), and the reverse.
    for (const auto& b : {Bad{"2.5", ','}, Bad{"1.234,5", ','}, Bad{"2,5", '.'}, Bad{"", ','}, Bad{",", ','},
                          Bad{"2,5,1", ','}, Bad{"abc", ','}}) {
        try {
            (void)to_float(b.text, b.separator);
            ADD_FAILURE() << b.text;
        } catch (const tovrel::web::EConvertError& e) {
            EXPECT_EQ(e.what(), "'" + std::string(b.text) + "' is not a valid floating point value");
        }
    }
    // The server's separator is its locale's: the point under the C locale, and under a
    // locale that does not exist. (A fresh process each, as the separator is read once.)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* locale : {"C", "no_SUCH.locale"}) {
        // The child process reports through its exit code, 0 when the separator is the point.
        // LC_ALL is changed only in the child, so the test process keeps its own locale setting.
        EXPECT_EXIT(
            {
                ::setenv("LC_ALL", locale, 1);
                std::_Exit(server_decimal_separator() == '.' ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << locale;
    }
}

TEST(Command, ComputedValuesAreBoundBesideTheBodyTexts) {
    FakeConnection::Log log;
    // Built directly, without a factory or a transaction, because only the binding done by
    // CommandContext matters here.
    FakeConnection db(log);
    auto body = CommandBody::parse(R"({"idksl":12,"qtdcsm":"2,5"})");
    CommandContext context(body, db);
    const CommandStatement issue{"INSERT ... :IdKSL ... :QtdCsm", {{"IdKSL", "idksl"}}};
    // The computed 2.5 is bound as a double next to the text "12" from the body. The member qtdcsm
    // with its "2,5" is not used, as issue does not map it.
    context.run(issue, {{"QtdCsm", 2.5}});
    // The second run passes no computed values and must bind IdKSL alone: values given to one run
    // do not carry over to the next.
    context.run(issue);
    ASSERT_EQ(log.params.size(), 2u);
    EXPECT_EQ(log.params[0], (NamedValues{{"IdKSL", std::string("12")}, {"QtdCsm", 2.5}}));
    EXPECT_EQ(log.params[1], (NamedValues{{"IdKSL", std::string("12")}}));
}

}  // namespace
