/*
 * Recursive-descent parser that turns a batch of T-SQL into statement trees. The text is tokenized
 * up front, then one cursor moves forward over the tokens; choices are made by looking ahead,
 * never by backing up. Statements, queries, table sources and expressions call each other, with a
 * shared depth counter bounding the recursion. Expression methods are layered from loosest to
 * tightest binding: OR, AND, NOT, predicates, + and -, then * / %, signs, and primaries. Input
 * outside the subset throws TranslateError, so a caller gets the whole batch or nothing.
 */
#include "platform/data/tsql/parser.hpp"

#include "platform/text/ascii.hpp"

#include <algorithm>
#include <array>

namespace tovrel::tsql {

// Writes the type back in SQL form: name decimal with arguments 10 and 2 gives decimal(10,2), and
// a type without arguments is its bare name.
std::string TypeName::text() const {
    std::string s = name;
    if (!args.empty()) {
        s += '(';
        for (std::size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + args[i];
        s += ')';
    }
    return s;
}

namespace {

// Good for one parse: the constructor tokenizes the whole text, so a lexical error anywhere is
// raised before a statement is parsed, and the cursor is not rewound afterwards.
class Parser {
public:
    explicit Parser(std::string_view sql) : tokens_(tokenize(sql)) {}

    std::vector<StatementPtr> batch() {
        std::vector<StatementPtr> out;
        for (;;) {
            // Swallows runs of separators, so stray semicolons are harmless and a batch of nothing
            // but separators gives an empty list.
            while (accept_symbol(";") || accept_go()) {}
            if (peek().kind == TokenKind::end) break;
            out.push_back(statement());
            // Semicolons are optional, so a statement may also end where a keyword opens the next
            // one, as in "DELETE FROM a DELETE FROM b". Leftover tokens of another sort mean the
            // statement was not fully understood, and they must not be dropped in silence.
            if (peek().kind != TokenKind::end && !peek_symbol(";") && !peek_go() && !peek_statement_start())
                fail("unexpected '" + peek().text + "'");
        }
        return out;
    }

private:
    std::vector<Token> tokens_;
    // Index of the current token. It stops at the end token and never passes it.
    std::size_t pos_ = 0;
    // Number of live DepthGuards. chain_link adds its operator count to this when it checks the
    // same bound.
    int depth_ = 0;

    // Counts one level of recursion for as long as it lives, so that deeply nested input ends in a
    // TranslateError instead of exhausting the stack. A method that can reach itself again needs a
    // guard somewhere on that path. When the constructor throws, the destructor does not run and
    // the count stays raised, which no longer matters because the exception ends the parse.
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser) : p(parser) {
            if (++p.depth_ > max_nesting) p.fail("statement nested too deeply");
        }
        ~DepthGuard() { --p.depth_; }
    };

    // Looking too far ahead yields the end token, so callers can test several tokens forward
    // without checking how many are left.
    const Token& peek(std::size_t ahead = 0) const {
        const std::size_t k = std::min(pos_ + ahead, tokens_.size() - 1);
        return tokens_[k];
    }
    // Returns the token it steps over. The reference stays valid after the cursor moves, because
    // the token list does not change after construction; primary() relies on that. At the end
    // token the cursor stays put.
    const Token& next() {
        const Token& t = tokens_[pos_];
        if (pos_ + 1 < tokens_.size()) ++pos_;
        return t;
    }
    // Reports the position of the current token, so call it before consuming the token that is at
    // fault.
    [[noreturn]] void fail(const std::string& what) const { throw TranslateError(what, peek().position); }
    [[noreturn]] void unsupported(const std::string& construct) const {
        throw TranslateError("unsupported T-SQL construct " + construct, peek().position);
    }

    bool peek_kw(std::string_view k, std::size_t ahead = 0) const { return is_keyword(peek(ahead), k); }
    bool accept_kw(std::string_view k) {
        if (!peek_kw(k)) return false;
        next();
        return true;
    }
    void expect_kw(std::string_view k) {
        if (!accept_kw(k)) fail("expected " + std::string(k));
    }
    bool peek_symbol(std::string_view s, std::size_t ahead = 0) const {
        return peek(ahead).kind == TokenKind::symbol && peek(ahead).text == s;
    }
    bool accept_symbol(std::string_view s) {
        if (!peek_symbol(s)) return false;
        next();
        return true;
    }
    void expect_symbol(std::string_view s) {
        if (!accept_symbol(s)) fail("expected '" + std::string(s) + "'");
    }
    // GO separates batches only as the first token of its line.
    bool peek_go() const { return peek().starts_line && peek_kw("GO"); }
    bool accept_go() {
        if (!peek_go()) return false;
        next();
        // The repeat count of "GO 5" is read and dropped; the statements are not repeated. A
        // number on the following line is not taken as a count.
        if (peek().kind == TokenKind::number && !peek().starts_line) next();  // GO n
        return true;
    }
    // Keywords that may follow a statement without a semicolon. A statement kind added to
    // statement() needs its keyword here as well, or it will parse only after a separator.
    bool peek_statement_start() const {
        return peek_kw("SELECT") || peek_kw("INSERT") || peek_kw("UPDATE") || peek_kw("DELETE") || peek_kw("IF") ||
               peek_kw("CREATE") || peek_kw("DROP") || peek_kw("SET");
    }
    static bool reserved(const Token& t) { return t.reserved; }
    // A quoted token is accepted whatever it spells, so [Order] is a name, while a bare ORDER is
    // reserved and ends the list or expression before it.
    bool peek_name() const {
        return peek().kind == TokenKind::quoted || (peek().kind == TokenKind::word && !reserved(peek()));
    }
    std::string name() {
        if (!peek_name()) fail("expected a name");
        return next().text;
    }
    // dbo.Table, [dbo].[Table], Table
    std::vector<std::string> dotted_name() {
        std::vector<std::string> parts{name()};
        // A dot followed by a symbol is left for the caller to deal with. At most three parts are
        // accepted, as in db.dbo.T.
        while (peek_symbol(".") && peek(1).kind != TokenKind::symbol) {
            next();
            parts.push_back(name());
        }
        if (parts.size() > 3) fail("name with too many parts");
        return parts;
    }

    // ---- statements --------------------------------------------------------------

    StatementPtr statement() {
        // Needed because the body of an IF is itself a statement.
        DepthGuard guard(*this);
        auto st = std::make_unique<Statement>();
        st->position = peek().position;
        // An opening parenthesis is let through only so that select_core can refuse it with a
        // message naming the construct.
        if (peek_kw("SELECT") || peek_symbol("(")) {
            st->kind = Statement::Kind::select;
            st->query = query();
        } else if (accept_kw("INSERT")) {
            insert(*st);
        } else if (accept_kw("UPDATE")) {
            update(*st);
        } else if (accept_kw("DELETE")) {
            delete_(*st);
        } else if (accept_kw("IF")) {
            // The condition's query goes into query and the guarded statement into body; negated
            // tells IF NOT EXISTS from IF EXISTS.
            st->kind = Statement::Kind::if_exists;
            st->negated = accept_kw("NOT");
            if (!accept_kw("EXISTS")) unsupported("IF without EXISTS");
            expect_symbol("(");
            st->query = query();
            expect_symbol(")");
            st->body = statement();
            // Checked after the body is parsed, so the error can point at the body's own position.
            // Only INSERT, UPDATE and DELETE may be guarded, which also rules out an IF inside an
            // IF.
            if (st->body->kind != Statement::Kind::insert && st->body->kind != Statement::Kind::update &&
                st->body->kind != Statement::Kind::delete_)
                throw TranslateError("unsupported T-SQL construct IF EXISTS around this statement", st->body->position);
        } else if (accept_kw("CREATE")) {
            create(*st);
        } else if (accept_kw("DROP")) {
            // DROP VIEW and DROP TABLE share the kind drop_table; the view flag is what tells them
            // apart.
            if (accept_kw("VIEW")) st->view = true;
            else if (!accept_kw("TABLE")) unsupported("DROP " + peek().text);
            st->kind = Statement::Kind::drop_table;
            if (accept_kw("IF")) {
                expect_kw("EXISTS");
                st->if_exists_clause = true;
            }
            st->target = dotted_name();
        } else if (accept_kw("SET")) {
            // Session options of scripted DDL (SET ANSI_NULLS ON, SET IDENTITY_INSERT t ON) change nothing here.
            st->kind = Statement::Kind::ignored;
            if (peek().kind != TokenKind::word) fail("expected a session option");
            next();
            // Reads the table in "SET IDENTITY_INSERT dbo.t ON". OFF is not a reserved word, so
            // without the explicit test "SET NOCOUNT OFF" would take OFF for a table name.
            if (peek_name() && !peek_kw("ON") && !peek_kw("OFF")) dotted_name();
            // An assignment such as "SET @x = 1" ends up here, since = is neither ON nor OFF.
            if (!accept_kw("ON") && !accept_kw("OFF")) unsupported("SET assignment");
        } else {
            unsupported(peek().kind == TokenKind::end ? "end of statement" : "'" + peek().text + "'");
        }
        return st;
    }

    // Fills columns, which stays empty when the statement lists none, and then either values, one
    // entry per row, or query.
    void insert(Statement& st) {
        st.kind = Statement::Kind::insert;
        accept_kw("INTO");
        st.target = dotted_name();
        if (accept_symbol("(")) {
            do st.columns.push_back(name());
            while (accept_symbol(","));
            expect_symbol(")");
        }
        if (accept_kw("VALUES")) {
            do {
                expect_symbol("(");
                std::vector<ExprPtr> row;
                do row.push_back(expr());
                while (accept_symbol(","));
                expect_symbol(")");
                // Row length can be checked only against an explicit column list; without one, the
                // number of columns is not known at this point.
                if (!st.columns.empty() && row.size() != st.columns.size())
                    fail("VALUES row has " + std::to_string(row.size()) + " values for " +
                         std::to_string(st.columns.size()) + " columns");
                st.values.push_back(std::move(row));
            } while (accept_symbol(","));
        } else if (peek_kw("SELECT") || peek_symbol("(")) {
            st.query = query();
        } else if (peek_kw("DEFAULT")) {
            unsupported("INSERT DEFAULT VALUES");
        } else {
            fail("expected VALUES or SELECT");
        }
    }

    void update(Statement& st) {
        st.kind = Statement::Kind::update;
        if (peek_kw("TOP")) unsupported("UPDATE TOP");
        st.target = dotted_name();
        expect_kw("SET");
        do {
            // The target column may be qualified, as in "SET t.a = 1", so all its parts are kept.
            auto column = dotted_name();
            expect_symbol("=");
            st.sets.emplace_back(std::move(column), expr());
        } while (accept_symbol(","));
        if (accept_kw("FROM")) st.from = from_clause();
        if (accept_kw("WHERE")) st.where = expr();
    }

    void delete_(Statement& st) {
        st.kind = Statement::Kind::delete_;
        if (peek_kw("TOP")) unsupported("DELETE TOP");
        // The first FROM is optional and only introduces the target; a second one starts a join
        // source. In "DELETE FROM a FROM a JOIN b ON .." the target is a and the from tree holds
        // the join.
        accept_kw("FROM");
        st.target = dotted_name();
        if (accept_kw("FROM")) st.from = from_clause();
        if (accept_kw("WHERE")) st.where = expr();
    }

    void create(Statement& st) {
        if (peek_kw("UNIQUE") || peek_kw("CLUSTERED") || peek_kw("NONCLUSTERED") || peek_kw("INDEX")) {
            st.kind = Statement::Kind::create_index;
            // For an index this flag means UNIQUE, although for DROP the same field means IF
            // EXISTS. Code that reads it must look at the statement kind first.
            st.if_exists_clause = accept_kw("UNIQUE");
            // Either word is accepted and forgotten; the tree does not record how the index is
            // stored.
            if (!accept_kw("CLUSTERED")) accept_kw("NONCLUSTERED");
            expect_kw("INDEX");
            st.index_name = name();
            expect_kw("ON");
            st.target = dotted_name();
            st.columns = ordered_columns();
            if (accept_kw("WHERE")) st.where = expr();  // a filtered index
            storage_options();
            return;
        }
        if (accept_kw("VIEW")) {
            st.kind = Statement::Kind::create_view;
            st.target = dotted_name();
            if (peek_symbol("(")) unsupported("view column list");
            expect_kw("AS");
            st.query = query();
            return;
        }
        if (!accept_kw("TABLE")) unsupported("CREATE " + peek().text);
        st.kind = Statement::Kind::create_table;
        st.target = dotted_name();
        expect_symbol("(");
        do {
            // UNIQUE, FOREIGN and CHECK are not in the lexer's reserved list, so they have to be
            // tested before column_def would take them for column names. A quoted [Check] is still
            // a column, because keywords match bare words only.
            if (peek_kw("CONSTRAINT") || peek_kw("PRIMARY") || peek_kw("UNIQUE") || peek_kw("FOREIGN") || peek_kw("CHECK")) {
                table_constraint(st);
            } else {
                st.column_defs.push_back(column_def());
            }
        } while (accept_symbol(","));
        expect_symbol(")");
        storage_options();
    }

    // ON [PRIMARY], TEXTIMAGE_ON [PRIMARY], WITH (...): storage details of SQL Server.
    void storage_options() {
        // Loops because the clauses can follow one another. The names and options are checked for
        // shape and discarded.
        for (;;) {
            if (accept_kw("ON") || accept_kw("TEXTIMAGE_ON")) {
                name();
            } else if (accept_kw("WITH")) {
                skip_parenthesised();
            } else {
                return;
            }
        }
    }
    // Steps over a balanced group without interpreting it. It counts symbol tokens, so a
    // parenthesis inside a string literal does not disturb the level.
    void skip_parenthesised() {
        expect_symbol("(");
        int level = 1;
        while (level > 0) {
            // Without this test the loop would never finish on unclosed input, since next() keeps
            // returning the end token.
            if (peek().kind == TokenKind::end) fail("unbalanced parentheses");
            const Token& t = next();
            if (t.kind == TokenKind::symbol && t.text == "(") ++level;
            if (t.kind == TokenKind::symbol && t.text == ")") --level;
        }
    }

    // "(name [ASC | DESC], ...)" of an index or a key: the names; the direction is not kept.
    std::vector<std::string> ordered_columns() {
        std::vector<std::string> columns;
        expect_symbol("(");
        do {
            columns.push_back(name());
            if (!accept_kw("ASC")) accept_kw("DESC");
        } while (accept_symbol(","));
        expect_symbol(")");
        return columns;
    }

    void table_constraint(Statement& st) {
        // The constraint's name is read and dropped.
        if (accept_kw("CONSTRAINT")) name();
        if (accept_kw("PRIMARY")) {
            expect_kw("KEY");
            if (!accept_kw("CLUSTERED")) accept_kw("NONCLUSTERED");
            // Of the table constraints only the primary key leaves a trace in the statement: its
            // column names, in key order.
            st.primary_key = ordered_columns();
            storage_options();
        } else if (accept_kw("UNIQUE") || accept_kw("CHECK")) {
            if (!accept_kw("CLUSTERED")) accept_kw("NONCLUSTERED");
            skip_parenthesised();  // uniqueness and checks stay with SQL Server
            storage_options();
        } else if (accept_kw("FOREIGN")) {
            // The embedded database keeps no foreign-key constraints.
            expect_kw("KEY");
            skip_parenthesised();
            expect_kw("REFERENCES");
            dotted_name();
            if (peek_symbol("(")) skip_parenthesised();
            while (accept_kw("ON")) {
                next();
                if (!accept_kw("ACTION") && !accept_kw("NULL")) accept_kw("DEFAULT");
            }
        } else {
            fail("expected a table constraint");
        }
    }

    // Names and arguments are lower-cased, so NVARCHAR(MAX) becomes nvarchar with the argument
    // max, and later comparisons need no case folding.
    TypeName type_name() {
        TypeName t;
        if (peek().kind != TokenKind::word && peek().kind != TokenKind::quoted) fail("expected a type");
        t.name = text::to_lower_ascii(next().text);
        // The two-word DOUBLE PRECISION is turned into float; the word double alone keeps its
        // name.
        if (t.name == "double" && accept_kw("PRECISION")) t.name = "float";
        if (accept_symbol("(")) {
            do {
                if (peek().kind == TokenKind::number || is_keyword(peek(), "max")) {
                    t.args.push_back(text::to_lower_ascii(next().text));
                } else {
                    fail("expected a type length");
                }
            } while (accept_symbol(","));
            expect_symbol(")");
        }
        return t;
    }

    // Reads a name and then either AS with an expression, for a computed column that has no
    // declared type, or a type followed by options.
    ColumnDef column_def() {
        ColumnDef c;
        c.position = peek().position;
        c.name = name();
        if (accept_kw("AS")) {
            c.computed = expr();
            accept_kw("PERSISTED");
            if (accept_kw("NOT")) {
                expect_kw("NULL");
                c.not_null = true;
            }
            return c;
        }
        c.type = type_name();
        // Options may come in any order. The first token that is not an option ends the
        // definition, and the caller then requires a comma or the closing parenthesis.
        for (;;) {
            if (accept_kw("IDENTITY")) {
                c.identity = true;
                if (accept_symbol("(")) {
                    const std::string seed = peek().text;
                    expect_number();
                    expect_symbol(",");
                    const std::string step = peek().text;
                    expect_number();
                    expect_symbol(")");
                    // Compared as text, so only the literal 1,1 passes; IDENTITY(100,1) is refused
                    // instead of silently numbering from another start. IDENTITY without arguments
                    // is accepted too.
                    if (seed != "1" || step != "1") unsupported("IDENTITY(" + seed + "," + step + ")");
                }
            } else if (accept_kw("NOT")) {
                // NOT opens two different options here, NOT FOR REPLICATION and NOT NULL, so the
                // next word decides.
                if (accept_kw("FOR")) {
                    expect_kw("REPLICATION");
                    continue;
                }
                expect_kw("NULL");
                c.not_null = true;
            } else if (accept_kw("NULL")) {
                c.not_null = false;
            } else if (accept_kw("CONSTRAINT")) {
                // Only the name is consumed; the DEFAULT or PRIMARY KEY it labels is read on the
                // next turn of the loop.
                name();
            } else if (accept_kw("DEFAULT")) {
                c.default_value = primary_or_parenthesised();
            } else if (accept_kw("PRIMARY")) {
                expect_kw("KEY");
                if (!accept_kw("CLUSTERED")) accept_kw("NONCLUSTERED");
                c.primary_key = true;
            } else if (accept_kw("COLLATE")) {
                name();  // the embedded database has one collation
            } else if (accept_kw("ROWGUIDCOL") || accept_kw("SPARSE")) {
            } else {
                return c;
            }
        }
    }
    void expect_number() {
        if (peek().kind != TokenKind::number) fail("expected a number");
        next();
    }
    // A default takes a single signed or parenthesised operand instead of a full expression. With
    // expr(), the NOT in "DEFAULT 0 NOT NULL" would be read as the start of NOT LIKE, NOT IN or
    // NOT BETWEEN and fail.
    ExprPtr primary_or_parenthesised() {
        if (peek_symbol("-") || peek_symbol("+")) return unary();
        return primary();
    }

    // ---- queries -----------------------------------------------------------------

    std::shared_ptr<Query> query() {
        DepthGuard guard(*this);
        auto q = std::make_shared<Query>();
        // cores holds the SELECTs in order, and union_all[i] tells how core i+1 is joined to what
        // precedes it, so it is one entry shorter. "a UNION ALL b UNION c" gives three cores and
        // the flags true, false.
        q->cores.push_back(select_core());
        while (accept_kw("UNION")) {
            q->union_all.push_back(accept_kw("ALL"));
            q->cores.push_back(select_core());
        }
        if (peek_kw("EXCEPT") || peek_kw("INTERSECT")) unsupported(peek().text);
        // Sorting and paging are read after the last core, so they belong to the whole union and
        // not to its final SELECT.
        if (accept_kw("ORDER")) {
            expect_kw("BY");
            do {
                OrderItem item;
                item.expr = expr();
                if (accept_kw("DESC")) item.descending = true;
                else accept_kw("ASC");
                q->order_by.push_back(std::move(item));
            } while (accept_symbol(","));
            // OFFSET is looked for only after ORDER BY, and FETCH only after OFFSET; each count
            // can be a full expression.
            if (accept_kw("OFFSET")) {
                q->offset = expr();
                if (!accept_kw("ROWS")) expect_kw("ROW");
                if (accept_kw("FETCH")) {
                    if (!accept_kw("NEXT")) expect_kw("FIRST");
                    q->fetch = expr();
                    if (!accept_kw("ROWS")) expect_kw("ROW");
                    expect_kw("ONLY");
                }
            }
        }
        // An OFFSET still standing here was not read as part of an ORDER BY, so it gets a specific
        // message in place of a general one.
        if (peek_kw("OFFSET")) fail("OFFSET without ORDER BY");
        if (peek_kw("FOR") || peek_kw("OPTION")) unsupported(peek().text);
        return q;
    }

    // Reads one SELECT up to HAVING, with the clauses in their fixed order, and leaves UNION and
    // ORDER BY to query().
    SelectCore select_core() {
        if (peek_symbol("(")) unsupported("parenthesised SELECT");
        SelectCore c;
        c.position = peek().position;
        expect_kw("SELECT");
        if (accept_kw("DISTINCT")) c.distinct = true;
        else accept_kw("ALL");
        if (accept_kw("TOP")) {
            if (accept_symbol("(")) {
                c.top = expr();
                expect_symbol(")");
            } else {
                // Without parentheses only a primary is taken. In "TOP 10 * FROM t" a full
                // expression would read the star as a multiplication sign.
                c.top = primary();
            }
            if (peek_kw("PERCENT") || peek_kw("WITH")) unsupported("TOP " + peek().text);
        }
        do c.items.push_back(select_item());
        while (accept_symbol(","));
        if (peek_kw("INTO")) unsupported("SELECT INTO");
        if (accept_kw("FROM")) c.from = from_clause();
        if (accept_kw("WHERE")) c.where = expr();
        if (accept_kw("GROUP")) {
            expect_kw("BY");
            do c.group_by.push_back(expr());
            while (accept_symbol(","));
        }
        if (accept_kw("HAVING")) c.having = expr();
        return c;
    }

    SelectItem select_item() {
        SelectItem item;
        // alias = expr
        if ((peek().kind == TokenKind::quoted || (peek().kind == TokenKind::word && !reserved(peek()))) &&
            peek_symbol("=", 1)) {
            // A name directly followed by = is an alias here, not a comparison; both tokens are
            // consumed and the rest is the item's expression.
            item.alias = next().text;
            next();
            item.expr = expr();
            return item;
        }
        if (peek_symbol("*")) {
            auto star = std::make_unique<Expr>();
            star->kind = ExprKind::star;
            star->position = next().position;
            item.expr = std::move(star);
            return item;
        }
        // T.* and dbo.T.*
        {
            // Scans ahead without consuming, two tokens per name and dot. For dbo.T.* the star is
            // found with k at 2: names come from offsets 0 and 2, and k + 3 = 5 tokens are then
            // consumed. If no star turns up, the cursor has not moved and the item is parsed as an
            // ordinary expression.
            std::size_t k = 0;
            while (peek(k).kind == TokenKind::word || peek(k).kind == TokenKind::quoted) {
                if (!peek_symbol(".", k + 1)) break;
                if (peek_symbol("*", k + 2)) {
                    auto star = std::make_unique<Expr>();
                    star->kind = ExprKind::star;
                    star->position = peek().position;
                    for (std::size_t j = 0; j <= k; j += 2) star->names.push_back(peek(j).text);
                    for (std::size_t j = 0; j < k + 3; ++j) next();
                    item.expr = std::move(star);
                    return item;
                }
                k += 2;
            }
        }
        item.expr = expr();
        // After AS, the alias is a name or a string literal. Without AS a reserved word is not
        // accepted, which is how "SELECT a FROM t" stops at FROM.
        if (accept_kw("AS")) {
            if (peek().kind == TokenKind::string) item.alias = next().text;
            else item.alias = name();
        } else if (peek_name() || peek().kind == TokenKind::string) {
            item.alias = next().text;
        }
        return item;
    }

    // A comma is a cross join that binds looser than JOIN: "a, b JOIN c ON .." is a crossed with
    // the join of b and c. Longer lists nest to the left.
    TableRefPtr from_clause() {
        TableRefPtr left = joined_table();
        while (accept_symbol(",")) {
            auto j = std::make_unique<TableRef>();
            j->kind = TableRef::Kind::join;
            j->join = JoinKind::cross;
            // The position has to be read before left is moved from on the next line.
            j->position = left->position;
            j->left = std::move(left);
            j->right = joined_table();
            left = std::move(j);
        }
        return left;
    }

    // Recognises a join without consuming it and reports how many words its keywords take, 3 for
    // LEFT OUTER JOIN, so that join() can step over them. kind may already be written when the
    // result is false, so use the outputs only after true.
    bool peek_join(JoinKind& kind, int& words) const {
        std::size_t k = 0;
        if (peek_kw("INNER")) {
            kind = JoinKind::inner;
            k = 1;
        } else if (peek_kw("LEFT")) {
            kind = JoinKind::left;
            k = 1;
        } else if (peek_kw("RIGHT")) {
            kind = JoinKind::right;
            k = 1;
        } else if (peek_kw("FULL")) {
            kind = JoinKind::full;
            k = 1;
        } else if (peek_kw("CROSS")) {
            kind = JoinKind::cross;
            k = 1;
        } else if (peek_kw("JOIN")) {
            kind = JoinKind::inner;
            words = 1;
            return true;
        } else return false;
        if ((kind == JoinKind::left || kind == JoinKind::right || kind == JoinKind::full) && peek_kw("OUTER", k)) ++k;
        // Returns false for CROSS APPLY as well, which leaves it for joined_table to refuse by
        // name.
        if (!peek_kw("JOIN", k)) return false;
        words = static_cast<int>(k + 1);
        return true;
    }

    // A table source followed by its joins, left to right. A join whose ON is still to come
    // takes the joins that follow its right side as one nested operand
    // ("A JOIN B JOIN C ON .. ON .." is A JOIN (B JOIN C ON ..) ON ..).
    TableRefPtr joined_table() {
        DepthGuard guard(*this);
        TableRefPtr left = table_primary();
        JoinKind kind{};
        int words = 0;
        // Each finished join becomes the left side of the next, so "A JOIN B ON x JOIN C ON y"
        // gives (A JOIN B) JOIN C.
        while (peek_join(kind, words)) { left = join(std::move(left), kind, words); }
        if (peek_kw("OUTER") || peek_kw("APPLY") || (peek_kw("CROSS") && peek_kw("APPLY", 1))) unsupported("APPLY");
        return left;
    }

    TableRefPtr join(TableRefPtr left, JoinKind kind, int words) {
        if (peek_kw("CROSS") && peek_kw("APPLY", 1)) unsupported("CROSS APPLY");
        for (int i = 0; i < words; ++i) next();
        auto j = std::make_unique<TableRef>();
        j->kind = TableRef::Kind::join;
        j->join = kind;
        j->position = left->position;
        j->left = std::move(left);
        // A cross join has no ON, so its right side is a single table source and later joins go
        // back to the caller's loop. Other joins still owe an ON and let the operand take in
        // nested joins first.
        j->right = join_operand(kind != JoinKind::cross);
        if (kind != JoinKind::cross) {
            expect_kw("ON");
            j->on = expr();
        }
        return j;
    }

    // Reads the right side of a join. In "A JOIN B JOIN C ON x ON y" it reads B, sees JOIN before
    // any ON, and builds B JOIN C with x; y is then left for the outer join.
    TableRefPtr join_operand(bool on_pending) {
        DepthGuard guard(*this);
        TableRefPtr right = table_primary();
        if (!on_pending) return right;
        JoinKind kind{};
        int words = 0;
        while (peek_join(kind, words)) right = join(std::move(right), kind, words);
        return right;
    }

    TableRefPtr table_primary() {
        auto t = std::make_unique<TableRef>();
        t->position = peek().position;
        if (accept_symbol("(")) {
            // A parenthesis opens either a derived table, which must have an alias, or a grouped
            // join. The group is returned as it is, with no node for the parentheses, because the
            // tree's shape already holds the grouping.
            if (peek_kw("SELECT")) {
                t->kind = TableRef::Kind::derived;
                t->query = query();
                expect_symbol(")");
                accept_kw("AS");
                if (!peek_name()) fail("a derived table needs an alias");
                t->alias = name();
                if (peek_symbol("(")) unsupported("derived column list");
                return t;
            }
            TableRefPtr inner = from_clause();
            expect_symbol(")");
            return inner;
        }
        t->kind = TableRef::Kind::table;
        t->names = dotted_name();
        if (peek_symbol("(")) unsupported("table-valued function");
        if (accept_kw("AS")) t->alias = name();
        else if (peek_name() && !peek_kw("WITH")) t->alias = name();
        // Hints are read after the alias, as in "t AS x WITH (UPDLOCK)".
        if (accept_kw("WITH")) lock_hints();
        return t;
    }

    // WITH (UPDLOCK, HOLDLOCK) and the like only make SQL Server lock more. The embedded
    // database's writer holds the whole database from its transaction's start, which
    // already gives what they ask, so they are read and dropped; other hints stay unsupported.
    void lock_hints() {
        static constexpr std::string_view lock_hint_names[] = {"UPDLOCK", "HOLDLOCK", "SERIALIZABLE", "XLOCK",
                                                               "ROWLOCK", "PAGLOCK",  "TABLOCK",      "TABLOCKX"};
        expect_symbol("(");
        do {
            const bool known = std::any_of(std::begin(lock_hint_names), std::end(lock_hint_names),
                                           [&](std::string_view hint) { return peek_kw(hint); });
            if (!known) unsupported("table hint " + peek().text);
            next();
        } while (accept_symbol(","));
        expect_symbol(")");
    }

    // ---- expressions -------------------------------------------------------------

    ExprPtr make(ExprKind kind, std::size_t position) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->position = position;
        return e;
    }
    // The node takes the position of its left operand, which must be read before that operand is
    // moved into the arguments.
    ExprPtr binary(std::string op, ExprPtr l, ExprPtr r) {
        auto e = make(ExprKind::binary, l->position);
        e->text = std::move(op);
        e->args.push_back(std::move(l));
        e->args.push_back(std::move(r));
        return e;
    }

    // AND and OR chains become one node with all their operands: RQL may write thousands
    // of them, and a chain must not nest as deep as it is long.
    ExprPtr expr() {
        DepthGuard guard(*this);
        return chain("OR", &Parser::and_expr);
    }
    ExprPtr and_expr() { return chain("AND", &Parser::not_expr); }
    // Parses operands of the next tighter level, passed as a member pointer. A lone operand comes
    // back unwrapped; "a OR b OR c" gives one node with three arguments, so code that walks binary
    // nodes must not assume exactly two.
    ExprPtr chain(const char* op, ExprPtr (Parser::*operand)()) {
        ExprPtr first = (this->*operand)();
        if (!peek_kw(op)) return first;
        auto e = make(ExprKind::binary, first->position);
        e->text = op;
        e->args.push_back(std::move(first));
        while (accept_kw(op)) e->args.push_back((this->*operand)());
        return e;
    }
    // A left-deep chain of + - * / % counts toward the nesting bound, one level per operator.
    void chain_link(int& links) {
        // These chains are built in a loop, so the guards do not see the tree growing deeper.
        // Adding the operators so far to the current depth keeps the finished tree within the
        // bound as well.
        if (++links + depth_ > max_nesting) fail("expression chain too long");
    }
    ExprPtr not_expr() {
        // NOT binds looser than a comparison, so "NOT a = b" negates the whole comparison. The
        // recursion accepts repeated NOTs.
        if (peek_kw("NOT")) {
            DepthGuard guard(*this);
            auto e = make(ExprKind::unary, next().position);
            e->text = "NOT";
            e->args.push_back(not_expr());
            return e;
        }
        return predicate();
    }
    // Reads an additive operand and at most one test on it; an operand with no test after it is
    // returned unchanged. In "a = b = c" the second = is therefore left over and rejected by the
    // caller.
    ExprPtr predicate() {
        if (peek_kw("EXISTS")) {
            auto e = make(ExprKind::exists, next().position);
            expect_symbol("(");
            e->query = query();
            expect_symbol(")");
            return e;
        }
        ExprPtr l = additive();
        // Marks the operator that follows the operand, or the NOT in front of it. The LIKE, IN,
        // BETWEEN and IS nodes use it, while comparisons take the position of their left operand.
        const std::size_t position = peek().position;
        static constexpr std::array comparisons{"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
        for (const char* op : comparisons) {
            if (peek_symbol(op)) {
                next();
                if (peek_kw("ALL") || peek_kw("ANY") || peek_kw("SOME")) unsupported(peek().text);
                std::string o = op;
                // Folds the alternative spellings into the standard ones: != becomes <>, !<
                // becomes >=, and !> becomes <=. The tree thus holds just six comparison
                // operators.
                if (o == "!=") o = "<>";
                if (o == "!<") o = ">=";
                if (o == "!>") o = "<=";
                return binary(o, std::move(l), additive());
            }
        }
        // This NOT stands after the operand, as in "a NOT IN (..)", and becomes a flag on the node
        // instead of a separate NOT node. If none of the three predicates follows, it is an error
        // further down.
        const bool negated = accept_kw("NOT");
        if (accept_kw("LIKE")) {
            auto e = make(ExprKind::like, position);
            e->negated = negated;
            e->args.push_back(std::move(l));
            e->args.push_back(additive());
            // The arguments are the value and the pattern, with a third one only when ESCAPE is
            // written.
            if (accept_kw("ESCAPE")) e->args.push_back(additive());
            return e;
        }
        if (accept_kw("IN")) {
            expect_symbol("(");
            if (peek_symbol(")")) fail("empty IN list");
            // Only a SELECT directly after the parenthesis makes a query test. With doubled
            // parentheses, "x IN ((SELECT ..))" becomes a list whose one element is a scalar
            // subquery.
            if (peek_kw("SELECT")) {
                auto e = make(ExprKind::in_query, position);
                e->negated = negated;
                e->args.push_back(std::move(l));
                e->query = query();
                expect_symbol(")");
                return e;
            }
            auto e = make(ExprKind::in_list, position);
            e->negated = negated;
            // The tested value is argument 0 and the list follows it: "x IN (1, 2)" gives x, 1, 2.
            e->args.push_back(std::move(l));
            do e->args.push_back(expr());
            while (accept_symbol(","));
            expect_symbol(")");
            return e;
        }
        if (accept_kw("BETWEEN")) {
            auto e = make(ExprKind::between, position);
            e->negated = negated;
            e->args.push_back(std::move(l));
            // Bounds are additive expressions, so the AND between them is not swallowed as a
            // logical one. "x BETWEEN 1 AND 5 AND y = 2" yields x, 1, 5 here, and the second AND
            // goes back to chain().
            e->args.push_back(additive());
            expect_kw("AND");
            e->args.push_back(additive());
            return e;
        }
        if (negated) fail("expected LIKE, IN or BETWEEN after NOT");
        if (accept_kw("IS")) {
            auto e = make(ExprKind::is_null, position);
            // For IS the NOT comes after the keyword, so it is read here and not with the prefix
            // form above.
            e->negated = accept_kw("NOT");
            expect_kw("NULL");
            e->args.push_back(std::move(l));
            return e;
        }
        return l;
    }
    // Builds to the left, so "a - b - c" becomes (a - b) - c; nesting to the right would change
    // the result.
    ExprPtr additive() {
        DepthGuard guard(*this);
        ExprPtr l = multiplicative();
        int links = 0;
        while (peek_symbol("+") || peek_symbol("-")) {
            chain_link(links);
            std::string op = next().text;
            l = binary(op, std::move(l), multiplicative());
        }
        return l;
    }
    // Sits below additive, so in "2 + 3 * 4" the product is finished before the sum takes it as
    // its right operand.
    ExprPtr multiplicative() {
        ExprPtr l = unary();
        int links = 0;
        while (peek_symbol("*") || peek_symbol("/") || peek_symbol("%")) {
            chain_link(links);
            std::string op = next().text;
            l = binary(op, std::move(l), unary());
        }
        return l;
    }
    ExprPtr unary() {
        if (peek_symbol("-") || peek_symbol("+")) {
            // A run of signs recurses once per sign, so each one counts toward the depth bound.
            DepthGuard guard(*this);
            auto e = make(ExprKind::unary, peek().position);
            // The sign stays a node of its own and is not folded into a literal. It binds tighter
            // than *, so "-a * b" is (-a) * b.
            e->text = next().text;
            e->args.push_back(unary());
            return e;
        }
        return primary();
    }

    ExprPtr primary() {
        DepthGuard guard(*this);
        // Keeps referring to the first token after the cursor moves on, which is why its position
        // and kind can still be used below.
        const Token& t = peek();
        switch (t.kind) {
            case TokenKind::number: {
                auto e = make(ExprKind::number, t.position);
                e->text = next().text;
                return e;
            }
            case TokenKind::string: {
                auto e = make(ExprKind::string, t.position);
                // The N prefix survives only as this type name: N'x' is nvarchar and 'x' is
                // varchar.
                e->type.name = t.national ? "nvarchar" : "varchar";
                e->text = next().text;
                return e;
            }
            case TokenKind::parameter: {
                auto e = make(ExprKind::parameter, t.position);
                e->text = next().text;
                return e;
            }
            case TokenKind::symbol:
                if (t.text == "(") {
                    next();
                    ExprPtr e;
                    // A SELECT in parentheses is a scalar subquery. Plain grouping parentheses
                    // leave no node, since the nesting of the tree expresses them.
                    if (peek_kw("SELECT")) {
                        e = make(ExprKind::subquery, t.position);
                        e->query = query();
                    } else {
                        e = expr();
                    }
                    expect_symbol(")");
                    return e;
                }
                fail("unexpected '" + t.text + "'");
            case TokenKind::end: fail("unexpected end of statement");
            case TokenKind::word:
            case TokenKind::quoted: break;
        }
        // Keywords with a meaning of their own come first, then the remaining reserved words are
        // refused. LEFT and RIGHT are reserved for joins but pass as function names when a
        // parenthesis follows.
        if (t.kind == TokenKind::word) {
            if (accept_kw("NULL")) return make(ExprKind::null, t.position);
            if (peek_kw("CASE")) return case_expr();
            // CAST is special only before a parenthesis; otherwise the word can be a column name.
            if ((peek_kw("CAST") || peek_kw("TRY_CAST")) && peek_symbol("(", 1)) {
                if (peek_kw("TRY_CAST")) unsupported("TRY_CAST");
                auto e = make(ExprKind::cast, next().position);
                next();
                e->args.push_back(expr());
                expect_kw("AS");
                e->type = type_name();
                expect_symbol(")");
                return e;
            }
            if (peek_kw("CONVERT") && peek_symbol("(", 1)) {
                // Gives the same node as CAST even though the type is written first: the type goes
                // into type and the value becomes the single argument.
                auto e = make(ExprKind::cast, next().position);
                next();
                e->type = type_name();
                expect_symbol(",");
                e->args.push_back(expr());
                if (accept_symbol(",")) {
                    // Only the literal style 0 is accepted, and it is not recorded; other styles
                    // are refused so that a requested format is not lost unnoticed.
                    if (peek().kind != TokenKind::number || peek().text != "0") unsupported("CONVERT style");
                    next();
                }
                expect_symbol(")");
                return e;
            }
            if (reserved(t) && !(peek_symbol("(", 1) && (peek_kw("LEFT") || peek_kw("RIGHT"))))
                fail("unexpected " + t.text);
        }
        // function call or column reference
        std::vector<std::string> parts;
        const std::size_t position = t.position;
        parts.push_back(next().text);
        // Collects the parts of a dotted name, at most four. Whether it is a column or a function
        // is settled only once the token after the name is known.
        while (peek_symbol(".") && (peek(1).kind == TokenKind::word || peek(1).kind == TokenKind::quoted)) {
            next();
            parts.push_back(next().text);
        }
        if (parts.size() > 4) fail("name with too many parts");
        // A function name must be one bare word, so the token just consumed is checked: [f](x) is
        // refused below.
        if (peek_symbol("(") && parts.size() == 1 && tokens_[pos_ - 1].kind == TokenKind::word) {
            next();
            auto e = make(ExprKind::function, position);
            e->text = parts[0];
            if (peek_symbol("*")) {
                next();
                // The star of COUNT(*) becomes an argument of kind star, which keeps it distinct
                // from a call with no arguments.
                e->args.push_back(make(ExprKind::star, position));
            } else if (!peek_symbol(")")) {
                if (accept_kw("DISTINCT")) e->distinct = true;
                else accept_kw("ALL");
                do e->args.push_back(expr());
                while (accept_symbol(","));
            }
            expect_symbol(")");
            // OVER is not reserved, so without this test it could be taken for the alias of the
            // select item.
            if (peek_kw("OVER")) unsupported("OVER");
            return e;
        }
        if (peek_symbol("(")) unsupported("schema-qualified function");
        auto e = make(ExprKind::column, position);
        // Qualifiers are kept in the order written, with the column name last: dbo.T.a gives dbo,
        // T, a.
        e->names = std::move(parts);
        return e;
    }

    // Stores all parts in one flat argument list: the operand if has_operand, then a pair per
    // WHEN, then the ELSE value if has_else. "CASE x WHEN 1 THEN 'a' ELSE 'b' END" gives x, 1,
    // 'a', 'b'. Readers need both flags to find where the pairs begin and end.
    ExprPtr case_expr() {
        auto e = make(ExprKind::case_, next().position);
        if (!peek_kw("WHEN")) {
            e->has_operand = true;
            e->args.push_back(expr());
        }
        // Requires at least one branch; the loop below would otherwise accept a CASE with none.
        if (!peek_kw("WHEN")) fail("expected WHEN");
        while (accept_kw("WHEN")) {
            e->args.push_back(expr());
            expect_kw("THEN");
            e->args.push_back(expr());
        }
        if (accept_kw("ELSE")) {
            e->has_else = true;
            e->args.push_back(expr());
        }
        expect_kw("END");
        return e;
    }
};

}  // namespace

// Each call builds its own Parser, so the cursor and depth start at zero and nothing carries over
// from an earlier batch, even one that failed.
std::vector<StatementPtr> parse_batch(std::string_view sql) { return Parser(sql).batch(); }

}  // namespace tovrel::tsql
