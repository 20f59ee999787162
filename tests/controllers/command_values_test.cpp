// Values a command converts itself: decimal quantities under the server's separator,
// and computed values bound beside the body's texts.
#include "controllers/command.hpp"

#include <gtest/gtest.h>

namespace {
using namespace tovrel;
using namespace tovrel::controllers;

// A wrong separator, a second separator, a lone separator, empty text and letters are all refused,
// while outer blanks, a sign and an exponent pass.
TEST(CommandValues, DecimalNumbersUnderTheServersSeparator) {
    struct Case { std::string_view text; char separator; double value; };
    // These values are exact in binary, so plain equality holds; a case such as 0.1 would rest on
    // rounding.
    for (const auto& c : {Case{"2,5", ',', 2.5}, Case{" -0,25 ", ',', -0.25}, Case{"7", ',', 7}, Case{"1E3", ',', 1000},
                          Case{"2.5", '.', 2.5}, Case{"12", '.', 12}})
        EXPECT_EQ(to_float(c.text, c.separator), c.value) << c.text << " " << c.separator;
    struct Bad { std::string_view text; char separator; };
    // Under a comma the point is no separator (nor a thousands separator), and the reverse.
    for (const auto& b : {Bad{"2.5", ','}, Bad{"1.234,5", ','}, Bad{"2,5", '.'}, Bad{"", ','}, Bad{",", ','},
                          Bad{"2,5,1", ','}, Bad{"abc", ','}}) {
        // Caught by hand instead of with EXPECT_THROW because the message is compared too.
        try {
            (void)to_float(b.text, b.separator);
            ADD_FAILURE() << b.text;
        } catch (const web::EConvertError& e) {
            // The message quotes the text as received, so empty input reads '' is not a valid
            // floating point value.
            EXPECT_EQ(e.what(), "'" + std::string(b.text) + "' is not a valid floating point value");
        }
    }
    // The result depends on the machine's settings, so both separators are accepted here.
    const char server = server_decimal_separator();
    EXPECT_TRUE(server == '.' || server == ',');
}

struct RecordingConnection : CommandConnection {
    void start_transaction() override {}
    void commit() override {}
    void rollback() override {}
    // One entry per executed statement, in call order; the SQL text is dropped.
    void execute(std::string_view, const NamedValues& values) override { params.push_back(values); }
    void open(std::string_view, const NamedValues&,
              const std::function<void(const std::vector<persistence::TParamValue>&)>&) override {}
    std::vector<NamedValues> params;
};

TEST(CommandValues, ComputedValuesAreBoundBesideTheBodyTexts) {
    auto body = CommandBody::parse(R"({"idksl":12,"qtdcsm":"2,5"})");
    RecordingConnection db;
    CommandContext context(body, db);
    // The pair ties parameter IdKSL to body key idksl. The JSON number 12 is bound as the text
    // "12".
    const CommandStatement issue{"INSERT ... :IdKSL ... :QtdCsm", {{"IdKSL", "idksl"}}};
    context.run(issue, {{"QtdCsm", 2.5}});
    // Run again without the computed value: had the first run's 2.5 stayed in the context,
    // params[1] would hold a second entry.
    context.run(issue);
    ASSERT_EQ(db.params.size(), 2u);
    EXPECT_EQ(db.params[0], (NamedValues{{"IdKSL", std::string("12")}, {"QtdCsm", 2.5}}));
    EXPECT_EQ(db.params[1], (NamedValues{{"IdKSL", std::string("12")}}));
}

}  // namespace
