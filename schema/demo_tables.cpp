/*
 * Describes the demo tables as a list of plans, each with a table name, a function that counts the
 * rows and a function that fills one row from its key. Plain values come from the row's generator
 * g, in the order of the statements. References to other tables come from World or from arithmetic
 * on the key, so two tables that describe the same thing agree without reading each other. Master
 * tables take their rows from the constant lists, whose positions serve as row keys elsewhere;
 * reordering a list therefore changes what other rows point to.
 */
#include "schema/demo_tables.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/text/ascii.hpp"
#include "schema/demo_structure.hpp"

namespace tovrel::schema {
namespace {

// ---- value helpers -------------------------------------------------------------

// Random draws sit in statements of their own: the order in which the operands of
// one expression are evaluated is unspecified, and the data must not depend on it.
std::string when(Rng& g, std::int64_t first_day = 0, std::int64_t last_day = 700) {
    // Takes two draws, the day and then a second of the day between 07:00 and 18:00. Callers that
    // replay another row's generator count on this order.
    const std::int64_t day = g.between(first_day, last_day);
    return demo_datetime(day, static_cast<int>(g.between(std::int64_t{7} * 3600, std::int64_t{18} * 3600)));
}
// Rounds to two decimals, so 12.3456 becomes 12.35. It takes one draw.
double cents(Rng& g, double low, double high) { return std::round(g.real(low, high) * 100.0) / 100.0; }
// The result is text, so leading zeros stay, and it takes one draw per digit. A change of `count`
// at one call shifts the values drawn after it in the same row.
std::string digits(Rng& g, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + g.between(0, 9));
    return s;
}
// Digits in a layout: every '#' of the pattern becomes a random digit.
std::string pattern(Rng& g, std::string_view layout) {
    // The layout is a view on constant text, so the digits go into a copy. "####-####" takes eight
    // draws and keeps its hyphen.
    std::string s(layout);
    for (char& c : s)
        if (c == '#') c = static_cast<char>('0' + g.between(0, 9));
    return s;
}
// Nine draws, the area code first and then eight digits. Pedidos repeats a contact's number by
// calling this on a fresh generator, so a change here has to keep both uses alike.
std::string phone(Rng& g) {
    const std::int64_t area = g.between(11, 51);
    return "(" + std::to_string(area) + ") " + pattern(g, "####-####");
}
// The ASCII letter under a Latin-1 letter written in UTF-8 (0xC3 and its second
// byte): "Otávio" gives "Otavio". Other bytes are kept.
char ascii_of_latin1(unsigned char second) {
    // Both tables have 32 entries, one for each possible second byte in their half of the range.
    // "ç" is 0xC3 0xA7, and 0xA7 - 0xA0 = 7 finds the 'c' in `lower`. A byte outside 0x80..0xBF
    // has no entry, so callers must pass a UTF-8 continuation byte.
    constexpr std::string_view upper = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPs";  // 0x80..0x9F
    constexpr std::string_view lower = "aaaaaaaceeeeiiiidnooooo/ouuuuypy";  // 0xA0..0xBF
    return second < 0xA0 ? upper[second - 0x80] : lower[second - 0xA0];
}

// Builds the local part from a person's name: "Otávio Lima" gives "otavio.lima". The domain is
// appended as it stands, without folding or lower-casing.
std::string email_of(std::string_view name, std::string_view domain) {
    std::string s;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The unsigned type matters twice: the comparison with 0xC3 would fail on a negative char,
        // and std::isalnum is undefined for negative values other than EOF.
        auto c = static_cast<unsigned char>(name[i]);
        // The ++i inside the call consumes the second byte of the pair, so the loop does not meet
        // it again. The folded letter then passes through the same lower-casing as plain ASCII.
        if (c == 0xC3 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80)
            c = static_cast<unsigned char>(ascii_of_latin1(static_cast<unsigned char>(name[++i])));
        // Spaces become dots. Characters that are neither letters, digits, dots nor hyphens are
        // dropped, among them the '/' that stands for a division sign in the folding table.
        if (c == ' ') s += '.';
        else if (std::isalnum(c) || c == '.' || c == '-') s += text::lower_ascii(static_cast<char>(c));
    }
    return s + "@" + std::string(domain);
}

// The first `count` characters of a UTF-8 text, never cutting a character.
std::string first_characters(std::string_view text, std::size_t count) {
    // Each pass of the outer loop steps over one lead byte and the continuation bytes (binary
    // 10xxxxxx) behind it. Six characters of "SERVIÇOS" are the seven bytes of "SERVIÇ". A text
    // shorter than `count` comes back whole.
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) do
            ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    return std::string(text.substr(0, end));
}

// The size comes from the array's type, so adding an entry to a list adds a row to the table
// counted by it. The signed result fits the arithmetic on row keys.
template <class T, std::size_t N>
std::int64_t count_of(const std::array<T, N>&) {
    return static_cast<std::int64_t>(N);
}
// Row keys start at 1 and wrap round the list: key 9 of an eight-entry list is the first entry
// again. Key 0 would give the index -1, so it must not be passed.
template <class T, std::size_t N>
const T& at(const std::array<T, N>& a, RowId id) {
    return a[static_cast<std::size_t>((id - 1) % static_cast<RowId>(N))];
}

// A valid EAN-13 with the Brazilian prefix 789.
std::string ean13(RowId product) {
    // The body is 789 and a nine-digit number, so product 1 gives 789000100001. Digits at odd
    // offsets weigh 3 and the others 1: 7 + 24 + 9 + 1 + 3 = 44, and the check digit that
    // completes the next ten is 6.
    char body[32];
    std::snprintf(body, sizeof body, "789%09lld", 100000 + static_cast<long long>(product));
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (body[i] - '0') * (i % 2 ? 3 : 1);
    // The outer % 10 turns 10 into 0 when the sum is already a multiple of ten.
    return std::string(body, 12) + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// A valid CPF (the check digits of the Receita Federal).
std::string cpf(Rng& g) {
    // Nine digits are drawn and two computed. The second check digit covers the first one, so k =
    // 9 must come before k = 10.
    int d[11];
    for (int i = 0; i < 9; ++i) d[i] = static_cast<int>(g.between(0, 9));
    for (int k = 9; k <= 10; ++k) {
        int sum = 0;
        for (int i = 0; i < k; ++i) sum += d[i] * (k + 1 - i);
        // The weights fall from k + 1 to 2. For the digits 123456789 the first sum is 210, and
        // 2100 % 11 = 10, which the last % 10 turns into 0. The second sum is 255, and 2550 % 11 =
        // 9, so the number ends in 09.
        d[k] = (sum * 10) % 11 % 10;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%d%d%d.%d%d%d.%d%d%d-%d%d", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8],
                  d[9], d[10]);
    return text;
}

// ---- fixed lists ---------------------------------------------------------------

struct Uf {
    // `sigla` is the key by which cities name their state. `ibge` is the state's numeric code,
    // which Municipios stores in iduf, and `icms` is a whole percentage.
    const char* sigla;
    const char* nome;
    int ibge;
    int icms;
};
// The entries stand in the order of their IBGE codes, and their position is the key of the Estados
// row. A city whose `uf` is missing here would leave iduf unset in Municipios.
constexpr std::array<Uf, 27> ufs{{{"RO", "Rondônia", 11, 17},
                                  {"AC", "Acre", 12, 17},
                                  {"AM", "Amazonas", 13, 18},
                                  {"RR", "Roraima", 14, 17},
                                  {"PA", "Pará", 15, 17},
                                  {"AP", "Amapá", 16, 18},
                                  {"TO", "Tocantins", 17, 18},
                                  {"MA", "Maranhão", 21, 18},
                                  {"PI", "Piauí", 22, 18},
                                  {"CE", "Ceará", 23, 18},
                                  {"RN", "Rio Grande do Norte", 24, 18},
                                  {"PB", "Paraíba", 25, 18},
                                  {"PE", "Pernambuco", 26, 18},
                                  {"AL", "Alagoas", 27, 17},
                                  {"SE", "Sergipe", 28, 18},
                                  {"BA", "Bahia", 29, 18},
                                  {"MG", "Minas Gerais", 31, 18},
                                  {"ES", "Espírito Santo", 32, 17},
                                  {"RJ", "Rio de Janeiro", 33, 20},
                                  {"SP", "São Paulo", 35, 18},
                                  {"PR", "Paraná", 41, 18},
                                  {"SC", "Santa Catarina", 42, 17},
                                  {"RS", "Rio Grande do Sul", 43, 17},
                                  {"MS", "Mato Grosso do Sul", 50, 17},
                                  {"MT", "Mato Grosso", 51, 17},
                                  {"GO", "Goiás", 52, 17},
                                  {"DF", "Distrito Federal", 53, 18}}};

// `cep` holds the first five digits of a postal code as text, which keeps leading zeros such as
// "09710". Users append three digits of their own.
struct City {
    const char* nome;
    const char* uf;
    int ibge;
    bool capital;
    const char* cep;
};
// The first two digits of each IBGE code are the code of the city's state, which municipality()
// relies on when it makes up further codes. PessoaFJ and Pacientes pick among the first 40 with a
// literal 40, so that number has to follow the length of this list.
constexpr std::array<City, 40> cities{{{"São Paulo", "SP", 3550308, true, "01310"},
                                       {"Rio de Janeiro", "RJ", 3304557, true, "20040"},
                                       {"Belo Horizonte", "MG", 3106200, true, "30130"},
                                       {"Curitiba", "PR", 4106902, true, "80010"},
                                       {"Porto Alegre", "RS", 4314902, true, "90010"},
                                       {"Salvador", "BA", 2927408, true, "40020"},
                                       {"Recife", "PE", 2611606, true, "50010"},
                                       {"Fortaleza", "CE", 2304400, true, "60060"},
                                       {"Brasília", "DF", 5300108, true, "70040"},
                                       {"Manaus", "AM", 1302603, true, "69005"},
                                       {"Goiânia", "GO", 5208707, true, "74003"},
                                       {"Campinas", "SP", 3509502, false, "13010"},
                                       {"Joinville", "SC", 4209102, false, "89201"},
                                       {"Florianópolis", "SC", 4205407, true, "88010"},
                                       {"Caxias do Sul", "RS", 4305108, false, "95010"},
                                       {"São Bernardo do Campo", "SP", 3548708, false, "09710"},
                                       {"Santo André", "SP", 3547809, false, "09010"},
                                       {"Guarulhos", "SP", 3518800, false, "07010"},
                                       {"Sorocaba", "SP", 3552205, false, "18010"},
                                       {"Ribeirão Preto", "SP", 3543402, false, "14010"},
                                       {"São José dos Campos", "SP", 3549904, false, "12210"},
                                       {"Contagem", "MG", 3118601, false, "32010"},
                                       {"Betim", "MG", 3106705, false, "32510"},
                                       {"Uberlândia", "MG", 3170206, false, "38400"},
                                       {"Londrina", "PR", 4113700, false, "86010"},
                                       {"Maringá", "PR", 4115200, false, "87013"},
                                       {"Blumenau", "SC", 4202404, false, "89010"},
                                       {"Vitória", "ES", 3205309, true, "29010"},
                                       {"Belém", "PA", 1501402, true, "66010"},
                                       {"São Luís", "MA", 2111300, true, "65010"},
                                       {"Natal", "RN", 2408102, true, "59010"},
                                       {"João Pessoa", "PB", 2507507, true, "58010"},
                                       {"Maceió", "AL", 2704302, true, "57020"},
                                       {"Aracaju", "SE", 2800308, true, "49010"},
                                       {"Teresina", "PI", 2211001, true, "64000"},
                                       {"Campo Grande", "MS", 5002704, true, "79002"},
                                       {"Cuiabá", "MT", 5103403, true, "78005"},
                                       {"Diadema", "SP", 3513801, false, "09910"},
                                       {"Jundiaí", "SP", 3525904, false, "13201"},
                                       {"Osasco", "SP", 3534401, false, "06010"}}};

// Municipality n: the real list first, then numbered ones in the same states.
struct Municipality {
    // Owns its texts, since the numbered names and codes are put together at run time and cannot
    // point into the constant list.
    std::string nome, uf, ibge, cep;
    bool capital;
};
// Numbers from 1 to 40 return the list unchanged. Later ones repeat the cities with a round number
// in the name and a shifted code, so the result depends on `n` alone and can be recomputed by any
// table that needs it.
Municipality municipality(RowId n) {
    const City& c = at(cities, n);
    if (n <= count_of(cities)) return {c.nome, c.uf, std::to_string(c.ibge), c.cep, c.capital};
    const RowId round = (n - 1) / count_of(cities);
    // Number 41 is São Paulo in round 1: 3550308 keeps 3500000, and (50308 + 977) % 99999 = 51285
    // makes 3551285. The modulus keeps the tail below 100000, so the state digits in front do not
    // change. Its name becomes "São Paulo 2".
    const int code = c.ibge / 100000 * 100000 + static_cast<int>((c.ibge % 100000 + 977 * round) % 99999);
    return {std::string(c.nome) + " " + std::to_string(round + 1), c.uf, std::to_string(code), c.cep, false};
}

constexpr std::array street_kinds{"Rua", "Avenida", "Travessa", "Alameda", "Estrada", "Rodovia"};
constexpr std::array street_names{
    "das Indústrias",      "Sete de Setembro", "XV de Novembro",   "Tiradentes",     "Dom Pedro II",
    "Getúlio Vargas",      "Brasil",           "dos Metalúrgicos", "Santos Dumont",  "Marechal Deodoro",
    "Barão do Rio Branco", "Rui Barbosa",      "das Palmeiras",    "José Bonifácio", "Anhanguera",
    "Presidente Kennedy"};
// Kind and name get statements of their own because they are draws. The house number may stay in
// the last expression, as it is the one draw there.
std::string address(Rng& g) {
    const std::string kind = g.pick(street_kinds);
    const std::string name = g.pick(street_names);
    return kind + " " + name + ", " + std::to_string(g.between(10, 3999));
}

// Bairros goes through these names once per round of municipalities, so their number also decides
// when a district name gets a number behind it.
constexpr std::array district_names{"Centro",    "Jardim América",   "Vila Industrial", "Distrito Industrial",
                                    "Vila Nova", "Bela Vista",       "Jardim Europa",   "Santa Cecília",
                                    "Boa Vista", "Parque São Jorge", "Vila Operária",   "Jardim das Flores"};

// `compra` marks purchases and `saida` outgoing goods. They are separate flags because a returned
// sale, 1201, is neither.
struct Cfop {
    int code;
    const char* natureza;
    bool compra;
    bool saida;
};
// Orders and invoice items name four of these codes as literals (1101, 2101, 5101 and, as text,
// 1101 and 2101 again), so those entries must stay in the list.
constexpr std::array<Cfop, 16> cfops{{{1101, "Compra para industrialização", true, false},
                                      {1102, "Compra para comercialização", true, false},
                                      {1124, "Industrialização efetuada por outra empresa", true, false},
                                      {1201, "Devolução de venda de produção do estabelecimento", false, false},
                                      {1556, "Compra de material para uso ou consumo", true, false},
                                      {1902, "Retorno de mercadoria remetida para industrialização", true, false},
                                      {2101, "Compra para industrialização (interestadual)", true, false},
                                      {2102, "Compra para comercialização (interestadual)", true, false},
                                      {5101, "Venda de produção do estabelecimento", false, true},
                                      {5102, "Venda de mercadoria adquirida de terceiros", false, true},
                                      {5124, "Industrialização efetuada para outra empresa", false, true},
                                      {5901, "Remessa para industrialização por encomenda", false, true},
                                      {5902, "Retorno de mercadoria utilizada na industrialização", false, true},
                                      {6101, "Venda de produção do estabelecimento (interestadual)", false, true},
                                      {6102, "Venda de mercadoria adquirida (interestadual)", false, true},
                                      {5949, "Outra saída de mercadoria não especificada", false, true}}};

// `code` must have eight characters, since the IPI plan keeps the first six and replaces the last
// two for made-up entries. `ipi` is a percentage.
struct Ncm {
    const char* code;
    const char* descr;
    double ipi;
};
constexpr std::array<Ncm, 16> ncms{{{"73181500", "Parafusos e pinos, de ferro ou aço", 5},
                                    {"73181600", "Porcas de ferro ou aço", 5},
                                    {"73182200", "Arruelas de ferro ou aço", 5},
                                    {"84821010", "Rolamentos de esferas", 5},
                                    {"73202010", "Molas helicoidais de ferro ou aço", 5},
                                    {"84834010", "Engrenagens e rodas de fricção", 5},
                                    {"72085100", "Laminados planos de ferro ou aço", 0},
                                    {"73063000", "Tubos soldados de seção circular", 5},
                                    {"85444900", "Condutores elétricos", 5},
                                    {"85369090", "Conectores e aparelhos para conexão", 10},
                                    {"40169300", "Juntas e gaxetas de borracha", 5},
                                    {"74199990", "Obras de cobre e ligas", 5},
                                    {"39269090", "Outras obras de plástico", 10},
                                    {"84818099", "Torneiras, válvulas e dispositivos", 5},
                                    {"84713012", "Máquinas portáteis de processamento de dados", 0},
                                    {"84798999", "Máquinas e aparelhos mecânicos", 0}}};

// Read by 0-based index from a hash in Processos, not by at(); a changed length changes the
// operation of nearly every step.
constexpr std::array operations{"TORNEAR", "FRESAR", "FURAR",  "ROSQUEAR",    "RETIFICAR",
                                "SOLDAR",  "PINTAR", "MONTAR", "INSPECIONAR", "EMBALAR"};
// In the list below, the outsourced resources are the ones with `local` false, and they share type
// 3.
struct Resource {
    const char* name;
    int type;
    bool local;
};
// Recursos makes a row of each entry, and Máquinas uses the first twelve a second time as
// machines. A resource inserted among those twelve pushes another one out of the machines and
// moves the keys after it.
constexpr std::array<Resource, 20> resources{{{"TORNO CNC ROMI GL 240", 0, true},
                                              {"TORNO CNC ROMI GL 300", 0, true},
                                              {"CENTRO DE USINAGEM D800", 0, true},
                                              {"FRESADORA FERRAMENTEIRA", 0, true},
                                              {"FURADEIRA DE COLUNA", 0, true},
                                              {"RETIFICA CILÍNDRICA", 0, true},
                                              {"SOLDA MIG 01", 1, true},
                                              {"SOLDA MIG 02", 1, true},
                                              {"CABINE DE PINTURA", 1, true},
                                              {"LINHA DE MONTAGEM 1", 2, true},
                                              {"LINHA DE MONTAGEM 2", 2, true},
                                              {"PRENSA EXCÊNTRICA 60T", 0, true},
                                              {"PRENSA HIDRÁULICA 100T", 0, true},
                                              {"SERRA FITA", 0, true},
                                              {"LAVADORA INDUSTRIAL", 1, true},
                                              {"INSPEÇÃO FINAL", 2, true},
                                              {"EMBALAGEM", 2, true},
                                              {"TRATAMENTO TÉRMICO (TERCEIRO)", 3, false},
                                              {"ZINCAGEM (TERCEIRO)", 3, false},
                                              {"USINAGEM EXTERNA", 3, false}}};

// The code is text because bank codes such as "001" lose their zeros as numbers.
struct Bank {
    const char* code;
    const char* name;
};
constexpr std::array<Bank, 5> banks{{{"001", "Banco do Brasil S.A."},
                                     {"237", "Banco Bradesco S.A."},
                                     {"341", "Itaú Unibanco S.A."},
                                     {"104", "Caixa Econômica Federal"},
                                     {"033", "Banco Santander (Brasil) S.A."}}};

// Days until each of up to three instalments; unused places hold 0, as in "30/60" with {30, 60,
// 0}.
struct Term {
    const char* code;
    int days[3];
};
// Partners and orders refer to these rows with 1 + id % 8, so the list needs at least eight
// entries for those references to find a row.
constexpr std::array<Term, 8> terms{{{"À VISTA", {0, 0, 0}},
                                     {"15DD", {15, 0, 0}},
                                     {"28DD", {28, 0, 0}},
                                     {"30/60", {30, 60, 0}},
                                     {"30/60/90", {30, 60, 90}},
                                     {"28/56/84", {28, 56, 84}},
                                     {"45DD", {45, 0, 0}},
                                     {"60DD", {60, 0, 0}}}};

// The order and the length of ten are tied to DemoStructure::kind_of(). Produtos stores category 1
// + id % 10, so key 11 gets 2, the finished product, and key 12 gets 3, the product in process.
// Moving either entry would make the categories contradict the product tree.
constexpr std::array fiscal_categories{
    "MATÉRIA-PRIMA", "PRODUTO ACABADO",         "PRODUTO EM ELABORAÇÃO", "EMBALAGEM", "MATERIAL DE CONSUMO",
    "FERRAMENTAL",   "MERCADORIA PARA REVENDA", "ATIVO IMOBILIZADO",     "SERVIÇOS",  "SUBPRODUTO"};
constexpr std::array families{"FIXADORES", "USINADOS",  "ESTAMPADOS", "SOLDADOS",
                              "MONTAGENS", "ELÉTRICOS", "BORRACHAS",  "PLÁSTICOS"};
// The key of each row is also its text key: entry 3 becomes "ESP-3", which Produtos builds again
// from the length of this list.
constexpr std::array specs{"AÇO SAE 1020 TREFILADO", "AÇO SAE 1045 LAMINADO",
                           "AÇO INOX AISI 304",      "LATÃO CLA",
                           "ALUMÍNIO 6061 T6",       "NYLON 6.6",
                           "BORRACHA NBR 70 SHORE",  "FERRO FUNDIDO CINZENTO",
                           "BRONZE TM 23",           "POLIACETAL"};
// Sectors and cost centres both have eight entries, because Setores takes its own key as the key
// of its cost centre. A ninth sector needs a ninth cost centre.
constexpr std::array sectors{"USINAGEM", "ESTAMPARIA", "SOLDA",     "PINTURA",
                             "MONTAGEM", "QUALIDADE",  "EXPEDIÇÃO", "ALMOXARIFADO"};
constexpr std::array cost_centres{"PRODUÇÃO USINAGEM", "PRODUÇÃO ESTAMPARIA", "PRODUÇÃO MONTAGEM", "QUALIDADE",
                                  "LOGÍSTICA",         "ADMINISTRATIVO",      "COMERCIAL",         "MANUTENÇÃO"};
// Produtos assigns warehouses with 1 + id % 4, so the list must not become shorter than four.
constexpr std::array warehouses{"ALMOXARIFADO CENTRAL", "MATÉRIA-PRIMA", "PRODUTO ACABADO", "EXPEDIÇÃO"};
// Codes and names are parallel lists: the same position must describe the same unit in both.
constexpr std::array measure_units{"UN", "PC", "KG", "M", "CX", "L", "CJ", "MM", "TON", "PAR"};
constexpr std::array measure_names{"Unidade", "Peça",     "Quilograma", "Metro",    "Caixa",
                                   "Litro",   "Conjunto", "Milímetro",  "Tonelada", "Par"};
// Parallel to state_names, one code per name. The codes do not follow the positions at the end: 9,
// the cancelled state, stands at index 7, so an order must read its code and its name through the
// same index.
constexpr std::array order_states{0, 1, 2, 3, 4, 5, 6, 9, 7};
constexpr std::array state_names{"Preparação", "Aceita",    "Passado",   "Lançado", "Suspenso",
                                 "Curso",      "Terminado", "Cancelado", ""};
// The position decides the account group in Conta_contabil: the first six go to group 1, the next
// five to group 2 and the rest to group 3. A new account must be placed inside its group and the
// limits there moved along.
constexpr std::array accounts{"Caixa Geral",
                              "Bancos Conta Movimento",
                              "Clientes Nacionais",
                              "Estoque de Matéria-Prima",
                              "Estoque de Produtos Acabados",
                              "Máquinas e Equipamentos",
                              "Fornecedores Nacionais",
                              "Salários a Pagar",
                              "ICMS a Recolher",
                              "IPI a Recolher",
                              "Capital Social",
                              "Receita de Vendas",
                              "Custo dos Produtos Vendidos",
                              "Despesas Administrativas",
                              "Despesas Financeiras"};

constexpr std::array raw_material_categories{"Aço carbono", "Aço inox", "Não ferrosos", "Polímeros", "Borrachas"};
// Column names are arrays of their own because names_plan takes them as template arguments, and a
// string literal cannot be one.
constexpr char raw_material_categories_column[] = "Categoria";
constexpr std::array equipment_groups{"Instrumentos de medição", "Dispositivos", "Ferramentas", "Informática"};
constexpr char equipment_groups_column[] = "GrupoEQP";
constexpr std::array product_brands{"TOVREL", "TOVREL PRO", "MECPARTS", "FIXBRAS", "GENÉRICA"};
constexpr char product_brands_column[] = "Desc_Marca";
constexpr std::array segments{"Automotivo", "Agrícola", "Linha branca", "Construção civil", "Ferroviário"};
constexpr char segments_column[] = "Segmento";
constexpr std::array customer_chains{"Montadora", "Sistemista Tier 1", "Reposição", "Distribuição"};
constexpr char customer_chains_column[] = "CostumerChain";

// A master table that is a list of names: one row per name, in one column.
template <const auto& Names, const char* Column>
TablePlan names_plan(std::string_view table) {
    // List and column are template arguments, so neither lambda captures anything and both still
    // convert to plain function pointers. The row count follows the list.
    return {table, [](World) { return count_of(Names); },
            [](Row& r, RowId id, Rng&, World) { r.set(Column, at(Names, id)); }};
}

// ---- the plans -----------------------------------------------------------------

template <std::int64_t N>
std::int64_t fixed(World) {
    // Gives a constant row count the same signature as the counting lambdas, so fixed<4> can stand
    // in their place.
    return N;
}

// Built during static initialisation, whose order between source files is not defined, so no other
// static initialiser may read it. Inside a plan, a new draw changes the values drawn after it in
// that row; adding it at the end of the row leaves the existing data as it was.
const std::vector<TablePlan> plans = {
    {"FormaPgto", [](World) { return count_of(terms); },
     [](Row& r, RowId id, Rng&, World) {
         // One row per payment term. The row's key is what PessoaFJ and Pedidos store as their
         // form of payment.
         const Term& t = at(terms, id);
         r.set("CodigoPgto", t.code);
         r.set("Data1", t.days[0]);
         r.set("Data2", t.days[1]);
         r.set("Data3", t.days[2]);
         r.set("GerarDC", 1);
     }},
    {"Bancos", [](World) { return count_of(banks); },
     [](Row& r, RowId id, Rng& g, World) {
         // Code and name are fixed by the list; branch, account and balance are random. The five
         // rows cover the IdBanco values 1 to 5 that ContasPR stores.
         const Bank& b = at(banks, id);
         r.set("Banco", b.code);
         r.set("NomeBanco", b.name);
         r.set("Agencia", digits(g, 4));
         r.set("Dac_Agencia", digits(g, 1));
         r.set("Conta", digits(g, 6));
         r.set("Dac_Banco", digits(g, 1));
         r.set("Carteira", "109");
         r.set("multa_dia", 0.33);
         r.set("Ativa", true);
         r.set("SaldoAtualConta", cents(g, 1000, 250000));
         r.set("DiaVCTO", 10);
     }},
    {"CategoriaCV", fixed<4>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"Cliente padrão", "Cliente especial", "Distribuidor", "Exportação"};
         r.set("Categ", "C" + std::to_string(id));
         r.set("Nome_categoria", at(names, id));
         // Of the four categories, the second, "Cliente especial", is the one with the flag set.
         r.set("Exige_Carteirinha", id == 2 ? 1 : 0);
     }},
    names_plan<raw_material_categories, raw_material_categories_column>("CategMP"),
    {"CategMQ", fixed<5>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"Tornos", "Centros de usinagem", "Prensas", "Soldas", "Retíficas"};
         // The codes run 10 to 50, while Máquinas refers to these rows by their keys 1 to 5 and
         // not by the codes.
         r.set("CodeCMQ", static_cast<int>(10 * id));
         r.set("CategoriaMQ", at(names, id));
     }},
    names_plan<equipment_groups, equipment_groups_column>("CategEQP"),
    {"CategFISC", [](World) { return count_of(fiscal_categories); },
     [](Row& r, RowId id, Rng&, World) {
         // Code and sort order repeat the row key, which is the number that Produtos stores in
         // IdCatFISC.
         r.set("CodeCF", static_cast<int>(id));
         r.set("CategoriaF", at(fiscal_categories, id));
         r.set("DescrCateg", std::string("Categoria fiscal: ") + at(fiscal_categories, id));
         r.set("OrdemGRP", static_cast<int>(id));
         r.set("MostraIV", true);
     }},
    {"CCusto", [](World) { return count_of(cost_centres); },
     [](Row& r, RowId id, Rng& g, World) {
         r.set("OrdemCC", static_cast<int>(id));
         r.set("Centro", at(cost_centres, id));
         r.set("TaxaH", cents(g, 80, 260));
     }},
    {"Conta_Obs", fixed<6>,
     [](Row& r, RowId id, Rng& g, World w) {
         constexpr std::array texts{"Pagamento via boleto", "Pagamento via PIX",       "Desconto por antecipação",
                                    "Juros por atraso",     "Devolução de mercadoria", "Adiantamento a fornecedor"};
         r.set("CodeCTAO", "OBS" + std::to_string(id));
         r.set("Historico", at(texts, id));
         r.set("Resp_criacao", w.operator_text(1));
         r.set("Dt_modificacao", when(g));
         r.set("Ativo", true);
         std::uint64_t parts[5];
         // The five numbers are drawn in a loop before they are used. As arguments of one snprintf
         // call they would be evaluated in an unspecified order, and the text could differ between
         // compilers.
         for (auto& part : parts) part = g.next();
         char guid[40];
         // The masks cut each number to the width of its group. The fixed 4 and A take the places
         // of the version and variant digits of a random GUID. The text has 36 characters, so 40
         // bytes hold it with its terminator.
         std::snprintf(
             guid, sizeof guid, "%08llX-%04llX-4%03llX-A%03llX-%012llX",
             static_cast<unsigned long long>(parts[0] & 0xFFFFFFFF), static_cast<unsigned long long>(parts[1] & 0xFFFF),
             static_cast<unsigned long long>(parts[2] & 0xFFF), static_cast<unsigned long long>(parts[3] & 0xFFF),
             static_cast<unsigned long long>(parts[4] & 0xFFFFFFFFFFFF));
         r.set("RgCTAO", guid);
     }},
    {"Conta_NatFin", fixed<6>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"Receitas operacionais", "Custos de produção", "Despesas administrativas",
                                    "Despesas financeiras",  "Investimentos",      "Impostos"};
         r.set("NaturezaFin", at(names, id));
         r.set("CDredf", std::to_string(100 + id));
     }},
    {"Deptos", fixed<6>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"PRODUÇÃO", "ENGENHARIA", "COMPRAS", "VENDAS", "FINANCEIRO", "RECURSOS HUMANOS"};
         // Department numbers go up in tens, 10 to 60, apart from the row keys 1 to 6.
         r.set("NumDpt", static_cast<int>(id * 10));
         r.set("NomeDepto", at(names, id));
         r.set("NomeDescr", std::string("Departamento de ") + at(names, id));
     }},
    {"Especificações", [](World) { return count_of(specs); },
     [](Row& r, RowId id, Rng&, World) {
         // Produtos refers to a specification by this text and not by the row key, so the "ESP-"
         // form must be the same in both plans.
         r.set("Chave", "ESP-" + std::to_string(id));
         r.set("Especificacao", at(specs, id));
         r.set("Norma", "NBR " + std::to_string(6000 + id * 17));
     }},
    {"Estados", [](World) { return count_of(ufs); },
     [](Row& r, RowId id, Rng&, World) {
         const Uf& u = at(ufs, id);
         r.set("Estado", u.sigla);
         r.set("NomeEstado", u.nome);
         r.set("ICMS", u.icms);
         // `sigla` is a const char*, so it is wrapped in a std::string; a plain == with "SP" would
         // compare addresses. São Paulo gets 18 and the other states 12.
         r.set("ICMS_compra", std::string(u.sigla) == "SP" ? 18.0 : 12.0);
         r.set("PIcm", static_cast<double>(u.icms));
     }},
    {"Família", [](World) { return count_of(families); },
     [](Row& r, RowId id, Rng&, World) {
         r.set("Familia", at(families, id));
         r.set("CodeFM", static_cast<int>(id));
         r.set("ShowIV", true);
     }},
    {"Feriados", fixed<8>,
     [](Row& r, RowId id, Rng&, World) {
         struct Holiday {
             int day;
             const char* name;
         };
         constexpr std::array<Holiday, 8> holidays{{{364, "Confraternização Universal"},
                                                    {466, "Tiradentes"},
                                                    {476, "Dia do Trabalho"},
                                                    {612, "Independência do Brasil"},
                                                    {649, "Nossa Senhora Aparecida"},
                                                    {669, "Finados"},
                                                    {682, "Proclamação da República"},
                                                    {722, "Natal"}}};
         r.set("Feriado", demo_datetime(at(holidays, id).day));
         r.set("DescriFER", at(holidays, id).name);
     }},
    {"Horários", fixed<3>,
     [](Row& r, RowId id, Rng&, World) {
         // Shifts of eight hours from 06:00. The third starts at 6 + 16 = 22 and ends at (14 + 16)
         // % 24 = 6; without the % 24 its end would fall outside the day. Both times are stored on
         // day 0, so just the time of day carries meaning.
         r.set("Inicio", demo_datetime(0, static_cast<int>((6 + 8 * (id - 1)) % 24 * 3600)));
         r.set("Fim", demo_datetime(0, static_cast<int>((14 + 8 * (id - 1)) % 24 * 3600)));
         r.set("Horario", std::to_string(id) + "º turno");
         r.set("TipoH", static_cast<double>(id));
     }},
    {"MARKUP", fixed<3>,
     [](Row& r, RowId id, Rng&, World) {
         r.set("MarkName", "MARKUP " + std::string(id == 1 ? "PADRÃO" : id == 2 ? "DISTRIBUIDOR" : "EXPORTAÇÃO"));
         r.set("NomeD1", "ICMS");
         r.set("TX1", 18.0);
         r.set("NomeD2", "PIS/COFINS");
         r.set("TX2", 9.25);
         r.set("NomeD3", "Comissão");
         // The commission rises with the row: 3, 6 and 9 percent. The other two rates are the same
         // in the three rows, and the first row is the default.
         r.set("TX3", 3.0 * static_cast<double>(id));
         r.set("Padrao", id == 1 ? 1 : 0);
     }},
    {"Máquinas", fixed<12>,
     [](Row& r, RowId id, Rng& g, World) {
         // Machine and resource share the key, so IdRec can be the row's own key and the machine's
         // name is the same as its resource's in Recursos.
         const Resource& m = at(resources, id);
         // The % 5 keeps the sector within the first five of eight, and IdCMAQ below within the
         // five rows of CategMQ. The formula is the one Recursos uses, so a machine and its
         // resource sit in the same sector.
         r.set("IdSetor", 1 + (id - 1) % 5);
         r.set("RegMQ", "MQ-" + std::to_string(100 + id));
         r.set("Maquina", m.name);
         r.set("Descricao", std::string("Máquina ") + m.name);
         r.set("IdCMAQ", 1 + (id - 1) % 5);
         r.set("IdRec", id);
         // The negative range puts the purchase up to 2000 days before day 0, ahead of the dates
         // that `when` gives by default.
         r.set("DataCMQ", when(g, -2000, 0));
         r.set("Fabricante", id % 2 ? "ROMI" : "WEG");
         r.set("AtivoMQ", "S");
         r.set("KVA", cents(g, 5, 60));
     }},
    {"Modelo", fixed<4>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"Modelo padrão", "Modelo exportação", "Modelo reposição", "Modelo protótipo"};
         r.set("OrdemMDL", static_cast<int>(id));
         r.set("NomeMDL", at(names, id));
     }},
    {"Moedas", fixed<3>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array prefixes{"R$", "US$", "€"};
         constexpr std::array names{"Real", "Dólar americano", "Euro"};
         // Rates are in units of the first currency, whose own rate is therefore 1.0. ContasPR
         // books with currency 1 and rate 1.0, so the Real must stay in first place.
         constexpr std::array rates{1.0, 4.97, 5.39};
         r.set("PrefixoM", at(prefixes, id));
         r.set("Moeda", at(names, id));
         r.set("UFator", at(rates, id));
         // Day 700 is the last day of the default range of `when`, so the rates are as recent as
         // the newest ordinary entries.
         r.set("UData", demo_datetime(700));
     }},
    {"OF_Improdutivos", fixed<6>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"Falta de material", "Manutenção corretiva", "Setup",
                                    "Falta de operador", "Aguardando inspeção",  "Falta de energia"};
         r.set("CodeIMP", static_cast<int>(id));
         r.set("NomeIMP", at(names, id));
         r.set("IdPlt", 1);
     }},
    {"OF_Rejeitos", fixed<6>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"Dimensional fora", "Rebarba", "Trinca", "Oxidação", "Risco", "Material errado"};
         r.set("CodeRjt", "R" + std::to_string(id));
         r.set("NomeRjt", at(names, id));
         r.set("IdPlt", 1);
     }},
    {"Notas_Obs", fixed<4>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array texts{"Documento emitido por ME ou EPP optante pelo Simples Nacional",
                                    "Suspensão do IPI conforme art. 29 da Lei 10.637/2002",
                                    "Mercadoria destinada à industrialização", "Pedido do cliente nº"};
         r.set("CodeNFO", "NFO" + std::to_string(id));
         r.set("Obs", at(texts, id));
     }},
    {"Paises", fixed<6>,
     [](Row& r, RowId id, Rng&, World) {
         struct Country {
             int bacen;
             const char* name;
             const char* sigla;
         };
         // PessoaFJ writes "BRASIL" and 1058 as literals for its partners, which must stay equal
         // to the first entry.
         constexpr std::array<Country, 6> countries{{{1058, "BRASIL", "BR"},
                                                     {639, "ARGENTINA", "AR"},
                                                     {2496, "ESTADOS UNIDOS", "US"},
                                                     {230, "ALEMANHA", "DE"},
                                                     {1600, "CHINA", "CN"},
                                                     {6076, "PORTUGAL", "PT"}}};
         r.set("BACEN", at(countries, id).bacen);
         r.set("PAIS", at(countries, id).name);
         r.set("SIGLA", at(countries, id).sigla);
     }},
    {"Salarios_codigos", fixed<6>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"Salário mensal",    "Horas extras 50%", "Horas extras 100%",
                                    "Adicional noturno", "Insalubridade",    "Vale-transporte"};
         r.set("Codigo", static_cast<int>(id * 10));
         r.set("DescrSC", at(names, id));
         r.set("MostrarCode", 1);
     }},
    {"Setores", [](World) { return count_of(sectors); },
     [](Row& r, RowId id, Rng&, World) {
         // Relies on sectors and cost_centres having the same length, so that each sector finds a
         // cost centre with its own key.
         r.set("IdCCusto", id);
         r.set("Setor", at(sectors, id));
         r.set("SeqSetor", static_cast<int>(id));
         r.set("LK_Texto", std::to_string(id) + " - " + at(sectors, id));
     }},
    {"TI_Incidentes", fixed<10>,
     [](Row& r, RowId id, Rng& g, World w) {
         // The user is chosen by a hash of the row key and not by g, so the number, the name and
         // the address describe one user and match that row in Usuarios.
         const RowId user = w.user_of("incident.user", id);
         r.set("IdUser", user);
         r.set("NomeUsuario", w.user_name(user));
         r.set("EmailUsuario", email_of(w.user_name(user), "tovrel.com.br"));
         r.set("Planta", "MATRIZ");
         r.set("NomeTecnico", "Suporte TI");
         // Goes through the five rows of TI_Tipos in turn: incidents 1 and 6 both have type 1.
         r.set("iTipo", 1 + (id - 1) % 5);
         r.set("iGravidade", static_cast<int>(g.between(1, 3)));
         r.set("iStatus", static_cast<int>(g.between(0, 2)));
         r.set("dInicio", when(g));
         r.set("iObs", "Chamado aberto pelo usuário");
     }},
    names_plan<product_brands, product_brands_column>("MarcaProduto"),
    {"TI_Tipos", fixed<5>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"Hardware", "Software", "Rede", "Impressora", "Acesso"};
         r.set("CodeT", static_cast<int>(id));
         r.set("Titulo", at(names, id));
         r.set("Tipo", at(names, id));
     }},
    {"TipoPGTO", fixed<5>,
     [](Row& r, RowId id, Rng&, World) {
         // ContasPR picks among these with 1 + id % 5, so five rows are the minimum.
         constexpr std::array names{"BOLETO", "PIX", "TRANSFERÊNCIA", "CHEQUE", "DINHEIRO"};
         r.set("TipoP", at(names, id));
         r.set("MostrarP", 1);
     }},
    names_plan<segments, segments_column>("Segmento"),
    names_plan<customer_chains, customer_chains_column>("Costumer_Chain"),
    {"Grupos", fixed<6>,
     [](Row& r, RowId id, Rng&, World) {
         constexpr std::array names{"CLIENTES",       "FORNECEDORES", "TRANSPORTADORAS",
                                    "REPRESENTANTES", "MONTADORAS",   "PRESTADORES DE SERVIÇO"};
         // Cut by characters, as a cut by bytes could split an accented letter in a group name
         // added later. "CLIENTES" gives "CLI".
         r.set("Sigla", first_characters(at(names, id), 3));
         r.set("Grupo", at(names, id));
         r.set("Serie_NF", "1");
     }},
    {"PessoaFJ", [](World w) { return w.n.partners; },
     [](Row& r, RowId id, Rng& g, World w) {
         // The 40 keeps partners in the real cities of the list, away from the numbered ones. The
         // city comes from a hash of the key, so it takes no draw from g.
         const auto city = municipality(1 + static_cast<RowId>(hash_of("partner.city", id) % 40));
         // The first keys belong to the company's own plants, and Plantas repeats the same keys.
         // Most rules below treat plants apart: they are neither customers nor suppliers, are not
         // cancelled and stand in group 1.
         const bool plant = id <= w.plant_count();
         r.set("IdGrupo", plant ? 1 : 1 + id % 5);
         r.set("CNPJ", w.partner_cnpj(id));
         r.set("MARCA", w.partner_trade_name(id));
         r.set("Razao", w.partner_legal_name(id));
         r.set("InscricaoM", digits(g, 8));
         r.set("InscricaoEST", pattern(g, "###.###.###.###"));
         r.set("Endereco", address(g));
         r.set("BAIRRO", g.pick(district_names));
         r.set("CIDADE", city.nome);
         r.set("CEP", city.cep + digits(g, 3));
         r.set("ESTADO", city.uf);
         r.set("IBGE", city.ibge);
         r.set("TRONCO", phone(g));
         r.set("Fone", phone(g));
         // The address depends on the partner's key alone. Pedidos and ContatosFJ build the same
         // "cliente<key>.com.br" domain, so a change of its form has to be made in those plans
         // too.
         r.set("EmailC", email_of("compras", "cliente" + std::to_string(id) + ".com.br"));
         r.set("NFe_email00", email_of("nfe", "cliente" + std::to_string(id) + ".com.br"));
         // The third plant is inactive here and in Plantas, where the same condition appears
         // twice. Among the other partners each eleventh key is inactive.
         r.set("Ativa", plant ? id != 3 : id % 11 != 0);
         r.set("Filial", plant);
         r.set("Cancelado", !plant && id % 37 == 0);
         r.set("DataCad", when(g, -1500, 0));
         r.set("RegimeFiscal", id % 3 ? "LUCRO REAL" : "SIMPLES NACIONAL");
         r.set("NFe_RegimeFiscal", id % 3 ? 3 : 1);
         // Even keys are customers and odd keys suppliers. Carriers and representatives come on
         // top: outside the plants, key 26 is a customer and a carrier, and key 91 is a supplier,
         // a carrier and a representative.
         r.set("Ok_Cliente", !plant && id % 2 == 0);
         r.set("Ok_Forne", !plant && id % 2 == 1);
         r.set("Ok_Transp", !plant && id % 13 == 0);
         r.set("Ok_Vend", !plant && id % 7 == 0);
         r.set("IdPedF", w.purchase_order_of_partner(id));
         // Sales and purchase terms lie three places apart in the eight, so they differ for each
         // partner: key 8 gets 1 for sales and 4 for purchases.
         r.set("IdFormaV", 1 + id % 8);
         r.set("IdFormaC", 1 + (id + 3) % 8);
         r.set("NFSerie", 1);
         r.set("TipoTAXA", static_cast<int>(id % 3));
         r.set("Paiz", "BRASIL");
         r.set("BACEN", 1058);
         r.set("pCompras", id % 4 == 0 ? "S" : "N");
         // The operator text comes from a hash with its own tag. Tables with different tags get
         // independent users for the same key.
         r.set("RespCad", w.operator_text(w.user_of("partner.user", id)));
     }},
    {"Peças", [](World w) { return w.n.prices; },
     [](Row& r, RowId id, Rng& g, World w) {
         // A price joins one product and one partner. Both come from World by the price's key, the
         // same way the order, invoice and unit plans find them, so those rows carry the same
         // product and partner as this one.
         const RowId product = w.product_of_price(id);
         const RowId partner = w.partner_of_price(id);
         // Drawn once and kept, because five columns depend on it: three hold it as it is, and the
         // lower and upper limits are 5 percent below and above.
         const double price = cents(g, 0.5, 450.0);
         r.set("EDIPeca", w.product_code(product));
         r.set("IdCliente", partner);
         r.set("IdPess", partner);
         r.set("IdConjunto", product);
         r.set("Final", w.product_code(product) + "-" + std::to_string(partner));
         r.set("Externo", w.price_external_code(id));
         r.set("DescrNF", w.product_description(product));
         r.set("PREATUAL", price);
         r.set("ValorRC", price);
         r.set("DATATUAL", when(g));
         if (id % 15 == 0) r.set("CANC", "C");  // cancelled; active prices leave CANC NULL
         r.set("DataNasc", when(g, -700, 0));
         r.set("PesoLQ", cents(g, 0.01, 12.0));
         r.set("PecasCaixa", static_cast<int>(g.between(1, 20) * 10));
         r.set("TLiberou", id % 6 == 5 ? 1 : id % 12 == 11 ? 2 : 0);
         // g is used in every fifth row alone. In those rows the operator's columns are
         // unaffected, but the part number and VOLTAG come from one draw further on.
         r.set("FaseP", id % 5 == 0 ? static_cast<int>(g.between(1, 4) * 10) : 0);
         r.set("PadraoD", id % 4 == 1 ? 1 : 0);
         r.set("OperaPC", w.operator_text(w.user_of("price.user", id)));
         r.set("MKPp", 1);
         r.set("Part_number", "PN-" + digits(g, 7));
         r.set("VOLTAG", static_cast<double>(g.between(1, 10) * 10));
         r.set("tPrecoMENOR", price * 0.95);
         r.set("tPrecoMAIOR", price * 1.05);
         r.set("tValorTOTAL", price);
     }},
    {"Unidades", [](World) { return count_of(measure_units); },
     [](Row& r, RowId id, Rng&, World) {
         r.set("Unidade", at(measure_units, id));
         r.set("Descricao", at(measure_names, id));
         r.set("Multi", 1);
     }},
    {"ContasPR", [](World w) { return w.n.invoices * 2; },
     [](Row& r, RowId id, Rng& g, World w) {
         // Two instalments per invoice: rows 1 and 2 belong to invoice 1, rows 3 and 4 to invoice
         // 2. The row count is twice the invoices for this reason.
         const RowId invoice = (id + 1) / 2;
         r.set("IdNota", invoice);
         r.set("IdTPgto", 1 + id % 5);
         r.set("IdBanco", 1 + id % 5);
         r.set("EmitiuEm", when(g));
         r.set("VctoEm", when(g, 30, 760));
         // Each third row stays open: PagouEm is not set, and its two draws are not taken either.
         if (id % 3) r.set("PagouEm", when(g, 30, 760));
         r.set("Valor", cents(g, 150, 25000));
         // 2 - id % 2 is the instalment number, 1 for odd keys and 2 for even ones. The document
         // number is 12000 plus the invoice's key, as in NFs.
         r.set("Dcto", "NF " + std::to_string(12000 + invoice) + "/" + std::to_string(2 - id % 2));
         r.set("ForneCR", w.partner_trade_name(w.supplier_of_invoice(invoice)));
         r.set("Obs", "Parcela " + std::to_string(2 - id % 2) + " de 2");
         r.set("ES", id % 2 ? 1 : 2);
         r.set("IdNF", invoice);
         r.set("IdEmp", 1);
         r.set("OperaCR", w.operator_text(w.user_of("payable.user", id)));
         r.set("IdMoeda", 1);
         r.set("Cambio", 1.0);
     }},
    {"Conta_contabil", [](World) { return count_of(accounts); },
     [](Row& r, RowId id, Rng& g, World w) {
         r.set("ReduzidoC", static_cast<int>(1000 + id));
         r.set("ContaC", std::to_string(id < 7 ? 1 : id < 12 ? 2 : 3) + ".1." + std::to_string(10 + id) + ".001");
         r.set("DescrC", at(accounts, id));
         // Counts characters and not bytes, so accented names such as "Máquinas e Equipamentos"
         // are not cut inside a letter.
         r.set("Nome_curto", first_characters(at(accounts, id), 12));
         r.set("ReduzidoConfirp", std::to_string(5000 + id));
         r.set("Ativo", true);
         r.set("OperadorCT", w.operator_text(1));
         r.set("DataCT", when(g));
         r.set("NivelC", 4);
     }},
    {"Plantas", [](World w) { return w.plant_count(); },
     [](Row& r, RowId id, Rng& g, World w) {
         // Plants are the first partners under the same keys. Names and CNPJ come from World by
         // key, so they equal those in PessoaFJ; a plant needs no reference to its partner row
         // beyond its key.
         r.set("IdGrupo", 1);
         // Ativou is text and Ativa a flag, and the two must tell the same story: the third plant
         // is the inactive one.
         r.set("Ativou", id != 3 ? "Sim" : "");
         r.set("MR", w.partner_trade_name(id) + " - " + w.partner_legal_name(id));
         r.set("MARCA", w.partner_trade_name(id));
         r.set("Razao", w.partner_legal_name(id));
         r.set("CNPJ", w.partner_cnpj(id));
         r.set("InscricaoEST", pattern(g, "###.###.###.###"));
         r.set("Ativa", id != 3);
         r.set("Filial", true);
     }},
    {"Lotes", [](World w) { return w.n.sublots(); },
     [](Row& r, RowId id, Rng&, World w) {
         // The chain goes from sub-lot to receipt and from there to invoice and product. This is
         // the same chain that Kardex_SubLote and Kardex follow, so the three tables agree on
         // where a sub-lot came from.
         const RowId receipt = w.receipt_of_sublot(id);
         const RowId invoice = w.invoice_of_receipt(receipt);
         const RowId product = w.product_of_receipt(receipt);
         // Replays the invoice's generator to get its issue date again. This holds as long as NFs
         // is filled from row_rng("NFs", id) and draws Emissao first with the same range. A draw
         // put ahead of it there would silently part the two dates.
         Rng invoice_rng = row_rng("NFs", invoice);
         r.set("NF", 12000 + invoice);
         r.set("Emissao", when(invoice_rng));
         r.set("IdNFK", invoice);
         r.set("IdKLC", w.location_of_sublot(id));
         // Quantity and balance are functions of the sub-lot's key, so Kardex_SubLote shows the
         // same figures in the row with the same key.
         r.set("Qtd_CSM", w.sublot_quantity(id));
         r.set("Qtd_Saldo", w.sublot_balance(id));
         r.set("Produto", w.product_code(product));
         r.set("Gestao", w.product_gestao(product));
     }},
    {"Kardex_SubLote", [](World w) { return w.n.sublots(); },
     [](Row& r, RowId id, Rng& g, World w) {
         const RowId receipt = w.receipt_of_sublot(id);
         // Kept in a variable so that the user who counted and the user who placed the sub-lot are
         // the same.
         const RowId user = w.user_of("sublot.user", id);
         r.set("IdKardex", receipt);  // the receipt's stock-card line carries the receipt's number
         r.set("IdRec", receipt);
         r.set("Qtd_CSM", w.sublot_quantity(id));
         r.set("Qtd_Saldo", w.sublot_balance(id));
         r.set("Data_CSM", when(g));
         r.set("Usuario_CSM", w.operator_text(user));
         r.set("DataIMP_CSM", when(g));
         // The key makes the code unique, and the added million keeps it at seven digits up to key
         // 8,999,999: sub-lot 25 is "KSL1000025".
         r.set("Cod128", "KSL" + std::to_string(1000000 + id));
         r.set("IdPessSL", w.supplier_of_invoice(w.invoice_of_receipt(receipt)));
         r.set("nCJTs", 1);
         r.set("IdKLC", w.location_of_sublot(id));
         r.set("eTipo", id % 20 == 0 ? 1 : 0);
         r.set("Usuario_LC", w.operator_text(user));
     }},
    {"Kardex_Local", [](World w) { return w.n.locations; },
     [](Row& r, RowId id, Rng&, World w) {
         r.set("LocalCode", w.location_code(id));
         // The blocked state shows up twice, in the description and in xAlmox, and both ask World.
         // For open locations the first character of the code is the aisle and the next two are
         // the shelf, so a code needs at least three characters to be shown in full.
         r.set("Descricao", w.location_blocked(id) ? "Área de quarentena - bloqueio da qualidade"
                                                   : "Corredor " + w.location_code(id).substr(0, 1) + ", prateleira " +
                                                         w.location_code(id).substr(1, 2));
         r.set("xAlmox", w.location_blocked(id) ? 1 : 0);
     }},
    {"Almoxarifados", [](World) { return count_of(warehouses); },
     [](Row& r, RowId id, Rng& g, World) {
         r.set("Almoxarifado", at(warehouses, id));
         // The number equals the key and is what Produtos stores in Num_almox.
         r.set("Num_almox", static_cast<int>(id));
         r.set("Qtd_requisicao", static_cast<int>(g.between(0, 500)));
         r.set("Qtd_devolucao", static_cast<int>(g.between(0, 40)));
         r.set("Qtd_ordemcompra", static_cast<int>(g.between(0, 300)));
     }},
    {"DataInv", fixed<3>,
     [](Row& r, RowId id, Rng&, World) {
         // Inventories fall on days 178, 360 and 542. Inventário repeats this formula for the days
         // of counting, so both must change together.
         r.set("DataInv", demo_datetime(178 + 182 * (id - 1)));
         // The last of the three inventories is still open; the first two are consolidated.
         r.set("Consolida", id < 3);
         r.set("Num_livro", std::to_string(40 + id));
     }},
    {"Inventário", [](World w) { return w.n.inventory_lines; },
     [](Row& r, RowId id, Rng& g, World w) {
         // Integer division first: keys 3, 4 and 5 give 1 + 1 % 3 = 2. Three neighbouring keys
         // share an inventory and have the remainders 0, 1 and 2 modulo 3, which select the kinds
         // in the switch below.
         const RowId inventory = 1 + id / 3 % 3;  // each inventory holds lines of all three kinds
         RowId product = w.product_of_price(1 + static_cast<RowId>(hash_of("inv.price", id) % w.n.prices));
         // Drawn before the switch, also for sub-lots, where it is replaced. All three kinds
         // therefore take this draw, and the lines counted by hand add one more for their page.
         double quantity = static_cast<double>(g.between(1, 400));
         switch (id % 3) {
             case 0: {  // a shipping unit counted by a terminal
                 // The modulus gives 0 to count - 1 and the added 1 makes it a row key. At least
                 // one shipping unit must exist, since a modulus of zero is undefined.
                 const RowId ud = 1 + static_cast<RowId>(hash_of("inv.ud", id) % w.n.uds());
                 // Replaces the product picked above, because the line must show what the counted
                 // unit contains.
                 product = w.product_of_ud(ud);
                 r.set("IdUD", ud);
                 r.set("Pagina", ud);
                 break;
             }
             case 1: {  // a sub-lot counted by a terminal
                 const RowId sublot = 1 + static_cast<RowId>(hash_of("inv.sublot", id) % w.n.sublots());
                 product = w.product_of_receipt(w.receipt_of_sublot(sublot));
                 // The whole quantity of the sub-lot is taken, not its balance after issues.
                 quantity = w.sublot_quantity(sublot);
                 r.set("IdKSL", sublot);
                 r.set("Pagina", sublot);
                 break;
             }
             default: r.set("Pagina", static_cast<int>(g.between(1, 200)));  // counted by hand
         }
         // Each seventeenth key gets 7, which lies outside the six names, so that the data also
         // contains a phase without a name. The other lines draw 0 to 5.
         const int phase = id % 17 == 0 ? 7 : static_cast<int>(g.between(0, 5));
         constexpr std::array phases{"Processo (Fábrica1)", "Processo (Fábrica2)", "Pronto (Estoque)",
                                     "Em Terceiros",        "De Terceiros",        "Qualidade"};
         r.set("IdDI", inventory);
         r.set("IdProd", product);
         r.set("Produto", w.product_code(product));
         r.set("DESCR", w.product_description(product));
         r.set("Gestao", w.product_gestao(product));
         r.set("Qtd", quantity);
         r.set("Fase", static_cast<double>(phase));
         // The test guards the index: phase 7 would read past the end of `phases`, and is written
         // as "Desconhecido" instead.
         r.set("Local", phase <= 5 ? phases[static_cast<std::size_t>(phase)] : "Desconhecido");
         // One draw for two columns, which hold the same operation number, 10 to 40.
         const int operation = static_cast<int>(g.between(1, 4) * 10);
         r.set("Num_Opera", operation);
         r.set("NºOperação", operation);
         r.set("CIMat", cents(g, 0, 80));
         r.set("CIProc", cents(g, 0, 40));
         r.set("RespI", w.operator_text(w.user_of("inv.user", id)));
         // Counting takes place on the inventory's date or up to two days later. The day gets a
         // statement of its own because the next line draws the time, from 07:00 to 18:00.
         const std::int64_t counting_day = 178 + 182 * (inventory - 1) + g.between(0, 2);
         r.set("DataI", demo_datetime(counting_day, static_cast<int>(g.between(25200, 64800))));
     }},
    {"ItensNF_UDs", [](World w) { return w.n.uds(); },
     [](Row& r, RowId id, Rng& g, World w) {
         const RowId price = w.price_of_ud(id);
         const RowId product = w.product_of_price(price);
         // A volume of 0 means that the unit is loose. World decides this from the key, so other
         // tables can ask the same question and get the same answer.
         const RowId volume = w.volume_of_ud(id);
         const RowId location = 1 + static_cast<RowId>(hash_of("ud.location", id) % w.n.locations);
         const RowId project = w.project_of_ud(id);
         r.set("IdUdV", volume);
         r.set("QtdeUD", static_cast<double>(g.between(1, 20) * 10));
         r.set("Produto", w.product_code(product));
         r.set("IdPess", w.partner_of_price(price));
         r.set("IdPeca", price);
         r.set("IdPeça", price);
         r.set("IdProd", product);
         // The location goes into one of two columns and the other gets 0: a loose unit has it in
         // IdKLCud, a unit packed in a volume in Kanban.
         r.set("IdKLCud", volume ? 0 : location);
         r.set("Kanban", volume ? location : 0);
         r.set("DataMvto", when(g));
         r.set("DataLcto", when(g));
         // Barcodes are unique (a unique index holds them): units whose first ten characters
         // agree (keys equal modulo 90,000) differ in the random part modulo 16.
         if (w.n.uds() > std::int64_t{16} * 90000) throw std::logic_error("demo units: too many for unique barcodes");
         // Units 5000 and 95000 both start with 45500 and 15000. Their last parts are a multiple
         // of 16 plus 1 and plus 2, so they differ whatever is drawn. The largest last part is
         // 62498 * 16 + 16 = 999984, which keeps it within six digits.
         r.set("Cod128", std::to_string(45000 + id % 900) + std::to_string(10000 + id % 90000) +
                             std::to_string(g.between(0, 62498) * 16 + (id / 90000) % 16 + 1));
         r.set("OperadorUD", w.operator_text(w.user_of("ud.user", id)));
         // Project 0 means none, and then LoteOF and IdOF are not set at all. The 5000 added below
         // is the same as in OFs_New, where it forms IdOF, so the two columns can be joined.
         if (project) {
             r.set("LoteOF", std::to_string(w.project_number(project)));
             r.set("IdOF", project % 2 ? 0.0 : static_cast<double>(5000 + project));  // odd ones await the back-fill
         }
         r.set("IdItem", w.nota_item_of_ud(id));
     }},
    {"ItensNF_Volumes", [](World w) { return w.n.volumes; },
     [](Row& r, RowId id, Rng& g, World w) {
         const RowId user = w.user_of("volume.user", id);
         // Two of three volumes are closed. The balance below follows this: a closed volume shows
         // its full number of units and an open one shows 0.
         const bool closed = id % 3 != 0;
         r.set("IdUser", user);
         // The partner is that of the volume's first unit: with 10 units per volume, volume 3
         // starts at unit (3 - 1) * 10 + 1 = 21. Each tenth volume has no partner and stores 0.
         r.set("IdPess", id % 10 == 0 ? 0 : w.partner_of_price(w.price_of_ud((id - 1) * w.n.uds_per_volume + 1)));
         r.set("DataMvto", when(g));
         r.set("OperadorUD", w.operator_text(user));
         r.set("QtdeUD", w.n.uds_per_volume);
         r.set("QtdeSaldo", closed ? static_cast<double>(w.n.uds_per_volume) : 0.0);
         r.set("TLib", static_cast<int>(id % 2));
     }},
    {"Carga", [](World w) { return w.n.volumes; },
     [](Row& r, RowId id, Rng& g, World w) {
         // The tag "volume.user" and the rules for partner and balance are those of
         // ItensNF_Volumes, so load n and volume n have the same user, partner and balance. Any
         // change there has to be made here as well.
         const RowId user = w.user_of("volume.user", id);
         const RowId partner = id % 10 == 0 ? 0 : w.partner_of_price(w.price_of_ud((id - 1) * w.n.uds_per_volume + 1));
         r.set("IdUser", user);
         r.set("QtdeUD", static_cast<double>(w.n.uds_per_volume));
         r.set("QtdeSaldo", id % 3 != 0 ? static_cast<double>(w.n.uds_per_volume) : 0.0);
         r.set("DataMvto", when(g));
         r.set("OperadorUD", w.operator_text(user));
         r.set("IdPess", partner);
         // A load without a partner leaves name and CNPJ unset, since 0 is not the key of a
         // partner and must not be looked up.
         if (partner) {
             r.set("Fantasia", w.partner_trade_name(partner));
             r.set("CNPJ", w.partner_cnpj(partner));
         }
     }},
    {"Pedidos", [](World w) { return w.n.orders; },
     [](Row& r, RowId id, Rng& g, World w) {
         const RowId partner = w.partner_of_order(id);
         // Orders alternate between the first two plants: odd keys go to plant 2 and even keys to
         // plant 1.
         const RowId plant = 1 + id % 2;
         const RowId contact = w.contact_of_partner(partner);
         // The index, not the state code, is kept, because code and name stand in two parallel
         // lists. It comes from a hash, so the state does not depend on the draws of the row.
         const auto state_index = static_cast<std::size_t>(hash_of("order.state", id) % order_states.size());
         // Drawn once, because the entry date, delivery, deadline and due dates are all offsets
         // from this day and must stay in order.
         const RowId day = g.between(0, 700);
         const double total = cents(g, 500, 90000);
         r.set("Num_Pedido", 3000 + id);
         r.set("DataPedido", demo_datetime(day, 36000));
         r.set("MARCA", w.partner_trade_name(partner));
         r.set("NFe_email00", email_of("nfe", "cliente" + std::to_string(partner) + ".com.br"));
         // Contact 0 means that the partner has none, and the three contact columns then stay
         // unset.
         if (contact) {
             // A fresh generator for the contact's own row repeats its telephone number. This
             // works while ContatosFJ is filled from row_rng("ContatosFJ", id) and draws TEL
             // first. The name needs no replay, as it follows from 1000 plus the contact's key.
             Rng contact_rng = row_rng("ContatosFJ", contact);
             r.set("NOME", w.user_name(1000 + contact));
             r.set("TEL", phone(contact_rng));
             r.set("EmailC", email_of(w.user_name(1000 + contact), "cliente" + std::to_string(partner) + ".com.br"));
         }
         r.set("IdOrigemP", static_cast<int>(id % 3));
         r.set("OperaPD", w.operator_text(w.user_of("order.user", id)));
         r.set("DataPD", demo_datetime(day, 37000));
         r.set("SProdutos", total);
         r.set("SPedido", total * 1.05);
         r.set("GestaoP", id % 4 == 0 ? 9 : 0);
         for (int i = 1; i <= 3; ++i) {
             // The instalments fall due 30, 60 and 90 days after the order.
             r.set("Vctop" + std::to_string(i), demo_datetime(day + std::int64_t{30} * i));
             // A third of the total plus 5 percent, rounded to cents. For a total of 1000.00, 1000
             // * 105 / 3 = 35000 and each instalment is 350.00, which makes up SPedido of 1050.00.
             r.set("vParcela" + std::to_string(i), std::round(total * 105.0 / 3.0) / 100.0);
         }
         r.set("fPlanta", w.partner_trade_name(plant));
         r.set("rPlanta", w.partner_legal_name(plant));
         r.set("DEstado", state_names[state_index]);
         r.set("Tipo", id % 3 == 0);
         r.set("IdUser", w.user_of("order.user", id));
         r.set("IdPess", partner);
         r.set("IdEmp", plant);
         r.set("IdCTTF", contact);
         // Derived from the state code, so the flag and EstadoPD cannot contradict each other.
         r.set("Cancelado", order_states[state_index] == 9);
         r.set("EstadoPD", order_states[state_index]);
         r.set("IdForma", 1 + id % 8);
         r.set("Entrega", demo_datetime(day + 20));
         r.set("Documento", "PC-" + std::to_string(3000 + id));
         r.set("AnoP", day < 363 ? 2023 : 2024);
         r.set("TipoP", static_cast<int>(id % 3 == 0 ? 1 : 0));
         r.set("Prazo", demo_datetime(day + 20));
         r.set("NumPgtos", 3);
         // Each third order is a purchase: the same test sets Tipo, TipoP and the purchase code
         // 1101, while the others get the sales code 5101.
         r.set("CodNatP", id % 3 == 0 ? 1101 : 5101);
     }},
    {"Produtos", [](World w) { return w.n.products; },
     [](Row& r, RowId id, Rng& g, World w) {
         // Stock and reservation are kept because Disponivel is their difference. The ranges are
         // independent, so it can be negative: 100 in stock and 300 reserved give -200.
         const double stock = static_cast<double>(g.between(0, 5000));
         const double reserved = static_cast<double>(g.between(0, 400));
         // The net weight. The gross weight below is 8 percent more, so it cannot fall under the
         // net one.
         const double weight = cents(g, 0.01, 15.0);
         r.set("IdPlanta", 1);
         r.set("Gestao", w.product_gestao(id));
         r.set("IdMain", id % 25 == 0 ? static_cast<int>(1 + id % 3) : 0);
         r.set("IdCatFAM", 1 + id % static_cast<RowId>(families.size()));
         // Must stay in step with DemoStructure::kind_of(), which reads the kind from the last
         // digit of the key. With ten categories, 1 + id % 10 depends on that digit alone.
         r.set("IdCatFISC", 1 + id % static_cast<RowId>(fiscal_categories.size()));
         r.set("Produto", w.product_code(id));
         r.set("DESCR", w.product_description(id));
         // The letter A to D comes from id % 4, and ALTTEC and Revisao below use the same
         // remainder: product 6 has drawing letter C, change letter C and revision 2. The cast is
         // needed to append a character and not a number.
         r.set("DESENHO", "DES-" + std::to_string(10000 + id) + "-" + static_cast<char>('A' + id % 4));
         r.set("DATACAD", when(g, -1500, 0));
         r.set("KG_Metro", 1.0 + static_cast<double>(id % 5) / 4.0);
         r.set("Fator_Compra", 1.0);
         r.set("NGY", 1 + static_cast<RowId>(hash_of("product.location", id) % w.n.locations));
         r.set("ProdEAN13", ean13(id));
         r.set("Lancou", static_cast<double>(g.between(0, 50)));
         // g is used when the key is divisible by three and not otherwise, so in those rows the
         // later values come from one draw further on.
         r.set("Curso", static_cast<double>(id % 3 == 0 ? g.between(1, 300) : 0));
         r.set("Estoque", stock);
         r.set("Reserva", reserved);
         r.set("Disponivel", stock - reserved);
         r.set("Carteira", static_cast<double>(g.between(0, 800)));
         r.set("SPedidos", static_cast<double>(g.between(0, 600)));
         r.set("Origem", id % 9 == 0 ? "1" : "0");
         r.set("UPreco", cents(g, 1, 300));
         r.set("PMPp", cents(g, 1, 300));
         r.set("PesoBruto", weight * 1.08);
         r.set("PesoLiq", weight);
         r.set("IdIPIp", w.ncm_of_product(id));
         r.set("RespCAD", w.operator_text(w.user_of("product.user", id)));
         r.set("StatusP", static_cast<int>(id % 10 == 0 ? 2 : 1));
         r.set("Num_almox", 1 + id % 4);
         r.set("Und", w.product_unit(id));
         r.set("Estoque_minimo", static_cast<double>(g.between(0, 100)));
         r.set("Estoque_seguro", static_cast<double>(g.between(0, 50)));
         // Builds the text key of the Especificações plan. The modulus is the length of the list,
         // so the specification exists even after the list has grown.
         r.set("Chave", "ESP-" + std::to_string(1 + id % static_cast<RowId>(specs.size())));
         r.set("cnsld_DATA", when(g));
         r.set("ALTTEC", std::string(1, static_cast<char>('A' + id % 4)));
         r.set("Revisao", std::to_string(id % 4));
         r.set("HFase", static_cast<int>(10 * (1 + id % 4)));
         r.set("LEPA", cents(g, 1, 20));
     }},
    {"Elo", [](World w) { return w.structure().links(); },
     [](Row& r, RowId id, Rng& g, World w) {
         // The row key is the link number, from 1 to links(), which link() turns into parent,
         // component and quantity. Reservas looks links up by the same numbers and thus finds the
         // same parts and quantities.
         const auto link = w.structure().link(id);
         r.set("IdProd", link.parent);
         r.set("IdEle", link.component);
         r.set("Qtd", link.quantity);
         r.set("IdUni", 1);
         r.set("Consumo", static_cast<double>(g.between(1, 8)));
         r.set("Opcional", id % 9 == 0);
         r.set("Perda", cents(g, 0, 3));
     }},
    // Routing steps belong to the products made here: finished products and sub-assemblies.
    {"Processos", [](World w) { return w.structure().assemblies() * w.n.steps_per_assembly; },
     [](Row& r, RowId id, Rng& g, World w) {
         // The steps of an assembly are consecutive rows. With 4 steps each, row 6 belongs to
         // assembly (6 - 1) / 4 + 1 = 2 and is its step 5 % 4 + 1 = 2. assembly() then turns the
         // index into a product key.
         const RowId product = w.structure().assembly((id - 1) / w.n.steps_per_assembly + 1);
         const RowId step = (id - 1) % w.n.steps_per_assembly + 1;
         r.set("IdProd", product);
         r.set("Ficha", step == 1);
         r.set("Fase", static_cast<int>(10 * step));
         r.set("Amostra", step == 1 ? "S" : "N");
         // Gives 101 to 120 for twenty resources, which are the codes that Recursos assigns as 100
         // plus its key. It is a resource code and not a row key.
         r.set("CodeR", 100 + static_cast<RowId>(hash_of("step.resource", id) % static_cast<RowId>(resources.size())) + 1);
         r.set("tps_setup", cents(g, 0.1, 2));
         r.set("tps_usinage", cents(g, 0.01, 0.5));
         r.set("Operacao", operations[static_cast<std::size_t>(hash_of("step.op", id) % operations.size())]);
         r.set("Un", w.product_unit(product));
     }},
    {"OFs_New", [](World w) { return w.n.projects; },
     [](Row& r, RowId id, Rng& g, World w) {
         // Half of the quantity is started and a third finished, both rounded down: 100 gives 50
         // and 33. Finished pieces thus stay at or below started ones, and those below the ordered
         // quantity.
         const double ordered = static_cast<double>(g.between(10, 2000));
         // Wraps at 30000, so the number is not unique in larger data; IdOF and IdPRJ below carry
         // the whole key.
         r.set("Num_OF", static_cast<int>(id % 30000));
         r.set("IdProd", w.product_of_project(id));
         r.set("Estado", static_cast<int>(id % 6));
         r.set("IdCliente", w.partner_of_price(w.price_of_project(id)));
         // ItensNF_UDs writes 5000 plus the project's key in its own IdOF, which has to equal this
         // value.
         r.set("IdOF", static_cast<double>(5000 + id));
         r.set("Prazo", when(g, 30, 760));
         r.set("Qtd_Pedida", ordered);
         r.set("Iniciadas", std::floor(ordered / 2));
         r.set("Terminadas", std::floor(ordered / 3));
         r.set("OF_Ano", 2024);
         r.set("IdPRJ", id);
         r.set("Resp_Criou", w.operator_text(w.user_of("wo.user", id)));
     }},
    {"Recursos", [](World) { return count_of(resources); },
     [](Row& r, RowId id, Rng& g, World) {
         const Resource& res = at(resources, id);
         r.set("IdSetor", 1 + (id - 1) % 5);
         // Processos stores this code, 100 plus the key, so the offset must be the same in both
         // plans.
         r.set("CodeR", 100 + id);
         r.set("IdCCustoR", 1 + (id - 1) % 3);
         r.set("Local", res.local);
         r.set("TipoRec", res.type);
         r.set("Recurso", res.name);
         r.set("TXMO", cents(g, 40, 90));
         r.set("TaxaFAB", cents(g, 80, 300));
         r.set("CN", "CN-" + std::to_string(100 + id));
         r.set("Homens", static_cast<int>(g.between(1, 3)));
     }},
    {"CEPs", [](World w) { return w.n.postal_codes; },
     [](Row& r, RowId id, Rng& g, World w) {
         // The rows go round the municipalities, and their number comes from World, so each row's
         // municipality has a row in Municipios.
         const RowId mun = 1 + (id - 1) % w.n.municipalities;
         const auto city = municipality(mun);
         // Street name and kind are drawn in two statements, name first. Swapping them would
         // change the generated addresses.
         const std::string name = std::string(g.pick(street_names));
         const std::string kind = g.pick(street_kinds);
         char cep[32];
         // The last three digits count the rounds: with 100 municipalities, row 205 is
         // municipality 5 in round 204 / 100 = 2 and ends in 002. The % 1000 keeps the suffix at
         // three digits, so codes repeat after 1000 rounds.
         std::snprintf(cep, sizeof cep, "%s%03lld", city.cep.c_str(),
                       static_cast<long long>((id - 1) / w.n.municipalities % 1000));
         r.set("LOG_NU_SEQUENCIAL", id);
         r.set("UFE_SG", city.uf);
         r.set("LOC_NU_SEQUENCIAL", mun);
         r.set("LOG_NO", kind + " " + name);
         r.set("LOG_NOME", name);
         // Goes round the districts, as line LOC_NU_SEQUENCIAL does with the municipalities.
         // District and municipality of a row belong together when the number of districts is a
         // multiple of the number of municipalities.
         r.set("BAI_NU_SEQUENCIAL_INI", 1 + (id - 1) % w.n.districts);
         r.set("CEP", cep);
         r.set("LOG_TIPO_LOGRADOURO", kind);
         r.set("LOG_STATUS_TIPO_LOG", "S");
         r.set("CODE_MUNICIPIO", city.ibge);
     }},
    {"Bairros", [](World w) { return w.n.districts; },
     [](Row& r, RowId id, Rng&, World w) {
         // District n lies in municipality 1 + (n - 1) % municipalities, so each full round gives
         // every municipality one more district.
         const RowId mun = 1 + (id - 1) % w.n.municipalities;
         // The name changes once per round and gets a number after all twelve are used. With 100
         // municipalities, district 101 is "Jardim América" and district 1201 is "Centro 2", since
         // 1200 / 1200 + 1 = 2.
         const std::string name = std::string(at(district_names, 1 + (id - 1) / w.n.municipalities)) +
                                  (id > w.n.municipalities * count_of(district_names)
                                       ? " " + std::to_string((id - 1) / (w.n.municipalities * count_of(district_names)) + 1)
                                       : "");
         r.set("BAI_NO", name);
         r.set("BAI_NO_ABREV", first_characters(name, 20));
         r.set("NUM_DISTRITO", 1 + (id - 1) % 9);
         r.set("LOC_NU_SEQUENCIAL", mun);
         r.set("BAI_NU_SEQUENCIAL", id);
         r.set("UFE_SG", municipality(mun).uf);
         r.set("NOME_DISTRITO", municipality(mun).nome);
     }},
    {"Municipios", [](World w) { return w.n.municipalities; },
     [](Row& r, RowId id, Rng&, World) {
         const auto city = municipality(id);
         r.set("MUN_IBGE", city.ibge);
         r.set("MUN_NOME", city.nome);
         r.set("MUN_UF", city.uf);
         // The last digit of the code, taken as text. For the numbered municipalities it is the
         // end of the made-up code.
         r.set("MUN_DAC", city.ibge.substr(city.ibge.size() - 1));
         // Looks the numeric state code up by its letters. city.uf is a std::string, so the
         // comparison is by content.
         for (const Uf& u : ufs)
             if (city.uf == u.sigla) r.set("iduf", u.ibge);
         r.set("Capital", city.capital ? 1 : 0);
     }},
    {"Pacientes", [](World w) { return w.n.patients; },
     [](Row& r, RowId id, Rng& g, World w) {
         // Patients live in the 40 real cities. The remainder runs from 0 to 39, so the added 1
         // makes it a valid number.
         const auto city = municipality(1 + id % 40);
         // Patient 1 takes name 5001 and, for the mother, name 9001, so the two are looked up
         // under different numbers. The picked surname becomes a std::string within this
         // statement, while the temporary array it is picked from still exists.
         const std::string name = w.user_name(5000 + id) + " " +
                                  std::string(g.pick(std::array{"da Silva", "dos Santos", "de Souza", "Lima"}));
         r.set("NOME", name);
         r.set("CPF_PAC", cpf(g));
         r.set("RG", pattern(g, "##.###.###-#"));
         r.set("CNS", "7" + digits(g, 14));
         r.set("Prontuario", std::to_string(200000 + id));
         // The minus sign places the birth 2 to 90 years of 365 days before day 0.
         r.set("DATA_NASC", demo_datetime(-g.between(std::int64_t{365} * 2, std::int64_t{365} * 90)));
         r.set("MAE", w.user_name(9000 + id) + " da Silva");
         // Both columns use the same test on the key, so the letter and the word agree.
         r.set("SEX", id % 2 ? "F" : "M");
         r.set("Sexo", id % 2 ? "Feminino" : "Masculino");
         r.set("ENDER", address(g));
         r.set("MUNIC", city.nome);
         r.set("CODMUNIC", city.ibge);
         r.set("UF", city.uf);
         r.set("CEP", city.cep + digits(g, 3));
         r.set("DataCAD", when(g, -1000, 0));
         r.set("RespCAD", w.operator_text(w.user_of("patient.user", id)));
     }},
    {"NatFiscal", [](World) { return count_of(cfops); },
     [](Row& r, RowId id, Rng&, World) {
         const Cfop& c = at(cfops, id);
         r.set("CodNatF", c.code);
         r.set("Natureza", c.natureza);
         r.set("Finalidade", c.natureza);
         r.set("C_ICMS", 1);
         r.set("C_IPI", 1);
         // A code can have both flags off: 1201, a returned sale, is shown with neither purchases
         // nor sales.
         r.set("Ver_Compras", c.compra);
         r.set("Ver_Vendas", c.saida);
         r.set("P_Icms", 18.0);
         // Marks three of the processing codes: 1124 and 1902 on the incoming side and 5901 on the
         // outgoing side.
         r.set("Ctrl_DeTerceiros", c.code == 1124 || c.code == 1902 || c.code == 5901 ? 1 : 0);
         r.set("Codigo", std::to_string(c.code));
         r.set("Saida", c.saida);
         r.set("TXT", std::to_string(c.code) + " < " + std::to_string(c.code) + " > " + c.natureza);
     }},
    {"IPI", [](World w) { return w.n.ncm_codes; },
     [](Row& r, RowId id, Rng& g, World) {
         const Ncm& n = at(ncms, id);
         // Round 0 covers the sixteen real codes. Later rounds go through the list again, and both
         // code and description have to change with the round to tell the entries apart.
         const RowId round = (id - 1) / count_of(ncms);
         // From round 1 on, the last two digits are replaced: row 17 is "73181500" in round 1 and
         // becomes "73181511". The % 90 keeps the ending between 10 and 99, so it has two digits,
         // and it repeats after 90 rounds.
         r.set("NCM",
               round == 0 ? std::string(n.code) : std::string(n.code).substr(0, 6) + std::to_string(10 + round % 90));
         r.set("Descricao",
               round == 0 ? std::string(n.descr) : std::string(n.descr) + " - outros " + std::to_string(round));
         r.set("IPI", n.ipi);
         r.set("aPisCofins_Ret", id % 4 == 0);
         r.set("APIS", 1.65);
         r.set("ACOFINS", 7.6);
         r.set("Ativo", true);
         r.set("PSI_IPI", n.ipi);
         r.set("PSNI_IPI", n.ipi);
         r.set("Udatamod", when(g));
         r.set("ValidoSEFAZ", id % 5 != 0);
         r.set("xCEST", id % 3 == 0 ? "01.999.00" : "");
         r.set("uTrib", id % 2 ? "UN" : "KG");
         r.set("ATotal_Tributos", 31.45);
     }},
    {"Usuarios", [](World w) { return w.n.users; },
     [](Row& r, RowId id, Rng& g, World w) {
         char hash[65];
         // Writes four blocks of 16 hexadecimal digits. The terminator of one block is overwritten
         // by the next, and the last one lands in the 65th byte. The value is random and is not
         // computed from any password.
         for (int i = 0; i < 64; i += 16)
             std::snprintf(hash + i, sizeof hash - static_cast<std::size_t>(i), "%016llX",
                           static_cast<unsigned long long>(g.next()));
         // Registration and name are functions of the key. RegName joins them, and TI_Incidentes
         // derives the same name and e-mail address for the user it picks.
         r.set("Registro", w.user_registration(id));
         r.set("Nome", w.user_name(id));
         r.set("RegName", w.user_registration(id) + " - " + w.user_name(id));
         r.set("pwrd", std::string(hash, 64));
         r.set("EmailU", email_of(w.user_name(id), "tovrel.com.br"));
         r.set("Libera_precos", id <= 2);
         // User 1 gets the full flags in each area without a draw. The others take one draw per
         // area, so the order of the names in this list decides which area receives which draw.
         for (const char* area : {"VendasFLAGS", "EngenhariaFLAGS", "PcpFLAGS", "ComprasFLAGS", "FaturamentoFLAGS",
                                  "RhFLAGS", "FinanceiroFLAGS", "QualidadeFLAGS", "FiscalFLAGS"})
             r.set(area, id == 1 ? "SSSSS" : g.chance(0.5) ? "SSNNN" : "NNNNN");
         r.set("FoneU01", std::to_string(2000 + id));
         r.set("Ativo", id % 9 != 0 ? 1 : 0);
         r.set("Via_acesso", 1);
         r.set("pCompras", id <= 3 ? "S" : "N");
     }},
    {"Kardex", [](World w) { return w.n.kardex(); },
     [](Row& r, RowId id, Rng& g, World w) {
         // The first keys are the receipts, under their own numbers, and the issues follow.
         // Kardex_SubLote relies on this when it stores a receipt's key in IdKardex.
         if (id <= w.n.receipts) {  // a receipt line: one per receipt, numbered like it
             const RowId invoice = w.invoice_of_receipt(id);
             const RowId product = w.product_of_receipt(id);
             double quantity = 0;
             // The sub-lots of a receipt are consecutive: with 3 per receipt, receipt 2 has
             // sub-lots 4 to 6. Recebimento forms the same sum, so the stock card and the receipt
             // show one quantity.
             for (RowId s = (id - 1) * w.n.sublots_per_receipt + 1; s <= id * w.n.sublots_per_receipt; ++s)
                 quantity += w.sublot_quantity(s);
             r.set("IdRec", id);
             r.set("IdProd", product);
             // The lot number is 1000 plus the receipt's key. Recebimento writes it as Lote, and
             // the issues below use the receipt's number to return to the same lot.
             r.set("NºLote", 1000 + id);
             r.set("IdNFK", invoice);
             r.set("Flag_Mov", 1);
             r.set("Fornecedor", w.partner_trade_name(w.supplier_of_invoice(invoice)));
             r.set("Documento", "NFe Nº " + std::to_string(12000 + invoice));
             r.set("Qtd", quantity);
             r.set("Preço", cents(g, 1, 300));
         } else {  // an issue from a sub-lot
             // Issues have numbers of their own from 1: with 500 receipts, row 501 is issue 1.
             const RowId issue = id - w.n.receipts;
             const RowId sublot = w.sublot_of_issue(issue);
             const RowId receipt = w.receipt_of_sublot(sublot);
             r.set("IdProd", w.product_of_receipt(receipt));
             r.set("NºLote", 1000 + receipt);
             r.set("NO_CC", sublot);
             // Picks a reservation by hash and not by product, so the reserved part need not be
             // the one issued here. At least one reservation must exist for the modulus.
             r.set("IdResK", 1 + static_cast<RowId>(hash_of("issue.res", issue) % w.n.reservations()));
             r.set("Fornecedor", "Baixa por coletor Lote Nº " + std::to_string(1000 + receipt));
             r.set("Documento", "Sub Lote Nº " + std::to_string(sublot));
             // Negative, because receipts and issues share this column and a sum over a lot has to
             // subtract what left it.
             r.set("Qtd", -w.issue_quantity(issue));
         }
         // Drawn once for two columns, so that the movement and its entry have the same moment.
         const std::string moment = when(g);
         r.set("Data", moment);
         r.set("DATE_LCTO", moment);
         r.set("Saldo", static_cast<double>(g.between(0, 5000)));
         // Repeats the choice made above to find the product: a receipt line uses its own key, and
         // an issue goes back through its sub-lot to the receipt.
         r.set("Unidade", w.product_unit(w.product_of_receipt(
                              id <= w.n.receipts ? id : w.receipt_of_sublot(w.sublot_of_issue(id - w.n.receipts)))));
         r.set("Operador", w.operator_text(w.user_of("kardex.user", id)));
     }},
    {"NFs", [](World w) { return w.n.invoices; },
     [](Row& r, RowId id, Rng& g, World w) {
         const RowId supplier = w.supplier_of_invoice(id);
         // The access key takes digits alone, so the punctuation of the CNPJ is left out.
         std::string cnpj;
         for (char c : w.partner_cnpj(supplier))
             if (c >= '0' && c <= '9') cnpj += c;
         char number[32];
         std::snprintf(number, sizeof number, "%09lld", 12000 + static_cast<long long>(id));
         r.set("NF", 12000 + id);
         r.set("Serie", 1);
         // Must stay the first draw of this row, because Lotes starts a new generator for the
         // invoice and takes its first date as Emissao.
         r.set("Emissao", when(g));
         r.set("IdPess", supplier);
         // With a CNPJ of 14 digits the parts add up to 6 + 14 + 5 + 9 + 1 + 9 = 44 digits, the
         // length of an NF-e access key. The padded number in the middle is the same as NF above.
         r.set("NFe_chave", "352401" + cnpj + "55001" + number + "1" + digits(g, 9));
     }},
    {"NFs_Itens", [](World w) { return w.n.invoice_items(); },
     [](Row& r, RowId id, Rng& g, World w) {
         // The item's price leads to the product, so description, unit and external code fit
         // together and match the Peças row.
         const RowId price = w.price_of_invoice_item(id);
         const RowId product = w.product_of_price(price);
         const double quantity = static_cast<double>(g.between(1, 50) * 10);
         const double unit_price = cents(g, 0.5, 300);
         r.set("IdNF", w.invoice_of_item(id));
         // The same test appears at xCFOP: each fourth item is bought from another state, and the
         // number and the text must name the same code.
         r.set("IdNat", id % 4 ? 1101 : 2101);
         r.set("IdPeça", price);
         r.set("cProd", w.price_external_code(price));
         r.set("XProd", w.product_description(product));
         r.set("uCom", w.product_unit(product));
         r.set("qCom", quantity);
         r.set("vUnCom", unit_price);
         // Quantity times price, rounded to whole cents; the product of the two can carry a tiny
         // binary error.
         r.set("vProd", std::round(quantity * unit_price * 100) / 100);
         r.set("pIPI", 5.0);
         // The tax of 5 percent in one step: for 10 pieces at 20.00, 200 * 5 = 1000 and the tax is
         // 10.00. The 5 must match pIPI above.
         r.set("vlIpi", std::round(quantity * unit_price * 5) / 100);
         r.set("pICMS", 18.0);
         r.set("xCFOP", id % 4 ? "1101" : "2101");
     }},
    {"Recebimento", [](World w) { return w.n.receipts; },
     [](Row& r, RowId id, Rng& g, World w) {
         // The receipt's quantity is not drawn but added up from its sub-lots, as in Kardex, so
         // the parts always make up the whole.
         double quantity = 0;
         for (RowId s = (id - 1) * w.n.sublots_per_receipt + 1; s <= id * w.n.sublots_per_receipt; ++s)
             quantity += w.sublot_quantity(s);
         // Order item, invoice and invoice item come from World by the receipt's key; Kardex asks
         // for the same invoice and so names the same document.
         r.set("IdItemP", w.order_item_of_receipt(id));
         r.set("IdNF", w.invoice_of_receipt(id));
         r.set("IdItemNFx", w.invoice_item_of_receipt(id));
         r.set("QTDrc", quantity);
         r.set("QTDap", quantity);
         r.set("DataR", when(g));
         r.set("Documento", "NFe Nº " + std::to_string(12000 + w.invoice_of_receipt(id)));
         r.set("Lote", 1000 + id);
         r.set("Operador", w.operator_text(w.user_of("receipt.user", id)));
         r.set("Lote_fornecedor", "LF" + digits(g, 6));
         // Expiry dates start at day 700, the last day of the receipt dates, so no lot has expired
         // when it arrives.
         r.set("Lote_datav", when(g, 700, 1400));
         r.set("Lote_Fabricante", "FAB" + digits(g, 5));
         r.set("PrecoR", cents(g, 1, 300));
         r.set("PaR", 1.0);
         r.set("Conteudo", 1.0);
         r.set("DataEM", when(g));
         r.set("DataM", when(g));
     }},
    {"Itens Pedido", [](World w) { return w.n.order_items(); },
     [](Row& r, RowId id, Rng& g, World w) {
         // The item's price fixes the product, and PedVenda uses the same function for the first
         // item of an order.
         const RowId price = w.price_of_order_item(id);
         const RowId product = w.product_of_price(price);
         const double quantity = static_cast<double>(g.between(1, 100) * 10);
         const double unit_price = cents(g, 0.5, 300);
         r.set("IdPedido", w.order_of_item(id));
         r.set("PecaId", price);
         r.set("IdProd", product);
         r.set("Descricao", w.product_description(product));
         r.set("UN", w.product_unit(product));
         r.set("Qtde", quantity);
         r.set("QtdeNF", quantity);
         // Three cases by key: nothing open, the full quantity or half of it. Quantities are
         // multiples of ten, so the half is a whole number.
         r.set("Debito", id % 3 == 0 ? 0.0 : id % 3 == 1 ? quantity : quantity / 2);
         r.set("Contem", 1.0);
         r.set("ContemNF", 1.0);
         r.set("Preco", unit_price);
         r.set("Preço", unit_price);
         r.set("PrecoNF", unit_price);
         r.set("IPI", 5.0);
         r.set("PE_AICms", 18.0);
         r.set("num_LoteNF", "L" + digits(g, 5));
         r.set("datav_LoteNF", when(g, 700, 1400));
         r.set("DataItem", when(g));
         // Each 25th item is cancelled and carries 9, the code that order_states also uses for
         // cancelled orders.
         r.set("Canc_IP", id % 25 == 0 ? 9 : 0);
         r.set("OperaCIP", w.operator_text(w.user_of("item.user", id)));
     }},
    {"Itens Nota", [](World w) { return w.n.nota_items(); },
     [](Row& r, RowId id, Rng& g, World w) {
         // The items of a nota are consecutive: with 5 per nota, item 7 belongs to nota 6 / 5 + 1
         // = 2 and has number 6 % 5 + 1 = 2 in it.
         r.set("IdNota", (id - 1) / w.n.items_per_nota + 1);
         // Item n takes the price of shipping unit n, so the item's key must be valid as a unit's
         // key too.
         r.set("IdPeça", w.price_of_ud(id));
         r.set("Nfe_nItem", (id - 1) % w.n.items_per_nota + 1);
         r.set("Qtde", static_cast<double>(g.between(1, 40) * 10));
     }},
    {"Notas", [](World w) { return w.n.notas; },
     [](Row& r, RowId id, Rng& g, World w) {
         r.set("NotaNº", std::to_string(50000 + id));
         r.set("NFe_Status", id % 30 == 0 ? 101 : 100);
         r.set("IdPess", w.partner_of_price(w.price_of_ud(id)));
         r.set("Emissao", when(g));
     }},
    {"ContatosFJ", [](World w) { return w.n.contacts; },
     [](Row& r, RowId id, Rng& g, World w) {
         // Contacts skip the plants and go round the customers: with 3 plants and 50 customers,
         // contact 51 belongs to partner 4 again. There must be at least one customer for the
         // modulus.
         const RowId partner = w.plant_count() + 1 + (id - 1) % w.customers();
         r.set("IdPess", partner);
         r.set("NOME", w.user_name(1000 + id));
         // Must stay the first draw, since Pedidos repeats the number from a fresh generator of
         // this row. FAX or any new random column has to come after it.
         r.set("TEL", phone(g));
         r.set("FAX", phone(g));
         r.set("EmailC", email_of(w.user_name(1000 + id), "cliente" + std::to_string(partner) + ".com.br"));
     }},
    {"Reservas", [](World w) { return w.n.reservations(); },
     [](Row& r, RowId id, Rng& g, World w) {
         // Reservations of a project are consecutive rows, so the project follows from the key by
         // division: with 4 per project, rows 5 to 8 belong to project 2.
         const RowId project = (id - 1) / w.n.reservations_per_project + 1;
         const double need = static_cast<double>(g.between(1, 200));
         // The factor lies between 0 and 1, so the issued part does not exceed the need and the
         // rest left in Reserva is not negative. Rounding down keeps both whole.
         const double issued = std::floor(need * g.real(0, 1));
         // A work order reserves components of the product it makes, as many as it uses.
         const auto link = w.structure().link(w.link_of_reservation(id));
         r.set("IdMat", link.component);
         r.set("IdPai", link.parent);
         r.set("IdPRJ", project);
         r.set("Projeto", w.project_number(project));
         r.set("Uso", link.quantity);
         r.set("Consumo", need);
         r.set("Requisitou", issued);
         r.set("Reserva", need - issued);
     }},
    {"Projetos", [](World w) { return w.n.projects; },
     [](Row& r, RowId id, Rng&, World w) {
         // One row per project with the same key. OFs_New stores that key in IdPRJ and asks World
         // for the same product.
         r.set("Projeto", w.project_number(id));
         r.set("IdProdP", w.product_of_project(id));
     }},
    {"Regua", fixed<300>, [](Row&, RowId, Rng&, World) {}},  // the card rack starts empty
    {"PedVenda", [](World w) { return w.n.orders; },
     [](Row& r, RowId id, Rng& g, World w) {
         r.set("IdPedido", id);
         // Takes the first item of the order: with 5 items per order, order 3 starts at item 11.
         r.set("IdPeça", w.price_of_order_item((id - 1) * w.n.items_per_order + 1));
         r.set("Qtde", static_cast<double>(g.between(1, 100) * 10));
         r.set("Preco", cents(g, 0.5, 300));
     }},
    {"Programas", [](World w) { return w.n.prices / 4; },
     [](Row& r, RowId id, Rng& g, World) {
         // The factor 4 matches the count of prices / 4, so the highest key stays within the
         // prices: 1003 prices give 250 rows, the last for price 1000.
         r.set("IdPeça", 4 * id);
         r.set("DataEntrega", when(g, 300, 760));
         r.set("Qtde", static_cast<double>(g.between(1, 100) * 10));
     }},
    {"ProgramaNovo", [](World w) { return w.n.prices / 4; },
     [](Row& r, RowId id, Rng& g, World) {
         // Takes the price just before the one in Programas, so the two delivery tables cover
         // different prices.
         r.set("IdPeça", 4 * id - 1);
         r.set("DataEntrega", when(g, 300, 760));
         r.set("Qtde", static_cast<double>(g.between(1, 100) * 10));
     }},
    {"Peças_Log", [](World w) { return w.n.prices / 2; },
     [](Row& r, RowId id, Rng& g, World w) {
         // Even prices have a log entry. The prices in Reajuste are even as well, so each adjusted
         // price is also found in this log.
         r.set("IdPeça", 2 * id);
         r.set("DataLog", when(g));
         r.set("Operador", w.operator_text(w.user_of("pricelog.user", id)));
         r.set("Alteracao", "Preço alterado");
     }},
    {"Reajuste", [](World w) { return w.n.prices / 4; },
     [](Row& r, RowId id, Rng& g, World) {
         const double before = cents(g, 0.5, 300);
         // Prices 2, 6, 10 and so on; none of them appears in Programas or ProgramaNovo.
         r.set("IdPeça", 4 * id - 2);
         r.set("DataReajuste", when(g));
         r.set("PrecoAnterior", before);
         // An increase of 5 percent rounded to cents: 20.00 becomes 21.00.
         r.set("PrecoNovo", std::round(before * 105) / 100);
     }},
};

}  // namespace

// Hands out a reference to the one list, which lives until the program ends, so callers need no
// copy.
const std::vector<TablePlan>& demo_table_plans() { return plans; }

}  // namespace tovrel::schema
