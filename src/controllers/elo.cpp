// Controller of the resource Elo, mounted on "/api/elo": the links of the product
// structure (parent IdProd, component IdEle), a paged list of them with its page
// counter, and two demonstration grids that client developers load as fixed texts.
#include <array>

#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/elo.hpp"

namespace Controller::Elo {

using namespace tovrel::controllers;
using Model::Elo::TElo;

namespace {

// Links of a parent and/or a component, ordered by parent. With "idelo" (whatever its
// value) the list shows every link instead, though the other keys are still read.
const ListProfile link_list{.row = table_of<TElo>(),
                            .default_offset = 0,
                            .default_size = 10,
                            .maximum = 100,
                            .fallback = 100,
                            .keys = {{"idprod", "IdProd", Match::equal_int}, {"idfilho", "IdEle", Match::equal_int}},
                            .combination = Combination::all_and,
                            .no_key_condition = "IdElo > 0",
                            .source = "Elo",
                            .order = "IdProd"};
// Depends on link_list being defined above it, since objects of one file are initialised in order
// of appearance. With the keys gone no condition can arise from the request, so assemble falls
// back to "IdElo > 0", while paging and order stay those of link_list.
const ListProfile every_link = [] {
    ListProfile profile = link_list;
    profile.keys.clear();
    return profile;
}();

Answer links(const ActionRequest& request) {
    if (!request.query.given("idelo")) return list_answer(link_list, request);
    // The key check runs inside the callback, before assemble, so a bad key fails while the
    // statement text is still empty.
    return list_answer(every_link.on_failure, every_link.row, request, [&](SqlStatement& sql) {
        (void)read_search(link_list, request.query);  // a bad "idprod" or "idfilho" still fails
        assemble(every_link, request.query, sql);
    });
}

// The counter reads "idelo" alone: "idprod" and "idfilho" do not narrow the count.
const ListProfile link_pages{.row = table_of<Model::Elo::TElo_NPages>(),
                             .paging = Paging::page_count,
                             .default_size = 10,
                             .maximum = 100,
                             .fallback = 100,
                             .keys = {{"idelo", "idelo"}},
                             .default_column = "idelo",
                             .source = "Elo"};

// --- demonstration grids ---------------------------------------------------------
// Made-up sample orders, one grid row each; the XML grid shows the first ten.
struct SampleRow {
    std::string_view code, country, customer, employee;
    bool indoor;
    // The script grid writes both bills, the date and the progress without quotes, so these texts
    // must be valid number literals. The date counts milliseconds since 1 January 1970 UTC:
    // 1230768000000 is 1 January 2009.
    std::string_view bill2008, bill2009, order_date_ms, color, progress;
};
constexpr std::array<SampleRow, 15> sample_rows{{
    {"A01", "BR", "Ana Prado", "Rui Campos", true, "1200.5", "1350.75", "1230768000000", "#ff0000", "0.25"},
    {"A02", "AR", "Bruno Lemos", "Ivo Dantas", false, "830", "910.4", "1233446400000", "#00ff00", "0.5"},
    {"A03", "UY", "Carla Nunes", "Rui Campos", true, "455.2", "610", "1235865600000", "#0000ff", "0.75"},
    {"A04", "PY", "Davi Rocha", "Lia Mattos", false, "2980", "3105.9", "1238544000000", "#ffff00", "1"},
    {"A05", "CL", "Elisa Farias", "Ivo Dantas", true, "150", "175.5", "1241136000000", "#ff00ff", "0.1"},
    {"A06", "PE", "Fabio Teles", "Lia Mattos", true, "720.8", "699.99", "1243814400000", "#00ffff", "0.35"},
    {"A07", "BR", "Gisele Alves", "Rui Campos", false, "1500", "1620", "1246406400000", "#808080", "0.6"},
    {"A08", "AR", "Hugo Paiva", "Ivo Dantas", true, "99.9", "120", "1249084800000", "#800000", "0.05"},
    {"A09", "CL", "Iara Souto", "Lia Mattos", false, "3400", "3390.1", "1251763200000", "#008000", "0.9"},
    {"A10", "UY", "Jonas Brito", "Rui Campos", true, "610", "640.25", "1254355200000", "#000080", "0.45"},
    {"A11", "PY", "Katia Moura", "Ivo Dantas", false, "875", "880", "1257033600000", "#808000", "0.2"},
    {"A12", "PE", "Lucas Dias", "Lia Mattos", true, "1999.99", "2100", "1259625600000", "#800080", "0.8"},
    {"A13", "BR", "Marta Reis", "Rui Campos", false, "45", "60.5", "1262304000000", "#008080", "0.15"},
    {"A14", "AR", "Nelson Cruz", "Ivo Dantas", true, "1320", "1288.3", "1264982400000", "#c0c0c0", "0.55"},
    {"A15", "CL", "Olga Pires", "Lia Mattos", false, "760.6", "790", "1267401600000", "#ffa500", "0.7"},
}};
// Choices of the listbox column in both grids; the country codes in sample_rows must come from
// here to be selectable.
constexpr std::array<std::string_view, 6> countries{"BR", "AR", "UY", "PY", "CL", "PE"};

// One column as both grids describe it. The script_ and xml_ fields differ on purpose: the
// customer column is 100 wide in the script and 50 in the XML, and the bills are "number" in one
// and "currency" in the other.
struct GridColumn {
    std::string_view script_caption, xml_caption;
    int script_width, xml_width;
    std::string_view script_type, xml_type;
};
// Cells are tied to columns by position alone, so a change of order here must be repeated in the
// row code of script_grid and xml_grid.
constexpr std::array<GridColumn, 10> grid_columns{{
    {"#", "no", 60, 60, "label", "label"},
    {"País", "country", 60, 60, "listbox", "listbox"},
    {"Nome Cliente", "customer", 100, 50, "input", "input"},
    {"Funcionário", "employee", 70, 70, "input", "input"},
    {"indoor", "indoor", 50, 50, "checkbox", "checkbox"},
    {"bill2008", "bill2008", 50, 50, "number", "currency"},
    {"bill2009", "bill2009", 50, 50, "number", "currency"},
    {"Data Pedido", "orderDate", 90, 70, "date", "date"},
    {"color", "color", 70, 70, "color", "color"},
    {"Evolução", "progress", 80, 120, "progress", "progress"},
}};

// Shows the cell read as a number (0 when it is none) after a dollar sign.
constexpr std::string_view money_renderer = "function(value){var n=parseFloat(value);return '$'+(isNaN(n)?0:n);}";

// A script object literal, as the grid component takes it (not JSON).
std::string script_grid() {
    std::string out = "{header:[";
    for (std::size_t i = 0; i < grid_columns.size(); ++i) {
        const auto& c = grid_columns[i];
        if (i) out += ',';
        // The first column writes its key bare, as type:"label", and the others write it quoted; a
        // script reads both as the same key.
        out += "{\"caption\":\"" + std::string(c.script_caption) + "\",\"width\":" + std::to_string(c.script_width) +
               (i == 0 ? ",type:\"" : ",\"type\":\"") + std::string(c.script_type) + "\"";
        // For the country column this adds editorListItems:["BR","AR","UY","PY","CL","PE"].
        if (c.script_type == "listbox") {
            out += ",editorListItems:[";
            for (std::size_t k = 0; k < countries.size(); ++k)
                out += (k ? ",\"" : "\"") + std::string(countries[k]) + "\"";
            out += "]";
        }
        // The renderer goes in as a function expression, without quotes, which is one reason the
        // result cannot be parsed as JSON. Both bill columns get it.
        if (c.script_type == "number") out += ",cellRenderer:" + std::string(money_renderer);
        out += "}";
    }
    out += "],rows:[";
    for (std::size_t i = 0; i < sample_rows.size(); ++i) {
        const auto& r = sample_rows[i];
        if (i) out += ',';
        // Row A01 becomes ["A01","BR","Ana Prado","Rui
        // Campos",true,1200.5,1350.75,1230768000000,'#ff0000',0.25]: double quotes around the
        // texts, single quotes around the color, nothing around the rest.
        out += "[\"" + std::string(r.code) + "\",\"" + std::string(r.country) + "\",\"" + std::string(r.customer) +
               "\",\"" + std::string(r.employee) + "\"," + (r.indoor ? "true" : "false") + "," +
               std::string(r.bill2008) + "," + std::string(r.bill2009) + "," + std::string(r.order_date_ms) + ",'" +
               std::string(r.color) + "'," + std::string(r.progress) + "]";
    }
    return out + "]}";
}

// Writes name and value exactly as given. The value must hold no XML special characters such as
// "<" or "&", a condition the constant tables above meet.
void append_element(std::string& out, std::string_view name, std::string_view value) {
    out += "<" + std::string(name) + ">" + std::string(value) + "</" + std::string(name) + ">";
}

// The same grid as XML: ten headers, then ten rows of cells.
std::string xml_grid() {
    std::string out = "<data>";
    for (std::size_t i = 0; i < grid_columns.size(); ++i) {
        const auto& c = grid_columns[i];
        const std::string width = std::to_string(c.xml_width);
        out += "<header>";
        append_element(out, "caption", c.xml_caption);
        // The first four headers put width before type and the other six put type before width.
        // The values do not depend on the position, only the order of the elements does.
        if (i < 4) {
            append_element(out, "width", width);
            append_element(out, "type", c.xml_type);
        } else {
            append_element(out, "type", c.xml_type);
            append_element(out, "width", width);
        }
        if (c.xml_type == "listbox")
            for (auto country : countries) append_element(out, "editorListItems", country);
        out += "</header>";
    }
    // The bound is a literal and not the size of the array, so sample_rows must keep at least ten
    // entries.
    for (std::size_t i = 0; i < 10; ++i) {
        const auto& r = sample_rows[i];
        out += "<rows>";
        // The conditional is wrapped in a string_view because a braced list in a range-for needs
        // one common element type. The cells follow the order of grid_columns.
        for (auto cell : {r.code, r.country, r.customer, r.employee, std::string_view(r.indoor ? "true" : "false"),
                          r.bill2008, r.bill2009, r.order_date_ms, r.color, r.progress})
            append_element(out, "cells", cell);
        out += "</rows>";
    }
    return out + "</data>";
}

// Answers 200 with a finished text; no profile, statement or request value takes part.
Answer fixed_text(const std::string& text) { return Answer{200, text, {}}; }

}  // namespace

// The standard set listed for Elo is all_but_list, which leaves a GET on the bare mount point free
// for the links list added here.
ControllerDecl TEloController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("Elo"), table_of<TElo>());
    c.add(get_action("", "GetElo", links));
    c.add(get_action("/npages", "GetEloNPages", [](const ActionRequest& q) { return list_answer(link_pages, q); }));
    // Both grid texts are built once, while the routes are declared, and live in their handlers'
    // captures; a request only hands them out.
    c.add(get_action("/testej", "GetTesteJ", [text = script_grid()](const ActionRequest&) { return fixed_text(text); }));
    c.add(get_action("/testex", "GetTesteX", [text = xml_grid()](const ActionRequest&) { return fixed_text(text); }));
    return c;
}

}  // namespace Controller::Elo
