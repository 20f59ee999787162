/*
 * Turns the parsed statements of a T-SQL batch into SQLite SQL, and reports the names and SQL
 * Server types of the result columns. batch() takes the statements in order and hands them to a
 * writer for their kind; the writers meet in query(), core(), table_ref() and expr(), which call
 * one another for nested queries. An expression travels as SQL text together with its type, and
 * conversions are chosen from those types. Sources must be collected into a Scope before an
 * expression over them is written. The writers share out_, uses_now_, derived_sql_ and
 * select_width_; a construct they cannot express throws TranslateError with its position.
 */
#include "platform/data/tsql/emitter.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <optional>

#include "platform/data/tsql/functions.hpp"
#include "platform/data/tsql/lexer.hpp"
#include "platform/data/tsql/text.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::tsql {
namespace {

// `text` between two `quote` characters, a quote inside it doubled.
std::string enclosed(std::string_view text, char quote) {
    // For example it's between single quotes becomes 'it''s', and an empty text gives just the two
    // quotes.
    std::string s(1, quote);
    for (char c : text) {
        if (c == quote) s += quote;
        s += c;
    }
    return s + quote;
}

// Names are quoted even when plain, so a table or column called Order or holding a space is not
// read as SQLite syntax.
std::string quote_name(std::string_view name) { return enclosed(name, '"'); }
std::string quote_text(std::string_view text) { return enclosed(text, '\''); }

// Types of results that do not depend on the operands. The name counts as well as the class: it is
// handed to tsql_to() as text and reported as the type of a result column.
const SqlType int_type = SqlType::of(TypeClass::integer, "int");
const SqlType bit_type = SqlType::of(TypeClass::bit, "bit");
const SqlType float_type = SqlType::of(TypeClass::floating, "float");
const SqlType datetime_type = SqlType::of(TypeClass::datetime, "datetime");
const SqlType nvarchar_type = SqlType::of(TypeClass::text, "nvarchar(4000)");

// SQL Server's data type precedence, high wins, for the result of arithmetic and CASE.
int precedence(const SqlType& t) {
    // Just the order of the numbers matters. An unknown type ranks 0, so it gives way to a number,
    // a datetime, a text or a guid. The integer class holds several widths, which is why bigint is
    // told apart by its name.
    switch (t.cls) {
        case TypeClass::datetime: return 8;
        case TypeClass::floating: return 7;
        case TypeClass::decimal: return 6;
        case TypeClass::money: return 5;
        case TypeClass::integer: return t.name == "bigint" ? 4 : 3;
        case TypeClass::bit: return 2;
        case TypeClass::guid: return 1;
        case TypeClass::text: return 1;
        default: return 0;
    }
}
// On equal rank the left type stays, name included: nvarchar(5) against nvarchar(9) gives
// nvarchar(5), while int against bigint gives bigint because 4 beats 3. The result refers to one
// of the arguments, so both must outlive its use.
const SqlType& dominant(const SqlType& a, const SqlType& b) { return precedence(b) > precedence(a) ? b : a; }

// An expression already written as SQLite SQL, with the SQL Server type its value has. Most
// results are built by position as Typed{sql, type}, so the first two fields must keep their
// order. Without a type the class is unknown, as for NULL and parameters, and conversions are then
// left to run time.
struct Typed {
    std::string sql;
    SqlType type;
    bool is_column = false;  // a bare column reference
    bool stored = false;     // ...to a stored column of a (STRICT) table: its values have its type
    bool is_parameter = false;
    std::string written_name;  // a bare column's name as the statement wrote it
};

// One entry of a FROM clause as names are looked up in it. The table pointer is not owned: it
// leads into the catalogue, the tables created by this batch or a TableInfo local to the writer,
// so a Source is used within one statement and not kept.
struct Source {
    std::string key;      // alias, else the table name as written
    std::string emitted;  // qualifier in the output
    const TableInfo* table = nullptr;
    bool derived = false;
    std::vector<ColumnInfo> derived_columns;
    // False for a table the catalogue does not have. A missing column is an error in a known
    // source, but is left for SQLite to judge in an unknown one.
    bool known() const { return table || derived; }

    // The whole list is searched without letter case before accents are ignored too, so an exact
    // column later in the list wins over a merely similar one before it.
    const ColumnInfo* find(std::string_view written) const {
        if (table) return table->find(written);
        for (const auto& c : derived_columns)
            if (same_name(c.name, written)) return &c;
        for (const auto& c : derived_columns)
            if (same_name_folded(c.name, written)) return &c;
        return nullptr;
    }
};

// The sources one SELECT can name, in the order of its FROM clause, with the enclosing SELECT
// behind parent. Lookups go outwards along parent, which is how a correlated subquery reaches its
// outer row. The parent belongs to a caller still running.
struct Scope {
    std::vector<Source> sources;
    const Scope* parent = nullptr;
    // Select-list aliases an ORDER BY may name.
    std::vector<std::pair<std::string, SqlType>> aliases;
};

// names and types run in parallel, one entry for each known output column. A name is empty when
// the column is an expression without an alias. Derived tables, views and value subqueries take
// their column types from here.
struct QueryResult {
    std::string sql;
    std::vector<std::string> names;
    std::vector<SqlType> types;
};

// Meant for one batch: batch() moves the collected output away at the end, and the catalogue is
// held by reference, so it must outlive the emitter.
class Emitter {
public:
    explicit Emitter(const Catalogue& catalogue) : catalogue_(catalogue) {}

    // The statements are not const because UPDATE takes its FROM tree apart. A later SELECT or key
    // query overwrites the column names and types of an earlier one, so with two SELECTs the
    // second one is described.
    Emitted batch(std::vector<StatementPtr>& statements) {
        for (std::size_t i = 0; i < statements.size(); ++i) {
            Statement& st = *statements[i];
            if (st.kind == Statement::Kind::insert && st.values.size() == 1 && i + 1 < statements.size() &&
                is_identity_query(*statements[i + 1])) {
                // INSERT ...; SELECT SCOPE_IDENTITY() AS k: one statement that returns the new key.
                const SelectItem& item = statements[i + 1]->query->cores[0].items[0];
                // This path does not pass through statement(), which clears the flag for the
                // others. Left set by an earlier GETDATE(), it would put a clock in front of an
                // INSERT that reads none.
                uses_now_ = false;
                // RETURNING gives one row for a row inserted, which is why this form is kept to a
                // single VALUES row. insert() has run by the time with_clock() looks at uses_now_,
                // so a GETDATE() among the values is seen.
                out_.statements.push_back({with_clock(insert(st) + " RETURNING rowid AS " + quote_name(item.alias))});
                out_.column_names = {item.alias};
                out_.column_types = {"numeric(38,0)"};
                // The SELECT that asked for the key has been folded into the INSERT, so it is
                // stepped over here.
                ++i;
                continue;
            }
            if (st.kind == Statement::Kind::insert && st.values.empty() && i + 1 < statements.size() &&
                is_identity_query(*statements[i + 1])) {
                // INSERT ... SELECT ...; SELECT SCOPE_IDENTITY() AS k: the key of the last row
                // this insert added (not a trigger's), NULL when it added none.
                statement(st);
                const SelectItem& item = statements[i + 1]->query->cores[0].items[0];
                // This has to come directly after the insert: changes() and last_insert_rowid()
                // tell of the latest change on the connection. Without the test on changes(), an
                // insert that added nothing would report the key of some earlier one.
                out_.statements.push_back(
                    {"SELECT CASE WHEN changes() > 0 THEN last_insert_rowid() END AS " + quote_name(item.alias)});
                out_.column_names = {item.alias};
                out_.column_types = {"numeric(38,0)"};
                ++i;
                continue;
            }
            statement(st);
            if (st.kind == Statement::Kind::select) {
                out_.column_names = last_names_;
                out_.column_types.clear();
                for (const auto& t : last_types_) out_.column_types.push_back(t.name);
            }
        }
        return std::move(out_);
    }

private:
    const Catalogue& catalogue_;
    Emitted out_;
    // Set by function() when it writes GETDATE() and read once the statement's text is complete.
    // with_clock() then adds the clock; computed columns, views and index filters refuse it
    // instead.
    bool uses_now_ = false;
    std::vector<std::string> last_names_;
    std::vector<SqlType> last_types_;

    [[noreturn]] static void fail(const std::string& what, std::size_t position) {
        throw TranslateError(what, position);
    }

    // The call must be the whole select item, with no FROM and no WHERE. SELECT SCOPE_IDENTITY() +
    // 1 does not qualify, since its root is a binary expression; it is translated as an ordinary
    // SELECT over last_insert_rowid().
    static bool is_identity_query(const Statement& st) {
        if (st.kind != Statement::Kind::select || st.query->cores.size() != 1) return false;
        const SelectCore& c = st.query->cores[0];
        if (c.from || c.where || c.items.size() != 1 || !c.items[0].expr) return false;
        const Expr& e = *c.items[0].expr;
        return e.kind == ExprKind::function && (same_name(e.text, "SCOPE_IDENTITY") || same_name(e.text, "@@IDENTITY"));
    }

    // A table of the catalogue, or one this batch creates.
    const TableInfo* table(std::string_view written) const {
        // Newest first, and before the catalogue, so that a table created twice in the batch is
        // seen with its latest columns and a table in the catalogue is hidden by one of that name
        // created here.
        for (auto it = out_.created_tables.rbegin(); it != out_.created_tables.rend(); ++it)
            if (same_name_folded(it->name, written)) return &*it;
        return catalogue_.find(written);
    }
    std::string table_name(std::string_view written) const {
        // The declared spelling replaces the written one because the lookup ignores accents, while
        // SQLite matches identifiers without regard to ASCII letter case alone. An unknown table
        // keeps its written name and is left for SQLite to find.
        const TableInfo* t = table(written);
        return quote_name(t ? t->name : std::string(written));
    }

    // ---- statements ----------------------------------------------------------------

    void statement(Statement& st) {
        // The clock belongs to one statement, so the flag starts clear here. CREATE TABLE, CREATE
        // VIEW and DROP return early from the switch because they add several statements
        // themselves, and an ignored statement adds nothing.
        uses_now_ = false;
        std::string body;
        switch (st.kind) {
            case Statement::Kind::select: {
                QueryResult r = query(*st.query, nullptr);
                last_names_ = std::move(r.names);
                last_types_ = std::move(r.types);
                body = std::move(r.sql);
                break;
            }
            case Statement::Kind::insert: body = insert(st); break;
            case Statement::Kind::update: body = update(st, nullptr); break;
            case Statement::Kind::delete_: body = delete_(st, nullptr); break;
            case Statement::Kind::if_exists: body = if_exists(st); break;
            case Statement::Kind::create_table: create_table(st); return;
            case Statement::Kind::create_view: create_view(st); return;
            case Statement::Kind::drop_table: drop_table(st); return;
            case Statement::Kind::create_index: body = create_index(st); break;
            case Statement::Kind::ignored: return;
        }
        out_.statements.push_back({with_clock(std::move(body))});
    }

    // GETDATE() is one value throughout a statement: read once into a materialised CTE.
    std::string with_clock(std::string body) {
        // To be called when the body is finished, since writing its expressions is what sets the
        // flag. The WITH clause stands before the whole statement, where SQLite accepts it for
        // SELECT, INSERT, UPDATE and DELETE alike.
        if (!uses_now_) return body;
        return "WITH \"tsql$now\"(v) AS MATERIALIZED (SELECT tsql_now()) " + body;
    }

    // exists_condition is the finished EXISTS test of an enclosing IF, or null for a plain INSERT.
    std::string insert(const Statement& st, const std::string* exists_condition = nullptr) {
        const TableInfo* info = table(st.target.back());
        // columns and names run in parallel. A column the table is not known to have is a null
        // pointer beside its written name: it is still named in the INSERT, but its value is
        // stored without conversion.
        std::vector<const ColumnInfo*> columns;
        std::vector<std::string> names;
        if (!st.columns.empty()) {
            for (const auto& c : st.columns) {
                const ColumnInfo* col = info ? info->find(c) : nullptr;
                columns.push_back(col);
                names.push_back(col ? col->name : c);
            }
        } else if (info) {
            // Without a column list SQL Server fills every column but the identity and the computed ones.
            for (const auto& c : info->columns)
                if (!c.computed && !c.identity) {
                    columns.push_back(&c);
                    names.push_back(c.name);
                }
        }
        std::string sql = "INSERT INTO " + table_name(st.target.back());
        if (!names.empty()) {
            sql += " (";
            for (std::size_t i = 0; i < names.size(); ++i) sql += (i ? ", " : "") + quote_name(names[i]);
            sql += ")";
        }
        std::vector<SqlType> targets;
        targets.reserve(columns.size());
        for (const auto* c : columns) targets.push_back(c ? c->type : SqlType{});
        std::string source;
        if (!st.values.empty()) {
            // Row values have no FROM, so the scope stays empty; a bare column name in them is
            // then refused as invalid rather than passed on.
            Scope scope;
            source = "VALUES ";
            for (std::size_t r = 0; r < st.values.size(); ++r) {
                source += r ? ", (" : "(";
                for (std::size_t i = 0; i < st.values[r].size(); ++i) {
                    Typed v = expr(*st.values[r][i], scope);
                    // A value beyond the known columns gets an unknown target type, which assign()
                    // leaves as it is.
                    source += (i ? ", " : "") + assign(std::move(v), i < targets.size() ? targets[i] : SqlType{});
                }
                source += ")";
            }
        } else {
            // A lone * is one item but stands for several columns, so it is exempt from the count.
            // Looking at the first SELECT is enough, because query() checks the other arms of a
            // UNION against it.
            if (!targets.empty() && st.query->cores[0].items.size() != targets.size() &&
                !(st.query->cores[0].items.size() == 1 && st.query->cores[0].items[0].expr->kind == ExprKind::star))
                fail("INSERT names " + std::to_string(targets.size()) + " columns but SELECT gives " +
                         std::to_string(st.query->cores[0].items.size()),
                     st.position);
            // The targets travel through query() to core(), which wraps the listed expressions in
            // assign(). Columns that come from a * are taken over as SQLite reads them.
            source = query(*st.query, nullptr, &targets).sql;
        }
        // VALUES takes no WHERE, so the rows become a subquery that the condition filters as a
        // whole. IF NOT EXISTS (q) INSERT INTO t (a) VALUES (1), with a an int, becomes INSERT
        // INTO "t" ("a") SELECT * FROM (VALUES (1)) WHERE NOT EXISTS (q).
        if (exists_condition) return sql + " SELECT * FROM (" + source + ") WHERE " + *exists_condition;
        return sql + " " + source;
    }

    std::string if_exists(Statement& st) {
        // The test moves into the WHERE of the guarded statement, so test and change run as one
        // statement and a failed test changes no rows. A GETDATE() in either part sets the same
        // flag, and one clock then serves both. A body that is neither INSERT nor UPDATE is
        // written as a DELETE.
        QueryResult condition = query(*st.query, nullptr);
        const std::string test = std::string(st.negated ? "NOT " : "") + "EXISTS (" + condition.sql + ")";
        Statement& body = *st.body;
        if (body.kind == Statement::Kind::insert) return insert(body, &test);
        if (body.kind == Statement::Kind::update) return update(body, &test);
        return delete_(body, &test);
    }

    // Finds the target of UPDATE/DELETE in its FROM tree, removes it, and collects the join
    // conditions that tied it in; returns the remaining tree (null when nothing remains).
    TableRefPtr detach(TableRefPtr node, std::string_view target, const TableRef*& found, std::vector<ExprPtr>& kept) {
        if (!node) return node;
        if (node->kind == TableRef::Kind::table) {
            // A table with an alias answers to the alias alone. In UPDATE a ... FROM T a JOIN T b
            // the first T is taken and the second stays in the tree.
            const bool match = node->alias.empty() ? same_name_folded(node->table(), target)
                                                   : same_name_folded(node->alias, target);
            if (match && !found) {
                found = node.get();
                // found keeps pointing at this node after it has left the tree, so the node is
                // stored for as long as the emitter lives; update() still reads its table name and
                // alias.
                detached_.push_back(std::move(node));
                return nullptr;
            }
            return node;
        }
        if (node->kind != TableRef::Kind::join) return node;
        // Shows whether the left side held the target. If it did, the right side is not searched
        // and keeps its tables, even one of the same name.
        const TableRef* before = found;
        node->left = detach(std::move(node->left), target, found, kept);
        if (!node->left) {
            // Moving an ON condition to the WHERE clause keeps the meaning of an inner join. For
            // an outer join it would drop the rows that found no partner, so that form is refused.
            if (node->join != JoinKind::inner && node->join != JoinKind::cross)
                fail("unsupported T-SQL construct outer join on the target of UPDATE/DELETE", node->position);
            if (node->on) kept.push_back(std::move(node->on));
            // The target was the whole left side, so the join shrinks to its right side. From T a
            // JOIN S b ON a.id = b.id only S b remains, and a.id = b.id goes to kept, later to
            // become part of the WHERE.
            return std::move(node->right);
        }
        if (found == before) {
            node->right = detach(std::move(node->right), target, found, kept);
            if (!node->right) {
                if (node->join != JoinKind::inner && node->join != JoinKind::cross)
                    fail("unsupported T-SQL construct outer join on the target of UPDATE/DELETE", node->position);
                if (node->on) kept.push_back(std::move(node->on));
                return std::move(node->left);
            }
        }
        return node;
    }
    std::vector<TableRefPtr> detached_;

    // The FROM tree is rearranged in place: the target leaves it.
    std::string update(Statement& st, const std::string* exists_condition) {
        // SQLite's UPDATE ... FROM joins the updated table to the FROM tree by itself. The target
        // must therefore not appear there again, or each row would meet a second, unrelated copy
        // of the table; detach() takes it out.
        const std::string& target = st.target.back();
        const TableRef* found = nullptr;
        std::vector<ExprPtr> conditions;
        TableRefPtr from = detach(std::move(st.from), target, found, conditions);
        const std::string table_written = found ? found->table() : target;
        const std::string alias = found ? found->alias : std::string();

        Scope scope;
        Source self;
        self.key = alias.empty() ? table_written : alias;
        self.table = table(table_written);
        self.emitted = alias.empty() ? table_name(table_written) : quote_name(alias);
        // The target comes first, so in a lookup of an unqualified name it is tried ahead of the
        // other sources.
        scope.sources.push_back(self);
        std::string from_sql;
        if (from) {
            // Sources first, text second: table_ref() needs the derived tables translated by
            // collect_sources(), and its ON conditions look names up in the filled scope.
            collect_sources(*from, scope, nullptr);
            from_sql = " FROM " + table_ref(*from, scope);
        }
        std::string sql = "UPDATE " + table_name(table_written) + (alias.empty() ? "" : " AS " + quote_name(alias)) +
                          " SET ";
        for (std::size_t i = 0; i < st.sets.size(); ++i) {
            const auto& [column, value] = st.sets[i];
            // The qualifier may be the alias or the table's own name. It is checked here and then
            // dropped, since SQLite takes a bare column name on the left of SET.
            if (column.size() > 1 && !same_name_folded(column[column.size() - 2], self.key) &&
                !same_name_folded(column[column.size() - 2], table_written))
                fail("SET names a column of another table", value->position);
            const ColumnInfo* col = self.table ? self.table->find(column.back()) : nullptr;
            if (col && col->computed) fail("column " + col->name + " is computed and cannot be set", value->position);
            sql += (i ? ", " : "") + quote_name(col ? col->name : column.back()) + " = " +
                   assign(expr(*value, scope), col ? col->type : SqlType{});
        }
        sql += from_sql;
        std::vector<std::string> where;
        where.reserve(conditions.size() + 2);
        // These tie the target to the rest of the FROM tree. Left out, the update would pair its
        // rows with every row of the other tables.
        for (const auto& c : conditions) where.push_back(expr(*c, scope).sql);
        if (st.where) where.push_back(expr(*st.where, scope).sql);
        if (exists_condition) where.push_back(*exists_condition);
        return sql + where_clause(where);
    }

    static std::string where_clause(const std::vector<std::string>& conditions) {
        // With no conditions there is no WHERE at all. The parts are joined by AND without
        // parentheses of their own, which relies on expr() closing an OR in parentheses, as
        // logic_chain() does.
        if (conditions.empty()) return {};
        std::string s = " WHERE ";
        for (std::size_t i = 0; i < conditions.size(); ++i) s += (i ? " AND " : "") + conditions[i];
        return s;
    }

    std::string delete_(Statement& st, const std::string* exists_condition) {
        const std::string& target = st.target.back();
        Scope scope;
        std::vector<std::string> where;
        // Without a FROM clause the statement maps directly onto SQLite's DELETE. With one, the
        // rows are picked by a subquery, because SQLite's DELETE has no join.
        if (!st.from) {
            Source self;
            self.key = target;
            self.table = table(target);
            self.emitted = table_name(target);
            scope.sources.push_back(self);
            if (st.where) where.push_back(expr(*st.where, scope).sql);
            if (exists_condition) where.push_back(*exists_condition);
            return "DELETE FROM " + table_name(target) + where_clause(where);
        }
        collect_sources(*st.from, scope, nullptr);
        const Source* self = nullptr;
        // Aliases are tried before table names: in DELETE a FROM T a JOIN T b the alias decides
        // which of the two is meant. A derived table cannot be the target. self points into
        // scope.sources, which must not grow from here on.
        for (const auto& s : scope.sources)
            if (same_name_folded(s.key, target) && !s.derived) {
                self = &s;
                break;
            }
        if (!self) {
            // DELETE T FROM X AS a ...: T may be the table of an alias.
            for (const auto& s : scope.sources)
                if (s.table && same_name_folded(s.table->name, target)) {
                    self = &s;
                    break;
                }
        }
        if (!self) fail("DELETE target " + target + " is not in its FROM clause", st.position);
        std::string from_sql = table_ref(*st.from, scope);
        if (st.where) where.push_back(expr(*st.where, scope).sql);
        if (exists_condition) where.push_back(*exists_condition);
        const std::string base = self->table ? quote_name(self->table->name) : table_name(target);
        // A single table without an alias needs no subquery: its conditions can stand on the
        // DELETE itself.
        if (st.from->kind == TableRef::Kind::table && st.from->alias.empty())
            return "DELETE FROM " + base + where_clause(where);
        // DELETE a FROM T a JOIN S b ON a.id = b.id, with int ids, becomes DELETE FROM "T" WHERE
        // rowid IN (SELECT "a".rowid FROM "T" AS "a" INNER JOIN "S" AS "b" ON ("a"."id" =
        // "b"."id")). A row that meets several partners appears more than once in the list, which
        // IN does not mind.
        return "DELETE FROM " + base + " WHERE rowid IN (SELECT " + self->emitted + ".rowid FROM " + from_sql +
               where_clause(where) + ")";
    }

    // ---- DDL -------------------------------------------------------------------------

    void create_table(const Statement& st) {
        // Works in two passes. The first gives info the columns with their declared types, so that
        // a computed column can read one declared after it; the second writes the SQL and fills in
        // the types of computed columns as it reaches them.
        const std::string& name = st.target.back();
        TableInfo info;
        info.name = name;
        std::vector<std::string> pk;
        // Keys declared for the table and keys declared at a column end in one list, whose length
        // decides below how the key is written.
        for (const auto& c : st.primary_key) pk.push_back(c);
        for (const auto& c : st.column_defs)
            if (c.primary_key) pk.push_back(c.name);
        for (const auto& c : st.column_defs) {
            for (const auto& other : info.columns)
                if (same_name(other.name, c.name)) fail("column " + c.name + " declared twice", c.position);
            ColumnInfo col{c.name, {}, c.identity, c.computed != nullptr};
            if (!c.computed) {
                col.type = classify(c.type);
                if (col.type.cls == TypeClass::unknown) fail("unsupported T-SQL type " + c.type.text(), c.position);
            }
            info.columns.push_back(std::move(col));
        }
        Scope scope;
        Source self;
        self.key = name;
        self.table = &info;  // a computed column reads the columns declared with it
        self.emitted = quote_name(name);
        scope.sources.push_back(self);

        std::string sql = "CREATE TABLE " + quote_name(name) + " (";
        std::size_t identities = 0;
        for (std::size_t i = 0; i < st.column_defs.size(); ++i) {
            const ColumnDef& def = st.column_defs[i];
            ColumnInfo& col = info.columns[i];
            sql += (i ? ", " : "") + quote_name(def.name) + " ";
            if (def.computed) {
                Typed value = expr(*def.computed, scope);
                // GETDATE() is written as a subquery on the clock of the statement, and a
                // generated column can hold no subquery.
                if (uses_now_) fail("a computed column cannot read GETDATE()", def.position);
                col.type = value.type.cls == TypeClass::unknown ? SqlType{} : value.type;
                sql += std::string(storage_of(col.type.cls));
                // Sorting and comparing text follow the column's collation in SQLite, so it is
                // declared with the column; this holds for computed and plain text columns alike.
                if (col.type.cls == TypeClass::text) sql += " COLLATE " + std::string(collation_name);
                sql += " GENERATED ALWAYS AS (" + value.sql + ") VIRTUAL";
                continue;
            }
            sql += storage_of(col.type.cls);
            // A key of one column is written at that column, whichever way it was declared,
            // because SQLite accepts AUTOINCREMENT in that place alone.
            const bool single_key = pk.size() == 1 && same_name(pk[0], def.name);
            if (def.identity) {
                ++identities;
                // SQLite allows AUTOINCREMENT just for an INTEGER PRIMARY KEY.
                if (col.type.cls != TypeClass::integer)
                    fail("IDENTITY on a column that is not an integer", def.position);
                // An identity column in a table without any key becomes the primary key. Where
                // another column, or several, form the key there is no such way out, and the table
                // is refused.
                if (!single_key && !pk.empty()) fail("IDENTITY on a column that is not the primary key", def.position);
                // An INTEGER PRIMARY KEY is the rowid under another name. That is why batch() can
                // return the new identity with RETURNING rowid or last_insert_rowid().
                sql += " PRIMARY KEY AUTOINCREMENT";
            } else if (single_key) {
                sql += " PRIMARY KEY";
            }
            if (col.type.cls == TypeClass::text) sql += " COLLATE " + std::string(collation_name);
            if (def.not_null || single_key || def.identity) sql += " NOT NULL";
            // SQLite needs the parentheses when a default is an expression such as a function call
            // and not a bare literal.
            if (def.default_value) sql += " DEFAULT (" + default_value(*def.default_value, col.type) + ")";
        }
        if (identities > 1) fail("more than one IDENTITY column", st.position);
        const bool inline_key = pk.size() == 1;
        // A key of several columns becomes a table constraint, with the columns in their declared
        // spelling. A single one was written at its column already and is just checked for
        // existence.
        if (!inline_key && !pk.empty()) {
            sql += ", PRIMARY KEY (";
            for (std::size_t i = 0; i < pk.size(); ++i) {
                const ColumnInfo* c = info.find(pk[i]);
                if (!c) fail("primary key names unknown column " + pk[i], st.position);
                sql += (i ? ", " : "") + quote_name(c->name);
            }
            sql += ")";
        } else if (inline_key && !info.find(pk[0])) {
            fail("primary key names unknown column " + pk[0], st.position);
        }
        sql += ") STRICT";

        record(std::move(sql), std::move(info));
    }

    // A created table or view and its catalogue rows.
    void record(std::string ddl, TableInfo info) {
        const std::string& name = info.name;
        // The catalogue table is created first, so the DELETE and INSERT below work in a database
        // that never had one. The old rows go before the new ones come, or a table created again
        // would keep columns of its former self.
        out_.statements.push_back({catalogue_ddl(), false});
        out_.statements.push_back({std::move(ddl)});
        out_.statements.push_back(
            {"DELETE FROM " + quote_name(catalogue_table) + " WHERE table_name = " + quote_text(name), false});
        std::string rows = "INSERT INTO " + quote_name(catalogue_table) +
                           " (table_name, ordinal, column_name, sqlserver_type, is_identity, is_computed) VALUES ";
        for (std::size_t i = 0; i < info.columns.size(); ++i) {
            const ColumnInfo& c = info.columns[i];
            // Ordinals count from 1 in the order of declaration, so the first column gets 1.
            rows += (i ? ", (" : "(") + quote_text(name) + ", " + std::to_string(i + 1) + ", " + quote_text(c.name) + ", " +
                    quote_text(c.type.name) + ", " + (c.identity ? "1" : "0") + ", " + (c.computed ? "1" : "0") + ")";
        }
        out_.statements.push_back({std::move(rows), false});
        // Lets later statements of this batch resolve the table, though its rows reach the
        // database only when the output runs. name refers into info and must not be used after
        // this move.
        out_.created_tables.push_back(std::move(info));
    }

    void create_view(const Statement& st) {
        QueryResult r = query(*st.query, nullptr);
        // The clock is added by with_clock(), which a view's text does not pass through; its
        // reference to the clock would have nothing to read.
        if (uses_now_) fail("a view cannot read GETDATE()", st.position);
        TableInfo info;
        info.name = st.target.back();
        for (std::size_t i = 0; i < r.names.size(); ++i) {
            // Other statements find a view's columns by name through the catalogue, so each must
            // have one. COUNT(*) without an alias, for instance, is refused with its position
            // counted from 1.
            if (r.names[i].empty())
                fail("Create View failed because no column name was specified for column " + std::to_string(i + 1),
                     st.position);
            // View columns are marked computed. They are thereby refused in SET, left out of an
            // INSERT without a column list and not taken for stored values when LIKE looks for an
            // integer column.
            info.columns.push_back(ColumnInfo{r.names[i], r.types[i], false, true});
        }
        std::string ddl = "CREATE VIEW " + quote_name(info.name) + " AS " + r.sql;
        record(std::move(ddl), std::move(info));
    }

    // A DEFAULT as a constant expression SQLite can keep without our functions.
    std::string default_value(const Expr& e, const SqlType& type) {
        // The expression is kept in the table and evaluated when a row is inserted, giving local
        // time with seconds to three decimals. It does not read the statement's clock, which a
        // table definition cannot reach.
        if (e.kind == ExprKind::function &&
            (same_name(e.text, "GETDATE") || same_name(e.text, "SYSDATETIME") || same_name(e.text, "CURRENT_TIMESTAMP")))
            return "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')";
        // Builds a random GUID of 8, 4, 4, 4 and 12 hex digits. The third group is a 4 and three
        // random digits; the fourth starts with one of 8, 9, A and B, as random() modulo 4 plus 1
        // gives a position from 1 to 4 in that text. The substr(..., 2) calls cut four digits to
        // three.
        if (e.kind == ExprKind::function && same_name(e.text, "NEWID"))
            return "upper(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' || "
                   "substr('89AB', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))";
        if (e.kind == ExprKind::string && type.numeric()) {
            // SQL Server converts the text when it stores the default; so do we, once, here.
            std::string_view s = e.text;
            while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
            while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
            // SQL Server reads an empty text as the number 0, and a text of spaces has become
            // empty by now.
            if (s.empty()) return "0";
            // d serves as a check and is not written out: returning the text itself keeps digits
            // that a double would round. DEFAULT ' 5 ' gives 5, and '5x' fails because the parse
            // stops before the end.
            double d;
            const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
            if (ec != std::errc() || p != s.data() + s.size())
                fail("DEFAULT '" + e.text + "' is not a number", e.position);
            return std::string(s);
        }
        // A negative default arrives as a minus sign over a number, so it is taken apart here and
        // not refused with the other expressions.
        if (e.kind == ExprKind::unary && e.text == "-" && e.args[0]->kind == ExprKind::number)
            return "-" + e.args[0]->text;
        if (e.kind == ExprKind::number || e.kind == ExprKind::string || e.kind == ExprKind::null) {
            Scope none;
            return expr(e, none).sql;
        }
        fail("unsupported T-SQL construct in DEFAULT", e.position);
    }

    void drop_table(const Statement& st) {
        // An unknown table keeps the name as written, and SQLite then decides: an error, or
        // nothing at all with IF EXISTS.
        const TableInfo* info = table(st.target.back());
        const std::string name = info ? info->name : st.target.back();
        // Run first so that the DELETE on the catalogue rows finds its table even where none was
        // made before.
        out_.statements.push_back({catalogue_ddl(), false});
        out_.statements.push_back({std::string(st.view ? "DROP VIEW " : "DROP TABLE ") +
                                   (st.if_exists_clause ? "IF EXISTS " : "") + quote_name(name)});
        out_.statements.push_back(
            {"DELETE FROM " + quote_name(catalogue_table) + " WHERE table_name = " + quote_text(name), false});
        // The catalogue is read-only in this class, so the drop is reported to the caller and not
        // applied here.
        out_.dropped_tables.push_back(name);
    }

    std::string create_index(const Statement& st) {
        const TableInfo* info = table(st.target.back());
        // An index needs a table that is known, from the catalogue or from earlier in the batch;
        // its columns and its filter are looked up in it.
        if (!info) fail("unknown table " + st.target.back(), st.position);
        // For an index statement if_exists_clause carries UNIQUE, not IF EXISTS.
        std::string sql = std::string("CREATE ") + (st.if_exists_clause ? "UNIQUE " : "") + "INDEX " +
                          quote_name(st.index_name) + " ON " + table_name(st.target.back()) + " (";
        for (std::size_t i = 0; i < st.columns.size(); ++i) {
            const ColumnInfo* c = info ? info->find(st.columns[i]) : nullptr;
            sql += (i ? ", " : "") + quote_name(c ? c->name : st.columns[i]);
        }
        sql += ")";
        if (st.where) {
            // A filtered index is a partial index: it holds, and a unique one constrains,
            // only the rows its condition admits (codes that are neither NULL nor empty).
            Scope scope;
            Source self;
            self.key = st.target.back();
            self.table = info;
            self.emitted = table_name(st.target.back());
            scope.sources.push_back(self);
            sql += " WHERE " + expr(*st.where, scope).sql;
            // with_clock() would put a WITH clause before CREATE INDEX, which SQLite does not
            // accept; the filter is refused before it gets that far.
            if (uses_now_) fail("an index filter cannot read GETDATE()", st.position);
        }
        return sql;
    }

    // ---- queries ---------------------------------------------------------------------

    // Adds the sources of a FROM tree to the scope, in order.
    void collect_sources(const TableRef& ref, Scope& scope, const Scope* outer) {
        // Left before right, so the sources stand in the order written. star() depends on it: the
        // names it lists for * must follow the order in which SQLite expands the columns.
        switch (ref.kind) {
            case TableRef::Kind::table: {
                Source s;
                s.key = ref.alias.empty() ? ref.table() : ref.alias;
                s.table = table(ref.table());
                s.emitted = ref.alias.empty() ? table_name(ref.table()) : quote_name(ref.alias);
                scope.sources.push_back(std::move(s));
                return;
            }
            case TableRef::Kind::derived: {
                // A derived table sees the enclosing query but not the tables beside it, so it
                // gets outer and not the scope being filled. It is translated now because its
                // column names and types are needed before any expression over them is written.
                QueryResult r = query(*ref.query, outer);
                Source s;
                s.key = ref.alias;
                s.emitted = quote_name(ref.alias);
                s.derived = true;
                for (std::size_t i = 0; i < r.names.size(); ++i)
                    s.derived_columns.push_back(ColumnInfo{r.names[i], r.types[i]});
                // The text waits here under the address of its tree node until table_ref() writes
                // the FROM clause. The node must not be replaced in between.
                derived_sql_[&ref] = std::move(r.sql);
                scope.sources.push_back(std::move(s));
                return;
            }
            case TableRef::Kind::join:
                collect_sources(*ref.left, scope, outer);
                collect_sources(*ref.right, scope, outer);
                return;
        }
    }
    std::map<const TableRef*, std::string> derived_sql_;

    std::string table_ref(const TableRef& ref, const Scope& scope) {
        switch (ref.kind) {
            case TableRef::Kind::table:
                return table_name(ref.table()) + (ref.alias.empty() ? "" : " AS " + quote_name(ref.alias));
            case TableRef::Kind::derived: return "(" + derived_sql_[&ref] + ") AS " + quote_name(ref.alias);
            case TableRef::Kind::join: {
                // The flat form is tried first and gives nothing when a condition for it fails;
                // the join is then written as it was nested.
                if (auto flat = outer_join_of_keyed_pair(ref, scope)) return *flat;
                std::string right = table_ref(*ref.right, scope);
                // Joins group from the left, so a join on the right needs parentheses to stay
                // together: A LEFT JOIN (B INNER JOIN C ON ...) ON ....
                if (ref.right->kind == TableRef::Kind::join) right = "(" + right + ")";
                // Indexed by the value of JoinKind, so the words must stay in the order of that
                // enumeration.
                static constexpr const char* words[] = {" INNER JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN ",
                                                        " CROSS JOIN "};
                std::string sql = table_ref(*ref.left, scope) + words[static_cast<int>(ref.join)] + right;
                if (ref.on) sql += " ON " + expr(*ref.on, scope).sql;
                return sql;
            }
        }
        return {};
    }

    // A LEFT JOIN of a nested pair "(C INNER JOIN D ON D.key = C.column)", D met by its
    // identity key, has the rows of "LEFT JOIN C ON ... AND EXISTS (the D of that C)
    // LEFT JOIN D ON D.key = C.column": a C row pairs with at most one D. SQLite builds a
    // nested pair in full before it joins it, whatever the outer rows; the flat form it
    // reaches row by row through the indexes, so chains of such pairs (a product structure)
    // cost what they answer.
    std::optional<std::string> outer_join_of_keyed_pair(const TableRef& ref, const Scope& scope) {
        // Any shape not recognised below returns nullopt, which merely costs speed. The checks are
        // strict because a wrong match would change the rows of the result.
        if (ref.join != JoinKind::left || !ref.on || ref.right->kind != TableRef::Kind::join) return std::nullopt;
        const TableRef& pair = *ref.right;
        if (pair.join != JoinKind::inner || !pair.on || pair.left->kind != TableRef::Kind::table ||
            pair.right->kind != TableRef::Kind::table)
            return std::nullopt;
        const auto key_of = [](const TableRef& t) { return t.alias.empty() ? t.table() : t.alias; };
        const std::string c = key_of(*pair.left), d = key_of(*pair.right);
        const auto qualified_by = [](const Expr& e, const std::string& key) {
            return e.kind == ExprKind::column && e.names.size() >= 2 && same_name_folded(e.names[e.names.size() - 2], key);
        };
        const Expr& on = *pair.on;
        if (on.kind != ExprKind::binary || on.text != "=") return std::nullopt;
        // The key may stand on either side of the equals sign, so D.key = C.column and C.column =
        // D.key are both taken. If neither side belongs to D, the test below refuses the pair.
        const Expr* key = qualified_by(*on.args[0], d) ? on.args[0].get() : on.args[1].get();
        const Expr* column = key == on.args[0].get() ? on.args[1].get() : on.args[0].get();
        if (!qualified_by(*key, d) || !qualified_by(*column, c) || same_name_folded(c, d)) return std::nullopt;
        const TableInfo* info = table(pair.right->table());
        const ColumnInfo* key_column = info ? info->find(key->names.back()) : nullptr;
        // Being an identity column is the proof that one C row meets at most one D row. With a key
        // that can repeat, the flat form would need another argument.
        if (!key_column || !key_column->identity) return std::nullopt;
        // The outer condition must not read D, which the flat form joins after it.
        const std::function<bool(const Expr&)> reads_only_outer = [&](const Expr& e) {
            // A subquery could read D unnoticed, and a column without a qualifier could belong to
            // D, so both count as reading it.
            if (e.query) return false;
            if (e.kind == ExprKind::column && (e.names.size() < 2 || qualified_by(e, d))) return false;
            for (const auto& a : e.args)
                if (!reads_only_outer(*a)) return false;
            return true;
        };
        if (!reads_only_outer(*ref.on)) return std::nullopt;
        // A LEFT JOIN (C INNER JOIN D ON D.id = C.d) ON C.a = A.id becomes A LEFT JOIN C ON (C.a =
        // A.id AND EXISTS (SELECT 1 FROM D WHERE D.id = C.d)) LEFT JOIN D ON D.id = C.d. Without
        // the EXISTS, a C row that has no D would show its own columns, where the nested join
        // gives NULL for both.
        const std::string match = expr(on, scope).sql, inner = table_ref(*pair.right, scope);
        return table_ref(*ref.left, scope) + " LEFT JOIN " + table_ref(*pair.left, scope) + " ON (" +
               expr(*ref.on, scope).sql + " AND EXISTS (SELECT 1 FROM " + inner + " WHERE " + match + ")) LEFT JOIN " +
               inner + " ON " + match;
    }

    // The LIMIT count of TOP / FETCH and the OFFSET: literals as they are, anything else
    // checked when the statement runs (SQL Server's errors for a negative or zero count).
    std::string count(const Expr& e, const Scope& scope, const char* check, bool zero_ok) {
        // TOP 10 gives 10 as it stands, and a parameter n gives tsql_top(:n). A literal made of
        // zeros goes to the check too when zero is not allowed, as for FETCH.
        if (e.kind == ExprKind::number && e.text.find_first_not_of("0123456789") == std::string::npos &&
            (zero_ok || e.text.find_first_not_of('0') != std::string::npos))
            return e.text;
        return std::string(check) + "(" + expr(e, scope).sql + ")";
    }

    QueryResult query(const Query& q, const Scope* outer, const std::vector<SqlType>* targets = nullptr) {
        QueryResult result;
        const bool compound = q.cores.size() > 1;
        // The scope of the first SELECT outlives the loop because ORDER BY, TOP and OFFSET are
        // written after it and may name its sources and aliases.
        Scope first_scope;
        for (std::size_t i = 0; i < q.cores.size(); ++i) {
            const SelectCore& c = q.cores[i];
            Scope scope;
            scope.parent = outer;
            std::vector<std::string> names;
            std::vector<SqlType> types;
            std::string sql = core(c, scope, names, types, targets);
            if (c.top) {
                if (q.offset) fail("A TOP can not be used in the same query or sub-query as a OFFSET.", c.position);
                // SQLite takes a LIMIT only at the end of a compound query, so an arm with TOP is
                // enclosed in a subquery to limit that arm alone. For a single SELECT the LIMIT
                // waits until after ORDER BY, since TOP counts the sorted rows.
                if (compound) sql = "SELECT * FROM (" + sql + " LIMIT " + count(*c.top, scope, "tsql_top", true) + ")";
            }
            if (i == 0) {
                result.names = std::move(names);
                result.types = std::move(types);
                first_scope = std::move(scope);
                result.sql = std::move(sql);
            } else {
                if (names.size() != result.names.size())
                    fail("All queries combined using a UNION operator must have an equal number of expressions in their target lists.",
                         c.position);
                // The names come from the first SELECT, the types from all of them: an int column
                // combined with a bigint one is reported as bigint.
                for (std::size_t k = 0; k < types.size(); ++k) result.types[k] = dominant(result.types[k], types[k]);
                // union_all holds the operator between two neighbours, so it is one shorter than
                // cores and entry i - 1 stands before core i.
                result.sql += q.union_all[i - 1] ? " UNION ALL " : " UNION ";
                result.sql += sql;
            }
        }
        if (!q.order_by.empty()) {
            // Set at this point and not before the loop, because subqueries inside the SELECTs
            // record their own width while they are written.
            select_width_ = result.names.size();
            result.sql += " ORDER BY ";
            for (std::size_t i = 0; i < q.order_by.size(); ++i) {
                const Expr& e = *q.order_by[i].expr;
                std::string term;
                if (compound) {
                    term = compound_order_term(e, result, first_scope);
                } else {
                    Typed t = order_term(e, first_scope);
                    // A bare column sorts by the collation it was declared with. A text expression
                    // or an alias need not carry one, so the collation is named for it.
                    term = t.sql;
                    if (t.type.cls == TypeClass::text && !t.is_column)
                        term += " COLLATE " + std::string(collation_name);
                }
                result.sql += (i ? ", " : "") + term + (q.order_by[i].descending ? " DESC" : "");
            }
        }
        // LIMIT follows ORDER BY, so TOP 5 takes the first five rows of the sorted result.
        if (!compound && q.cores[0].top) {
            result.sql += " LIMIT " + count(*q.cores[0].top, first_scope, "tsql_top", true);
        } else if (q.offset) {
            // SQLite has no OFFSET without a LIMIT, and -1 means no limit, so OFFSET 20 without
            // FETCH becomes LIMIT -1 OFFSET 20.
            result.sql += " LIMIT " + (q.fetch ? count(*q.fetch, first_scope, "tsql_fetch", false) : std::string("-1")) +
                          " OFFSET " + count(*q.offset, first_scope, "tsql_offset", true);
        }
        return result;
    }

    // ORDER BY of one SELECT: a select-list alias, else an expression over the sources.
    Typed order_term(const Expr& e, const Scope& scope) {
        // The alias is used when no source has a column of that name; if one has, the name is
        // resolved as a column like any other. An alias written back here carries the type
        // recorded by core().
        if (e.kind == ExprKind::column && e.names.size() == 1 && !resolves(e.names[0], scope)) {
            for (const auto& [alias, type] : scope.aliases)
                if (same_name_folded(alias, e.names[0])) return Typed{quote_name(alias), type};
        }
        if (e.kind == ExprKind::number) return ordinal(e);
        return expr(e, scope);
    }
    // ORDER BY 2: the second column of the select list.
    Typed ordinal(const Expr& e) const {
        // At most four digits are accepted, which keeps std::stoi within range. Anything else,
        // such as 1.5, counts as 0 and fails the range test below.
        const bool digits = !e.text.empty() && e.text.size() < 5 &&
                            e.text.find_first_not_of("0123456789") == std::string::npos;
        const int n = digits ? std::stoi(e.text) : 0;
        if (n < 1 || static_cast<std::size_t>(n) > select_width_)
            fail("The ORDER BY position number " + e.text + " is out of range of the number of items in the select list.",
                 e.position);
        // SQLite also reads a bare integer in ORDER BY as a position, so the text passes
        // unchanged. Its type stays unknown, hence no collation is added to it.
        return Typed{e.text};
    }
    std::size_t select_width_ = 0;  // columns of the query whose ORDER BY is being written

    std::string compound_order_term(const Expr& e, const QueryResult& r, const Scope& scope) {
        // The rows of a compound query can be sorted just by what it returns, so a term is a
        // position or the name of a result column. Names are those of the first SELECT, and a
        // qualifier in the term is ignored.
        if (e.kind == ExprKind::number) return ordinal(e).sql;
        if (e.kind == ExprKind::column) {
            for (const auto& n : r.names)
                if (same_name_folded(n, e.names.back())) return quote_name(n);
        }
        fail("ORDER BY items must appear in the select list if the statement contains a UNION operator.", e.position);
    }
    bool resolves(std::string_view name, const Scope& scope) const {
        // Looks at this SELECT's own sources and not at the outer ones, so an outer column of the
        // same name does not hide an alias.
        for (const auto& s : scope.sources)
            if (s.find(name)) return true;
        return false;
    }

    std::string core(const SelectCore& c, Scope& scope, std::vector<std::string>& names, std::vector<SqlType>& types,
                     const std::vector<SqlType>* targets) {
        // FROM is translated before the select list, although it is written after it: the scope
        // must be full before names in the list can be resolved. query() goes on using the scope
        // for ORDER BY.
        std::string from_sql;
        if (c.from) {
            collect_sources(*c.from, scope, scope.parent);
            from_sql = " FROM " + table_ref(*c.from, scope);
        }
        std::string sql = c.distinct ? "SELECT DISTINCT " : "SELECT ";
        // Position in the output, which runs ahead of i after a *. In SELECT t.*, x with three
        // columns in t, x is item 1 but column 3, and that is the target type it must get.
        std::size_t column = 0;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const SelectItem& item = c.items[i];
            if (i) sql += ", ";
            if (item.expr->kind == ExprKind::star) {
                sql += star(*item.expr, scope, names, types);
                column = names.size();
                continue;
            }
            Typed t = expr(*item.expr, scope);
            // An alias wins; a bare column is called what the statement called it, not what the
            // table declares, so that readers of the result find the name they asked for. Other
            // expressions stay unnamed.
            std::string name = !item.alias.empty() ? item.alias : t.is_column ? t.written_name : std::string();
            if (targets && column < targets->size()) t.sql = assign(t, (*targets)[column]);  // t.type is read below
            sql += t.sql;
            if (!name.empty()) sql += " AS " + quote_name(name);
            names.push_back(name);
            types.push_back(t.type);
            // Just explicit aliases are kept for ORDER BY; a bare column is found through its
            // source.
            if (!item.alias.empty()) scope.aliases.emplace_back(item.alias, t.type);
            ++column;
        }
        sql += from_sql;
        if (c.where) sql += " WHERE " + expr(*c.where, scope).sql;
        if (!c.group_by.empty()) {
            sql += " GROUP BY ";
            for (std::size_t i = 0; i < c.group_by.size(); ++i)
                sql += (i ? ", " : "") + expr(*c.group_by[i], scope).sql;
        }
        if (c.having) sql += " HAVING " + expr(*c.having, scope).sql;
        return sql;
    }

    std::string star(const Expr& e, const Scope& scope, std::vector<std::string>& names, std::vector<SqlType>& types) {
        // Lists the columns that SQLite will expand, as the text itself remains a star. A source
        // has either a table or derived columns, so one of the two loops does the work.
        auto add = [&](const Source& s) {
            if (s.table)
                for (const auto& c : s.table->columns) {
                    names.push_back(c.name);
                    types.push_back(c.type);
                }
            for (const auto& c : s.derived_columns) {
                names.push_back(c.name);
                types.push_back(c.type);
            }
        };
        if (e.names.empty()) {
            if (scope.sources.empty()) fail("SELECT * without FROM", e.position);
            for (const auto& s : scope.sources) add(s);
            return "*";
        }
        // Only the sources of this SELECT can be expanded, so the outer scopes are not searched.
        for (const auto& s : scope.sources)
            if (same_name_folded(s.key, e.names.back())) {
                add(s);
                return s.emitted + ".*";
            }
        fail("unknown table or alias " + e.names.back(), e.position);
    }

    // ---- expressions -----------------------------------------------------------------

    // A value stored into a column of a given type, converted as SQL Server converts it and
    // refused when it is longer than the column's declared length.
    std::string assign(Typed v, const SqlType& target) {
        // Conversion comes before the length check, because the length that counts is that of the
        // stored form. A parameter p stored in an nvarchar(50) column becomes tsql_fit(:p, 50, 1).
        std::string stored = converted_for(std::move(v), target);
        if (const auto length = declared_length(target))
            return "tsql_fit(" + stored + ", " + std::to_string(length->length) + ", " + std::to_string(length->unit) + ")";
        return stored;
    }

    // The length a text or binary column declares and what it counts (the unit of
    // tsql_fit); none for (max) and the types without a length.
    struct DeclaredLength {
        long length;
        int unit;  // 0 characters, 1 UTF-16 units, 2 bytes
    };
    static std::optional<DeclaredLength> declared_length(const SqlType& type) {
        if (type.cls != TypeClass::text && type.cls != TypeClass::binary) return std::nullopt;
        const std::string_view name = type.name;
        // The part before the parenthesis, or the whole name when there is none.
        const std::string_view base = name.substr(0, name.find('('));
        // SQL Server defines sysname as nvarchar(128), a length its name does not show.
        if (base == "sysname") return DeclaredLength{128, 1};
        struct Unit {
            std::string_view base;
            int unit;
        };
        static constexpr Unit units[] = {{"char", 0},     {"varchar", 0}, {"nchar", 1},
                                         {"nvarchar", 1}, {"binary", 2},  {"varbinary", 2}};
        for (const Unit& u : units) {
            if (u.base != base) continue;
            if (base.size() == name.size()) return DeclaredLength{1, u.unit};  // no length: one
            // For nvarchar(50) this skips the eight letters and the parenthesis, and dropping the
            // closing one leaves 50.
            std::string_view arg = name.substr(base.size() + 1);
            if (!arg.empty() && arg.back() == ')') arg.remove_suffix(1);
            long length = 0;
            const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), length);
            // In nvarchar(max) the argument is not a number, so the parse fails and the column has
            // no limit.
            if (ec != std::errc() || end != arg.data() + arg.size() || length <= 0) return std::nullopt;  // (max)
            return DeclaredLength{length, u.unit};
        }
        return std::nullopt;
    }

    std::string converted_for(Typed v, const SqlType& target) {
        // The cases are tried in order. With no known target there is nothing to convert to, and
        // the value goes in as written.
        if (target.cls == TypeClass::unknown) return std::move(v.sql);
        // Text and values of unknown type share a branch. They pass unchanged into text and binary
        // columns; for other targets a parameter p stored in an int column becomes tsql_to(:p,
        // 'int', 'assigned').
        if (v.type.cls == TypeClass::unknown || v.type.cls == TypeClass::text) {
            if (target.cls == TypeClass::text) return std::move(v.sql);
            if (target.cls == TypeClass::binary) return std::move(v.sql);
            // A value of unknown type (a parameter) is stored as SQL Server stores it: text
            // converted, a number checked against an integer column's range.
            return "tsql_to(" + v.sql + ", " + quote_text(target.name) + ", " +
                   quote_text(v.type.cls == TypeClass::text ? v.type.name : "assigned") + ")";
        }
        // The conversion goes to nvarchar(max) so that it cannot cut the text; the column's own
        // length is tested afterwards by tsql_fit() in assign().
        if (target.cls == TypeClass::text && v.type.cls != TypeClass::text)
            return "tsql_to(" + v.sql + ", 'nvarchar(max)', " + quote_text(v.type.name) + ")";
        // In SQL Server a bit holds 1 for any number other than zero, so storing 5 as it is would
        // give a value the type does not have.
        if (target.cls == TypeClass::bit && v.type.cls != TypeClass::bit)
            return "tsql_to(" + v.sql + ", 'bit', " + quote_text(v.type.name) + ")";
        // A STRICT table refuses 1.5 in an INTEGER column, where SQL Server converts it to a whole
        // number.
        if (target.exact_integer() && !v.type.exact_integer() && v.type.numeric())
            return "tsql_to(" + v.sql + ", " + quote_text(target.name) + ", " + quote_text(v.type.name) + ")";
        // What is left needs no change of form, for example an int stored in a bigint or a decimal
        // column.
        return std::move(v.sql);
    }

    // The operand compared with or combined with a value of a known type, converted implicitly.
    Typed implicit(Typed v, const SqlType& other) {
        // Only text and values of unknown type are converted, and only towards a number, a
        // datetime or a guid. Comparisons call this for both sides in turn; once one side has
        // taken the other's type, the second call changes nothing.
        if (!(v.type.cls == TypeClass::unknown || v.type.cls == TypeClass::text)) return v;
        if (!(other.numeric() || other.cls == TypeClass::datetime || other.cls == TypeClass::guid)) return v;
        const SqlType& target = other;
        if (v.is_parameter || v.type.cls == TypeClass::unknown) {
            // A parameter keeps a value of any type; only text is converted.
            v.sql = "tsql_to(" + v.sql + ", " + quote_text(target.name) + ", 'implicit')";
        } else {
            // A text expression passes its own type name, so a varchar(3) against an int gives
            // tsql_to(..., 'int', 'varchar(3)').
            v.sql = "tsql_to(" + v.sql + ", " + quote_text(target.name) + ", " + quote_text(v.type.name) + ")";
        }
        v.type = other;
        // The text is now a function call on the column and no longer the column itself. ORDER BY
        // reads the first flag to decide on a collation, LIKE the second to decide on its bounds.
        v.is_column = false;
        v.stored = false;
        return v;
    }

    Typed column(const Expr& e, const Scope& scope) {
        const std::string& written = e.names.back();
        Typed t;
        t.is_column = true;
        t.written_name = written;
        if (e.names.size() >= 2) {
            // The part just before the column name is the qualifier; longer prefixes such as a
            // schema are not looked at. Scopes are searched from the inside out, so an inner alias
            // hides an outer one of the same name.
            const std::string& qualifier = e.names[e.names.size() - 2];
            for (const Scope* s = &scope; s; s = s->parent)
                for (const auto& src : s->sources)
                    if (same_name_folded(src.key, qualifier)) {
                        const ColumnInfo* c = src.find(written);
                        t.sql = src.emitted + "." + quote_name(c ? c->name : written);
                        if (c) t.type = c->type;
                        // True for a declared column of a real table. Computed columns and view
                        // columns, which are marked computed, do not count, because STRICT typing
                        // does not vouch for their values.
                        t.stored = src.table && c && !c->computed;
                        if (!c && src.known()) fail("Invalid column name '" + written + "'", e.position);
                        return t;
                    }
            fail("The multi-part identifier \"" + qualifier + "." + written + "\" could not be bound", e.position);
        }
        // An inner scope is searched completely, both with and without accents, before the outer
        // one is tried. Within a scope the first pass covers all sources, so an exact name in the
        // last table wins over a similar name in the first.
        for (const Scope* s = &scope; s; s = s->parent) {
            for (int pass = 0; pass < 2; ++pass)
                for (const auto& src : s->sources) {
                    const ColumnInfo* c = nullptr;
                    if (src.table) {
                        c = pass == 0 ? src.table->find_exact(written) : src.table->find_folded(written);
                    } else {
                        for (const auto& col : src.derived_columns)
                            if (pass == 0 ? same_name(col.name, written) : same_name_folded(col.name, written)) {
                                c = &col;
                                break;
                            }
                    }
                    if (c) {
                        // Written without a qualifier, in the declared spelling. Where two sources
                        // have the name, SQLite meets it as ambiguous and says so.
                        t.sql = quote_name(c->name);
                        t.type = c->type;
                        t.stored = src.table && !c->computed;
                        return t;
                    }
                }
        }
        // Every source in reach is known and none has the column: SQL Server refuses the name.
        bool all_known = true;
        for (const Scope* s = &scope; s; s = s->parent)
            for (const auto& src : s->sources) all_known = all_known && src.known();
        if (all_known) fail("Invalid column name '" + written + "'", e.position);
        t.sql = quote_name(written);  // a table the catalogue does not know: SQLite decides
        return t;
    }

    Typed expr(const Expr& e, const Scope& scope) {
        switch (e.kind) {
            case ExprKind::number: {
                // The type follows from the written digits. Up to nine digits are an int; ten
                // digits are compared as text, which for equal lengths is the order of the
                // numbers, so 2147483647 is an int and 2147483648 a bigint. Up to 18 digits stay
                // bigint.
                Typed t{e.text};
                // Tested before the point, since 1.5e3 has both and is a float.
                if (e.text.find_first_of("eE") != std::string::npos) t.type = float_type;
                else if (e.text.find('.') != std::string::npos) {
                    // Precision is the number of characters without the point, scale those after
                    // it: 12.50 has five characters and its point at 2, which gives numeric(4,2).
                    const std::size_t point = e.text.find('.');
                    t.type = SqlType::of(TypeClass::decimal,
                                         "numeric(" + std::to_string(std::max<std::size_t>(e.text.size() - 1, 1)) +
                                             "," + std::to_string(e.text.size() - point - 1) + ")");
                } else if (e.text.size() < 10 || (e.text.size() == 10 && e.text <= "2147483647")) t.type = int_type;
                else if (e.text.size() <= 18) t.type = SqlType::of(TypeClass::integer, "bigint");
                else {
                    // The added .0 makes SQLite read the literal as a real number and not as an
                    // integer.
                    t.type = SqlType::of(TypeClass::decimal, "numeric(38,0)");
                    t.sql = e.text + ".0";
                }
                return t;
            }
            case ExprKind::string:
                // The type carries the literal's length in bytes, and at least 1 because SQL
                // Server has no text type of length 0: an empty literal counts as length 1.
                return Typed{
                    quote_text(e.text),
                    SqlType::of(TypeClass::text,
                                e.type.name + "(" + std::to_string(std::max<std::size_t>(e.text.size(), 1)) + ")")};
            // Left without a type so that the other operand or branch decides: CASE WHEN ... THEN
            // NULL ELSE 1 END is an int.
            case ExprKind::null: return Typed{"NULL"};
            case ExprKind::parameter: {
                // The value's type is known only at run time, so the class stays unknown, and the
                // flag makes implicit() ask for a conversion that looks at the value.
                Typed t{":" + e.text};
                t.is_parameter = true;
                return t;
            }
            case ExprKind::column: return column(e, scope);
            case ExprKind::star: fail("unexpected *", e.position);
            case ExprKind::unary: {
                Typed a = expr(*e.args[0], scope);
                if (e.text == "NOT") return Typed{"NOT (" + a.sql + ")", bit_type};
                if (e.text == "+") return a;
                if (a.type.cls == TypeClass::text || a.type.cls == TypeClass::unknown)
                    a = implicit(std::move(a), float_type);
                // The parentheses also keep two minus signs apart. Negating -5 gives (-(-5)),
                // where two adjoining signs would start a comment.
                return Typed{"(-" + a.sql + ")", a.type};
            }
            case ExprKind::binary: return binary(e, scope);
            case ExprKind::function: return function(e, scope);
            case ExprKind::cast: {
                Typed a = expr(*e.args[0], scope);
                SqlType to = classify(e.type);
                if (to.cls == TypeClass::unknown) fail("unsupported T-SQL type " + e.type.text(), e.position);
                // In a CAST a character type without a length means 30 characters, whereas a
                // column declared that way holds one, as declared_length() has it.
                if (to.cls == TypeClass::text && e.type.args.empty() && e.type.name != "text" && e.type.name != "ntext")
                    to.name = e.type.name + "(30)";
                // The source type is passed by name so that the conversion can depend on it; the
                // name is empty when the type is unknown.
                return Typed{"tsql_to(" + a.sql + ", " + quote_text(to.name) + ", " + quote_text(a.type.name) + ")", to};
            }
            case ExprKind::case_: {
                std::string sql = "CASE";
                // args holds the operand if there is one, then WHEN and THEN in pairs, then the
                // ELSE value if there is one. k steps through them.
                std::size_t k = 0;
                SqlType operand_type;
                if (e.has_operand) {
                    Typed op = expr(*e.args[k++], scope);
                    operand_type = op.type;
                    sql += " " + op.sql;
                }
                SqlType result;
                // For CASE x WHEN 1 THEN 'a' ELSE 'b' END there are four arguments, so the pairs
                // end at 3. k starts at 1 behind the operand, takes one pair and stops at 3.
                const std::size_t pairs_end = e.args.size() - (e.has_else ? 1 : 0);
                for (; k + 1 < pairs_end + 1 && k < pairs_end; k += 2) {
                    Typed when = expr(*e.args[k], scope);
                    // With an operand each WHEN is a comparison with it, so its value is converted
                    // as for an equals sign. Without one it is a condition and stays as it is.
                    if (e.has_operand) when = implicit(std::move(when), operand_type);
                    Typed then = expr(*e.args[k + 1], scope);
                    // The whole CASE has the highest type among its branches. The start value is
                    // unknown and ranks lowest, so a typed branch replaces it.
                    result = dominant(result, then.type);
                    sql += " WHEN " + when.sql + " THEN " + then.sql;
                }
                if (e.has_else) {
                    Typed otherwise = expr(*e.args.back(), scope);
                    result = dominant(result, otherwise.type);
                    sql += " ELSE " + otherwise.sql;
                }
                return Typed{sql + " END", result};
            }
            case ExprKind::subquery: {
                // Passing this scope as the outer one lets the subquery name columns of the row
                // around it; EXISTS and IN with a query do the same.
                QueryResult r = query(*e.query, &scope);
                if (r.types.size() != 1) fail("a subquery used as a value returns one column", e.position);
                return Typed{"(" + r.sql + ")", r.types[0]};
            }
            case ExprKind::exists: return Typed{"EXISTS (" + query(*e.query, &scope).sql + ")", bit_type};
            case ExprKind::in_list: {
                Typed a = expr(*e.args[0], scope);
                std::string sql = "(" + a.sql + (e.negated ? " NOT IN (" : " IN (");
                for (std::size_t i = 1; i < e.args.size(); ++i) {
                    // The list values adapt to the left operand, so a parameter p tested against
                    // an int column becomes tsql_to(:p, 'int', 'implicit') while the column stays
                    // bare and can use its index.
                    Typed v = implicit(expr(*e.args[i], scope), a.type);
                    sql += (i > 1 ? ", " : "") + v.sql;
                }
                return Typed{sql + "))", bit_type};
            }
            case ExprKind::in_query: {
                Typed a = expr(*e.args[0], scope);
                return Typed{"(" + a.sql + (e.negated ? " NOT IN (" : " IN (") + query(*e.query, &scope).sql + "))",
                             bit_type};
            }
            case ExprKind::between: {
                Typed a = expr(*e.args[0], scope);
                Typed lo = implicit(expr(*e.args[1], scope), a.type);
                Typed hi = implicit(expr(*e.args[2], scope), a.type);
                // Looked at after the conversions, so a text bound turned into a number no longer
                // counts as text. The collation on the left operand governs the comparison with
                // both bounds.
                const bool text = a.type.cls == TypeClass::text || lo.type.cls == TypeClass::text;
                const std::string left = text ? a.sql + " COLLATE " + collation_name : a.sql;
                return Typed{"(" + left + (e.negated ? " NOT BETWEEN " : " BETWEEN ") + lo.sql + " AND " + hi.sql + ")",
                             bit_type};
            }
            case ExprKind::like: {
                Typed a = expr(*e.args[0], scope);
                Typed p = expr(*e.args[1], scope);
                // The pattern may be repeated in the bounds, which is why they are limited to
                // parameters and literals. For a stored int column id, id LIKE '42' also gets id
                // BETWEEN tsql_like_lowest('42') AND tsql_like_highest('42'). The LIKE still
                // decides; under NOT LIKE the bounds would remove rows that belong in the result.
                std::string sql = "(" + a.sql + (e.negated ? " NOT LIKE " : " LIKE ") + p.sql;
                if (e.args.size() > 2) sql += " ESCAPE " + expr(*e.args[2], scope).sql;
                // An integer column matches a pattern without wildcards only with the number it
                // spells: the bounds (every integer for any other pattern) let an index or the
                // key find that row instead of reading the table through the LIKE.
                if (!e.negated && e.args.size() == 2 && a.stored && a.type.cls == TypeClass::integer &&
                    (p.is_parameter || e.args[1]->kind == ExprKind::string))
                    sql += " AND " + a.sql + " BETWEEN tsql_like_lowest(" + p.sql + ") AND tsql_like_highest(" + p.sql + ")";
                return Typed{sql + ")", bit_type};
            }
            case ExprKind::is_null: {
                Typed a = expr(*e.args[0], scope);
                return Typed{"(" + a.sql + (e.negated ? " IS NOT NULL)" : " IS NULL)"), bit_type};
            }
        }
        fail("unsupported expression", e.position);
    }

    // SQLite parses a flat chain "a OR b OR c ..." as deep as it is long and refuses an
    // expression deeper than 1000, so a long chain is written as a balanced tree of short
    // flat ones: its depth grows with the logarithm of its length.
    static std::string logic_chain(const std::vector<std::string>& operands, std::size_t from, std::size_t to,
                                   const std::string& op) {
        // Handles the operands from up to but not including to. With 200 of them the first split
        // gives 100 and 100, the next 50 each, and these four groups are written flat, so the
        // depth stays far from the limit.
        constexpr std::size_t flat_operands = 64;
        std::string sql = "(";
        if (to - from <= flat_operands) {
            for (std::size_t i = from; i < to; ++i) sql += (i > from ? " " + op + " " : "") + operands[i];
        } else {
            // AND and OR give the same result however they are grouped, and the halves keep the
            // operands in order.
            const std::size_t middle = from + (to - from) / 2;
            sql += logic_chain(operands, from, middle, op) + " " + op + " " + logic_chain(operands, middle, to, op);
        }
        return sql + ")";
    }

    Typed binary(const Expr& e, const Scope& scope) {
        const std::string& op = e.text;
        if (op == "AND" || op == "OR") {
            // AND and OR may hold more than two operands in one node, so they are handled apart
            // from the operators below, which take exactly args[0] and args[1].
            std::vector<std::string> operands;
            operands.reserve(e.args.size());
            for (const auto& arg : e.args) operands.push_back(expr(*arg, scope).sql);
            return Typed{logic_chain(operands, 0, operands.size(), op), bit_type};
        }
        Typed a = expr(*e.args[0], scope);
        Typed b = expr(*e.args[1], scope);
        if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
            // The left side adapts to the right one first, then the right side to whatever the
            // left has become. In '5' = id the literal takes the type of id and the second call
            // leaves id alone; in id = '5' it is the other way round.
            a = implicit(std::move(a), b.type);
            b = implicit(std::move(b), a.type);
            // Asked after the conversions, so it holds only where the comparison is really between
            // texts. SQLite gives precedence to a collation on the left operand, so naming it
            // there is enough.
            const bool text = a.type.cls == TypeClass::text || b.type.cls == TypeClass::text;
            return Typed{
                "(" + a.sql + (text ? std::string(" COLLATE ") + collation_name : "") + " " + op + " " + b.sql + ")",
                bit_type};
        }
        const bool a_text = a.type.cls == TypeClass::text, b_text = b.type.cls == TypeClass::text;
        if (op == "+") {
            // In T-SQL the plus sign joins texts and adds numbers. Where both types are known the
            // choice is made here; where text meets a number, or a type is unknown, tsql_plus()
            // gets the values at run time.
            if (a_text && b_text) return Typed{"(" + a.sql + " || " + b.sql + ")", dominant(a.type, b.type)};
            if (a.type.numeric() && b.type.numeric())
                return Typed{"(" + a.sql + " + " + b.sql + ")", dominant(a.type, b.type)};
            if (a.type.cls == TypeClass::datetime || b.type.cls == TypeClass::datetime)
                fail("unsupported T-SQL construct + on a datetime", e.position);
            // The type reported for a plus decided at run time: text with a number counts as the
            // number, so '5' + 1 is an int; text with anything else counts as text; otherwise the
            // higher type is taken.
            SqlType t = (a_text || b_text) && (a.type.numeric() || b.type.numeric()) ? dominant(a.type, b.type)
                        : a_text || b_text                                           ? (a_text ? a.type : b.type)
                                                                                     : dominant(a.type, b.type);
            return Typed{"tsql_plus(" + a.sql + ", " + b.sql + ")", t};
        }
        if (a.type.cls == TypeClass::datetime || b.type.cls == TypeClass::datetime)
            fail("unsupported T-SQL construct " + op + " on a datetime", e.position);
        // -, *, /, %: text operands become numbers (SQL Server converts them or fails)
        const SqlType& known = a.type.numeric() ? a.type : b.type.numeric() ? b.type : float_type;
        // Beside a bit the other operand becomes an int, as converting it to bit would squeeze a 5
        // to 1. known may refer to the type of a or b, but only an operand without a numeric type
        // is replaced here, so the type it refers to stays as it was.
        if (!a.type.numeric()) a = implicit(std::move(a), known.cls == TypeClass::bit ? int_type : known);
        if (!b.type.numeric()) b = implicit(std::move(b), known.cls == TypeClass::bit ? int_type : known);
        SqlType t = dominant(a.type, b.type);
        // Arithmetic on two bits can leave the range of a bit, so the result counts as int.
        if (t.cls == TypeClass::bit) t = int_type;
        // SQLite's own / and % give NULL for a zero divisor, where SQL Server raises an error;
        // both operators therefore go through functions.
        if (op == "/") return Typed{"tsql_div(" + a.sql + ", " + b.sql + ")", t};
        if (op == "%") return Typed{"tsql_mod(" + a.sql + ", " + b.sql + ")", t};
        return Typed{"(" + a.sql + " " + op + " " + b.sql + ")", t};
    }

    Typed function(const Expr& e, const Scope& scope) {
        // Upper case so that the comparisons below match any spelling; errors about an unknown
        // function use the text as written.
        const std::string name = text::to_upper_ascii(e.text);
        auto arity = [&](std::size_t lo, std::size_t hi) {
            if (e.args.size() < lo || e.args.size() > hi)
                fail("The " + name + " function requires " + std::to_string(lo) + " argument(s).", e.position);
        };
        // Writes the arguments without regard to their types. Functions whose result or conversion
        // depends on a type call expr() themselves.
        auto args = [&](std::size_t from = 0) {
            std::string s;
            for (std::size_t i = from; i < e.args.size(); ++i)
                s += (i > from ? ", " : "") + expr(*e.args[i], scope).sql;
            return s;
        };
        if (e.distinct && name != "COUNT" && name != "SUM" && name != "AVG" && name != "MIN" && name != "MAX")
            fail("DISTINCT in " + name, e.position);
        if (name == "GETDATE" || name == "SYSDATETIME" || name == "CURRENT_TIMESTAMP") {
            arity(0, 0);
            // Tells with_clock() to define the clock that the returned text reads. Two calls in
            // one statement read the same row and so give the same value.
            uses_now_ = true;
            return Typed{"(SELECT v FROM \"tsql$now\")", datetime_type};
        }
        if (name == "SCOPE_IDENTITY" || name == "@@IDENTITY") {
            arity(0, 0);
            // Reached when the call is not the SELECT directly behind an INSERT that batch()
            // treats specially, for instance when it supplies a value for another INSERT.
            return Typed{"last_insert_rowid()", SqlType::of(TypeClass::decimal, "numeric(38,0)")};
        }
        if (name == "COUNT") {
            arity(1, 1);
            if (e.args[0]->kind == ExprKind::star) return Typed{"count(*)", int_type};
            return Typed{std::string("count(") + (e.distinct ? "DISTINCT " : "") + args() + ")", int_type};
        }
        if (name == "SUM" || name == "MIN" || name == "MAX" || name == "AVG") {
            arity(1, 1);
            Typed a = expr(*e.args[0], scope);
            const std::string inner = std::string(e.distinct ? "DISTINCT " : "") + a.sql;
            // MIN and MAX keep the type of their argument. SUM and AVG refuse bit and text as SQL
            // Server does, and let an unknown type pass.
            SqlType t = a.type;
            if (name == "SUM" || name == "AVG") {
                if (t.cls == TypeClass::bit)
                    fail("Operand data type bit is invalid for " + name + " operator.", e.position);
                if (t.cls == TypeClass::text)
                    fail("Operand data type nvarchar is invalid for " + name + " operator.", e.position);
                // Sums and averages of smallint or tinyint are int in SQL Server; bigint stays as
                // it is.
                if (t.cls == TypeClass::integer && t.name != "bigint") t = int_type;
            }
            // SQLite's avg() gives a real number even for integers, while SQL Server cuts off the
            // fraction: the average of 1 and 2 is 1.5 and becomes 1.
            if (name == "AVG" && t.exact_integer()) return Typed{"CAST(avg(" + inner + ") AS INTEGER)", t};
            return Typed{text::to_lower_ascii(name) + "(" + inner + ")", t};
        }
        if (name == "ISNUMERIC") {
            arity(1, 1);
            return Typed{"tsql_isnumeric(" + args() + ")", int_type};
        }
        if (name == "LEN") {
            arity(1, 1);
            return Typed{"tsql_len(" + args() + ")", int_type};
        }
        if (name == "ABS" || name == "FLOOR" || name == "CEILING") {
            arity(1, 1);
            Typed a = expr(*e.args[0], scope);
            if (a.type.cls == TypeClass::text || a.type.cls == TypeClass::unknown)
                a = implicit(std::move(a), float_type);
            const char* fn = name == "ABS" ? "abs(" : name == "FLOOR" ? "tsql_floor(" : "tsql_ceiling(";
            // These functions leave the type of a number unchanged except for bit, which becomes
            // int.
            return Typed{fn + a.sql + ")", a.type.cls == TypeClass::bit ? int_type : a.type};
        }
        if (name == "ROUND") {
            arity(2, 2);
            Typed a = expr(*e.args[0], scope);
            return Typed{"round(" + a.sql + ", " + expr(*e.args[1], scope).sql + ")", a.type};
        }
        if (name == "SUBSTRING") {
            arity(3, 3);
            return Typed{"substr(" + args() + ")", nvarchar_type};
        }
        if (name == "LEFT") {
            arity(2, 2);
            return Typed{"substr(" + expr(*e.args[0], scope).sql + ", 1, " + expr(*e.args[1], scope).sql + ")",
                         nvarchar_type};
        }
        if (name == "RTRIM" || name == "LTRIM") {
            arity(1, 1);
            Typed a = expr(*e.args[0], scope);
            // A number is first written as text under its SQL Server type; SQLite would otherwise
            // turn it into text by its own rules before trimming.
            if (a.type.numeric()) a.sql = "tsql_to(" + a.sql + ", 'nvarchar(max)', " + quote_text(a.type.name) + ")";
            return Typed{std::string(name == "RTRIM" ? "rtrim(" : "ltrim(") + a.sql + ", ' ')",
                         a.type.cls == TypeClass::text ? a.type : nvarchar_type};
        }
        if (name == "LOWER" || name == "UPPER") {
            arity(1, 1);
            Typed a = expr(*e.args[0], scope);
            return Typed{std::string(name == "LOWER" ? "lower(" : "upper(") + a.sql + ")",
                         a.type.cls == TypeClass::text ? a.type : nvarchar_type};
        }
        if (name == "REPLACE") {
            arity(3, 3);
            return Typed{"replace(" + args() + ")", nvarchar_type};
        }
        if (name == "ISNULL" || name == "COALESCE" || name == "NULLIF") {
            if (name == "COALESCE") arity(2, 64);
            else arity(2, 2);
            SqlType t;
            std::string s;
            for (std::size_t i = 0; i < e.args.size(); ++i) {
                Typed a = expr(*e.args[i], scope);
                // ISNULL and NULLIF have the type of their first argument, COALESCE the highest
                // among all: with an int and a bigint, ISNULL gives int and COALESCE bigint.
                if (i == 0 || name == "COALESCE") t = i == 0 ? a.type : dominant(t, a.type);
                s += (i ? ", " : "") + a.sql;
            }
            const char* fn = name == "ISNULL" ? "ifnull(" : name == "COALESCE" ? "coalesce(" : "nullif(";
            return Typed{fn + s + ")", t};
        }
        if (name == "NEWID") {
            arity(0, 0);
            return Typed{"tsql_newid()", SqlType::of(TypeClass::guid, "uniqueidentifier")};
        }
        // An unlisted function is refused and not handed on, since SQLite may have one of that
        // name with another meaning.
        fail("unsupported T-SQL function " + e.text, e.position);
    }
};

}  // namespace

// Uses a fresh Emitter for the call, so no state passes between batches. UPDATE statements lose
// their FROM trees on the way, so a batch cannot be emitted a second time.
Emitted emit(std::vector<StatementPtr>& batch, const Catalogue& catalogue) { return Emitter(catalogue).batch(batch); }

}  // namespace tovrel::tsql
