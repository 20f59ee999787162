/*
 * Checks the catalogue of tables and the DDL script without running any SQL. The first test holds
 * rules for the whole catalogue, the next two look up chosen tables and columns by name, and the
 * last reads the script as text and in batches. A lookup gives a pointer that is null when the
 * name is missing, so the case loops assert on it before they read through it. Such an assert ends
 * its whole test, and the later cases are then not checked.
 */
#include "schema/ddl.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovrel::schema {
namespace {

TEST(DdlCatalogue, EveryTableHasOneIdentityKeyAndUniqueColumns) {
    // Asserted first because an empty catalogue would otherwise pass the loop without a single
    // check.
    ASSERT_GE(ddl_tables().size(), 70u);
    for (const DdlTable& table : ddl_tables()) {
        int identities = 0;
        std::set<std::string> names;
        for (const DdlColumn& c : table.columns) {
            // The flag adds 0 or 1, so both a table without an identity column and one with two
            // fail the check below.
            identities += c.identity;
            // insert reports false in second when the name is already there. The comparison is by
            // exact bytes, so names that differ only in case or accent count as different.
            EXPECT_TRUE(names.insert(c.name).second) << table.name << "." << c.name;
            // Only a computed column may lack a type, as its type follows from its expression.
            EXPECT_TRUE(c.computed || !c.sql_type.empty()) << table.name << "." << c.name;
        }
        EXPECT_EQ(identities, 1) << table.name;
    }
}

// The keys the service's entities declare, and the tables only its hand-written
// statements name.
TEST(DdlCatalogue, HoldsTheTablesAndKeysTheServiceNames) {
    // A key name isn't unique across tables: IdKSL belongs to both Lotes and Kardex_SubLote, and
    // IdRec to both Recursos and Recebimento. Each key is therefore looked up inside its own
    // table.
    const struct {
        const char* table;
        const char* key;
    } cases[] = {
        {"Bancos", "IdBanco"},
        {"CategMP", "IdCatMP"},
        {"Estados", "IdUF"},
        {"Família", "IdCatFAM"},
        {"Máquinas", "IdMaq"},
        {"Horários", "IdHora"},
        {"Especificações", "IdEMP"},
        {"PessoaFJ", "IdPess"},
        {"Peças", "IdPeca"},
        {"ContasPR", "IdContasPR"},
        {"Lotes", "IdKSL"},
        {"Kardex_SubLote", "IdKSL"},
        {"Inventário", "IdInv"},
        {"ItensNF_UDs", "IdUD"},
        {"Carga", "IdUdV"},
        {"Pedidos", "IdPedido"},
        {"Produtos", "IdProd"},
        {"Recursos", "IdRec"},
        {"NatFiscal", "IdNat"},
        {"Usuarios", "IdUser"},
        {"Kardex", "IdKardex"},
        {"ItensNF_Volumes", "IdUdV"},
        {"Itens Pedido", "IdItemP"},
        {"Recebimento", "IdRec"},
        {"NFs", "IdNF"},
        {"NFs_Itens", "IdItemNF"},
        {"Reservas", "IdRes"},
        {"Projetos", "IdPRJ"},
        {"Regua", "IdRegua"},
        {"DataInv", "IdDI"},
        {"Itens Nota", "IdItem"},
        {"Notas", "IdNota"},
        {"ContatosFJ", "IdCTatoFJ"},
        {"PedVenda", "IdPV"},
        {"Peças_Log", "IdLog"},
    };
    for (const auto& c : cases) {
        const DdlTable* table = find_table(c.table);
        ASSERT_NE(table, nullptr) << c.table;
        const DdlColumn* key = table->find(c.key);
        ASSERT_NE(key, nullptr) << c.table << "." << c.key;
        EXPECT_TRUE(key->identity) << c.table << "." << c.key;
        EXPECT_EQ(key->sql_type, "int");
    }
}

TEST(DdlCatalogue, SecondSpellingsAreComputedAndTypesFollowTheValueTypes) {
    // Computed columns are expected with an empty type. The type is the bare name, "nvarchar"
    // without a size, because the length is a field of its own.
    const struct {
        const char* table;
        const char* column;
        const char* type;
        bool computed;
    } cases[] = {
        {"Peças", "IdPeça", "", true},
        {"Produtos", "Gestão", "", true},
        {"PessoaFJ", "Razão", "", true},
        {"NatFiscal", "Saída", "", true},
        {"NFs", "Emissão", "", true},
        {"Itens Pedido", "Preço", "money", false},  // a column of its own, not a second spelling
        {"Bancos", "multa_dia", "real", false},
        {"Bancos", "Ativa", "bit", false},
        {"FormaPgto", "ForaSQM", "tinyint", false},
        {"FormaPgto", "Data1", "smallint", false},
        {"CategFISC", "ClasseF", "float", false},
        {"Inventário", "CIMat", "money", false},
        {"Conta_Obs", "RgCTAO", "uniqueidentifier", false},
        {"ContasPR", "EmitiuEm", "datetime", false},
        {"Bancos", "Banco", "nvarchar", false},
    };
    for (const auto& c : cases) {
        const DdlTable* table = find_table(c.table);
        ASSERT_NE(table, nullptr) << c.table;
        const DdlColumn* column = table->find(c.column);
        ASSERT_NE(column, nullptr) << c.table << "." << c.column;
        EXPECT_EQ(column->computed, c.computed) << c.column;
        EXPECT_EQ(column->sql_type, c.type) << c.column;
    }
    EXPECT_EQ(find_table("Usuarios")->find("pwrd")->length, 255);
    // A type that takes no length, such as int, has 0 here.
    EXPECT_EQ(find_table("Peças")->find("IdPeca")->length, 0);
}

TEST(DdlScript, HasNoForeignKeysAndSplitsIntoBatches) {
    EXPECT_EQ(ddl_script().find("FOREIGN KEY"), std::string_view::npos);
    EXPECT_EQ(ddl_script().find("REFERENCES"), std::string_view::npos);
    const auto batches = ddl_batches();
    ASSERT_GE(batches.size(), 2u);
    // GO is a separator for client tools and not a T-SQL statement, so one left inside a batch
    // would be a syntax error on the server.
    for (auto batch : batches) EXPECT_EQ(batch.find("\nGO"), std::string_view::npos);
    // SQL Server wants CREATE VIEW to be the first statement of its batch, which is one reason the
    // script can't be sent as a single text.
    EXPECT_NE(batches.back().find("CREATE VIEW [Inventario]"), std::string_view::npos);
}

}  // namespace
}  // namespace tovrel::schema
