// Controller of the resource xUsuarios (the ERP's users), mounted on "/api/xpwrds".
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "controllers/command.hpp"
#include "controllers/controller_classes.hpp"
#include "controllers/data_module.hpp"
#include "controllers/main_dm.hpp"
#include "controllers/standard_actions.hpp"
#include "model/xusuarios.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/text/utf8.hpp"
#include "platform/web/exceptions.hpp"

namespace Controller::xUsuarios {

using namespace tovrel::controllers;
using Model::xUsuarios::TxUsuarios;

namespace {
// How a failed copy of the report template reads to the client.
using tovrel::web::Exception;
TOVREL_ERROR_CLASS(EFileNotFoundException, Exception);
TOVREL_ERROR_CLASS(EDirectoryNotFoundException, Exception);
TOVREL_ERROR_CLASS(EInOutError, Exception);
}  // namespace

// --- the user list -------------------------------------------------------------------

// Every user paired with every active partner (the partner gives pCompras); the
// offset and page size count these pairs.
constexpr std::string_view user_columns =
    "IdUser, Registro, Nome, pwrd, EmailU, Libera_precos, VendasFLAGS, EngenhariaFLAGS, PcpFLAGS, "
    "ComprasFLAGS, PessoaFJ.pCompras, FaturamentoFLAGS, RhFLAGS, FinanceiroFLAGS, QualidadeFLAGS, "
    "FiscalFLAGS, FoneU01, Ativo, Via_acesso, session, Registro + ' - ' + Nome AS RegName";

// Each given key adds its condition; the last one given decides the order, which names
// its column as written here (IdUser is ordered as "iduser").
struct UserKey {
    SearchKey key;
    std::string_view order;
};
const std::array<UserKey, 3> user_keys{{
    {{"iduser", "IdUser", Match::compare_int}, "iduser"},
    {{"emailu", "EmailU", Match::like}, "EmailU"},
    {{"registro", "Registro", Match::compare_text}, "Registro"},
}};

// The key conditions come first and the partner's condition after them, which the
// profile form would write the other way round: the list is assembled here.
void assemble_user_list(const QueryParameters& query, SqlStatement& sql) {
    const std::int64_t offset = row_offset(query, 0);
    const std::int32_t size = page_size(query, 500, 500, 500);
    std::vector<KeyCondition> conditions;
    std::string_view order = "IdUser";
    for (const auto& [key, key_order] : user_keys)
        if (const auto value = query.get(key.name)) {
            conditions.push_back(read_key(key, *value));
            order = key_order;
        }
    const std::vector<std::string_view> no_key{"IdUser > 0"};
    sql << "SELECT " << user_columns << " FROM Usuarios CROSS JOIN PessoaFJ";
    write_where(sql, conditions.empty() ? no_key : std::vector<std::string_view>{}, conditions, {"PessoaFJ.Ativa = 1"});
    sql << " ORDER BY " << order;
    write_paging_tail(sql, offset, size);
}

Answer user_list(const ActionRequest& request) {
    return list_answer(FailureAnswer::statement_text, table_of<TxUsuarios>(), request,
                       [&](SqlStatement& sql) { assemble_user_list(request.query, sql); });
}

// --- the report-template copy on the delete route --------------------------------------

// `file` is the one the failing call named: a missing folder on its way reads otherwise
// than a missing file.
[[noreturn]] void copy_failed(int error, const std::string& file) {
    if (error == EEXIST) throw EInOutError("The specified file already exists");
    if (error == ENOENT || error == ENOTDIR) {
        struct stat folder {};
        const std::string folder_name = file.substr(0, file.rfind('/'));
        if (::stat(folder_name.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
            throw EDirectoryNotFoundException("The specified path was not found");
        throw EFileNotFoundException("The specified file was not found");
    }
    throw EInOutError(std::strerror(error));
}

// Copies `from` to `to` unless `to` exists. The copy is written under a temporary name
// and linked into place whole, so a failed copy leaves no partial file behind and two
// callers at once cannot both succeed.
void copy_without_overwriting(const std::string& from, const std::string& to) {
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) copy_failed(errno, from);
    std::string temporary = to + ".XXXXXX";
    const int target = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (target < 0) {
        const int error = errno;
        ::close(source);
        copy_failed(error, to);
    }
    int error = 0;
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) error = errno;
            break;
        }
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t w = ::write(target, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) error = errno;
            else if (w > 0) done += w;
        }
        if (error != 0) break;
    }
    ::close(source);
    if (::fsync(target) != 0 && error == 0) error = errno;
    if (::close(target) != 0 && error == 0) error = errno;
    if (error == 0 && ::link(temporary.c_str(), to.c_str()) != 0) error = errno;
    ::unlink(temporary.c_str());
    if (error != 0) copy_failed(error, to);
}

// The ID is bound as for every delete and not used: no user is read or deleted.
Answer copy_report_template(const ActionRequest&) {
    const std::string& folder = tovrel::data::executable_dir();
    const std::string report = folder + "Fr3/152.fr3";
    copy_without_overwriting(report, folder + "PDFs/copia_152.fr3");
    return Answer{200, "Caminho do FR3: " + report, {}};
}

// --- the password change ----------------------------------------------------------------

// The client's text as the one-byte string Decrypt reads: one byte per character, at
// most 255 characters. Characters beyond ASCII cannot be hexadecimal digits; they stand
// as '?' so that a bad pair is still refused.
std::string one_byte_text(std::string_view utf8) {
    constexpr std::size_t max_characters = 255;
    std::string out;
    for (std::size_t i = 0; i < utf8.size() && out.size() < max_characters;) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        out += lead < 0x80 ? static_cast<char>(lead) : '?';
        i += std::max<std::size_t>(1, tovrel::text::decode_utf8(utf8, i).length);  // a refused byte stands alone
    }
    return out;
}

// "pwrd" takes the client's hash as sent and "Senha" the unscrambled password, the forms
// the users table holds for the ERP's own programs.
const CommandDecl change_password{
    .keys = {{"iduser"}},
    .statements = {{"UPDATE Usuarios SET pwrd = :Hash, Senha = :Chave FROM Usuarios WHERE (IdUser = :IdUser)",
                    {{"Hash", "hash"}, {"Chave", "chave"}, {"IdUser", "iduser"}}}}};

// Without a hash or without a scrambled password the statement targets the user 0, so
// that no user is left with half a password. "chave" is unscrambled here, before the
// data module exists: a text that is not hexadecimal pairs writes nothing.
void read_password_keys(CommandBody& body) {
    for (const std::string_view key : {"hash", "chave"})
        if (body.get_string(key).empty()) {
            body.set_string(key, "0");
            body.set_string("iduser", "0");
        }
    const auto start_key = decrypt_settings().start_key;
    body.set_string("chave", Decrypt(one_byte_text(body.get_string("chave")), start_key));
}

const ActionHandler change_user_password = command_action(change_password,
                                                          {.prepare = read_password_keys, .after_statements = {}});

// --- routes --------------------------------------------------------------------------------

ControllerDecl TxUsuariosController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("xUsuarios"), table_of<TxUsuarios>());
    c.add(get_action("", "GetxUsuarios", user_list));
    // The delete route stands where the standard delete would: after the update.
    const auto create = std::find_if(c.actions.begin(), c.actions.end(),
                                     [](const ActionDecl& a) { return a.method == tovrel::web::httpPOST; });
    c.actions.insert(
        create, action(tovrel::web::httpDELETE, "/deletar/($ID)", "DeletexUsuarios", copy_report_template, takes_id));
    c.add(post_action("/upass", "UPass", change_user_password));
    return c;
}

}  // namespace Controller::xUsuarios
