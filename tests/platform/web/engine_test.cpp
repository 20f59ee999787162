/*
 * Drives whole requests through an in-memory engine and checks the status, headers and body that
 * come back. Together the tests follow a request's path: size check, before-routing hooks, route
 * choice, parameter binding, the action, after-routing hooks, and the error answer for a failure
 * at several of these stages. Middlewares that append to a shared trace show which hooks ran and
 * in what order. Many bodies are compared as exact text, so a change in key order or wording fails
 * here.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine_fixture.hpp"
#include "platform/web/log.hpp"

using namespace tovrel;
using namespace tovrel::web;
using namespace tovrel::web::test;

namespace {

// Records the hooks it sees; can stop routing or fail after it.
struct Recorder final : IMVCMiddleware {
    std::string name;
    // Not owned. Several recorders share one vector, which is what makes their relative order
    // visible, so it must outlive the engine's last request.
    std::vector<std::string>* trace;
    bool handle_before = false, fail_after = false;
    Recorder(std::string n, std::vector<std::string>* t) : name(std::move(n)), trace(t) {}
    void OnBeforeRouting(TWebContext&, bool& handled) override {
        trace->push_back(name + ".before");
        // Only ever raises the flag, so a recorder cannot undo what an earlier middleware decided.
        if (handle_before) handled = true;
    }
    void OnBeforeControllerAction(TWebContext&, std::string_view cls, std::string_view action, bool&) override {
        trace->push_back(name + ".action:" + std::string(cls) + "." + std::string(action));
    }
    void OnAfterRouting(TWebContext&, bool) override {
        trace->push_back(name + ".after");
        // Thrown after the trace entry, so the failing hook itself still shows in the trace.
        if (fail_after) throw EMVCException("cannot free", 400);
    }
};

// The exact text of the error object, key order included, for the exception the Fail action
// throws. It is compared both with a full answer and with error_object_json called directly.
const char* error_keys_in_order =
    R"({"classname":"EMVCException","detailedmessage":"detail","apperrorcode":7,"items":[],"message":"No data found","data":null,"objectdictionary":null})";

}  // namespace

TEST(Engine, NotFoundIsAnsweredByAccept) {
    auto engine = make_engine();
    struct Case {
        const char* accept;
        const char* content_type;
        const char* body_part;
    };
    // When no route matches, no action has set a content type, so the Accept header picks the
    // form: HTML, JSON, or plain text for a wildcard or an empty value.
    const Case cases[] = {
        {"text/html,application/xhtml+xml", "text/html;charset=utf-8", "<pre>HTTP 404: [EMVCException] Not Found</pre>"},
        {"application/json", "application/json;charset=utf-8",
         R"({"classname":"EMVCException","detailedmessage":"","apperrorcode":0,"items":[],"message":"[EMVCException] Not Found","data":null,"objectdictionary":null})"},
        {"*/*", "text/plain;charset=utf-8", "KorvaMVCFramework\r\nHTTP 404: [EMVCException] Not Found"},
        {"", "text/plain;charset=utf-8", "KorvaMVCFramework\r\nHTTP 404: [EMVCException] Not Found"},
    };
    for (const auto& c : cases) {
        auto r = run(*engine, make_request("GET", "/api/nothing", {{"Accept", c.accept}}));
        EXPECT_EQ(r.status, 404);
        // The message, with its class prefix, also becomes the reason phrase of the status line.
        EXPECT_EQ(r.reason, "[EMVCException] Not Found");
        EXPECT_EQ(r.header("Content-Type"), c.content_type) << c.accept;
        EXPECT_NE(r.body.find(c.body_part), std::string::npos) << r.body;
    }
}

TEST(Engine, StandardHeadersOnEveryAnswer) {
    auto engine = make_engine();
    auto r = run(*engine, make_request("GET", "/api/items/1"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"id":1})");
    EXPECT_EQ(r.header("Content-Type"), "application/json;charset=utf-8");
    EXPECT_EQ(r.header("Server"), "KorvaMVCFramework");
    EXPECT_EQ(r.header("X-Powered-By"), "KMVCFramework 3.4.0-neon-beta");
    EXPECT_TRUE(r.header("Date").ends_with(" GMT"));
}

TEST(Engine, QueryParameterDefaultAndEnvelope) {
    auto engine = make_engine();
    // The action's RQLFilter is bound to the query key rql. A missing key binds as empty text, and
    // the next request shows that RQL in capitals matches as well.
    EXPECT_EQ(run(*engine, make_request("GET", "/api/items")).body, R"({"data":[""]})");
    EXPECT_EQ(run(*engine, make_request("GET", "/api/items?RQL=eq(a,1)")).body, R"~({"data":["eq(a,1)"]})~");
    EXPECT_EQ(run(*engine, make_request("GET", "/api/items/npages")).body, R"({"data":[{"npages":3}]})");
}

TEST(Engine, BindingFailuresAnswer400) {
    auto engine = make_engine();
    struct Case {
        const char* target;
        const char* message;
    };
    // The route matches in each case and binding then fails, so the answer is 400 and not 404.
    // /api/items/ still reaches GetItemsByID, with an empty ID, and 99999999999 is refused because
    // it does not fit 32 bits. In the last case %00 is decoded first, then written in the JSON
    // message as a six-character escape.
    const Case cases[] = {
        {"/api/items/abc",
         "Invalid Integer value for param [ID] - [CLASS: EConvertError][MSG: 'abc' is not a valid integer value]"},
        {"/api/items/",
         "Invalid Integer value for param [ID] - [CLASS: EConvertError][MSG: '' is not a valid integer value]"},
        {"/api/items/99999999999",
         "Invalid Integer value for param [ID] - [CLASS: EConvertError][MSG: '99999999999' is not a valid integer value]"},
        {"/api/items/wrong/5", "Invalid parameter ID for action WrongName (Hint: Here parameters names are case-sensitive)"},
        // every character of the value, a NUL too
        {"/api/items/%00x",
         "Invalid Integer value for param [ID] - [CLASS: EConvertError][MSG: '\\u0000x' is not a valid integer value]"},
    };
    for (const auto& c : cases) {
        auto r = run(*engine, make_request("GET", c.target));
        EXPECT_EQ(r.status, 400) << c.target;
        // The closing quote is part of the search, so a message with extra text at its end would
        // not match.
        EXPECT_NE(r.body.find(std::string("\"message\":\"") + c.message + "\""), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("\"classname\":\"EMVCException\""), std::string::npos);
    }
    // Path values follow the same integer forms as try_str_to_int: 0x1F is 31, and %20-4 decodes
    // to a leading space and -4.
    EXPECT_EQ(run(*engine, make_request("GET", "/api/items/0x1F")).body, R"({"id":31})");
    EXPECT_EQ(run(*engine, make_request("GET", "/api/items/%20-4")).body, R"({"id":-4})");
}

TEST(Engine, ActionFailuresAnswerTheErrorObject) {
    auto engine = make_engine();
    // Asks for HTML but still gets the JSON error object: once an action has been reached, Accept
    // no longer decides the form, unlike for a route that was not found.
    auto r = run(*engine, make_request("POST", "/api/items/fail", {{"Accept", "text/html"}}));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, error_keys_in_order);
    EXPECT_EQ(r.header("Content-Type"), "application/json;charset=utf-8");

    // An exception that is not an EMVCException is answered as 500 under the class name Exception,
    // keeping its what() text.
    r = run(*engine, make_request("POST", "/api/items/crash"));
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find(R"("classname":"Exception")"), std::string::npos);
    EXPECT_NE(r.body.find(R"("message":"boom")"), std::string::npos);
}

TEST(Engine, RenderShapes) {
    auto engine = make_engine();
    // An action that renders nothing is still a success, with an empty body and the default JSON
    // content type.
    auto r = run(*engine, make_request("POST", "/api/items/silent"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("Content-Type"), "application/json;charset=utf-8");

    r = run(*engine, make_request("POST", "/api/items", {}, "{}"));
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.header("location"), "/api/items/9");
    EXPECT_EQ(r.body, "");

    r = run(*engine, make_request("DELETE", "/api/items/deletar/3"));
    EXPECT_EQ(r.status, 204);
    EXPECT_FALSE(r.has_header("location"));

    // The escaped slash does not split the segment for routing; the action receives the decoded
    // a/b as one parameter.
    r = run(*engine, make_request("GET", "/api/items/text/a%2Fb"));
    EXPECT_EQ(r.body, "[a/b]");
}

TEST(Engine, MiddlewareHooksRunInOrder) {
    std::vector<std::string> trace;
    auto a = std::make_shared<Recorder>("a", &trace), b = std::make_shared<Recorder>("b", &trace);
    auto engine = make_engine({a, b});
    run(*engine, make_request("GET", "/api/items/1"));
    // After-routing hooks run in registration order as well, not in reverse. The action hook gets
    // the unit and class joined by a dot, and the action's name.
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "a.before", "b.before", "a.action:Controller.Items.TItemsController.GetItemsByID",
                         "b.action:Controller.Items.TItemsController.GetItemsByID", "a.after", "b.after"}));
    trace.clear();
    run(*engine, make_request("GET", "/api/none"));
    // With no route there is no action hook, but the after-routing hooks still run.
    EXPECT_EQ(trace, (std::vector<std::string>{"a.before", "b.before", "a.after", "b.after"}));

    trace.clear();
    a->handle_before = true;  // later before-routing hooks and the router are skipped
    auto r = run(*engine, make_request("GET", "/api/items/1"));
    // A request handled early still goes through every after-routing hook, including that of b,
    // whose before hook was skipped. A middleware therefore cannot assume that its before hook
    // ran.
    EXPECT_EQ(trace, (std::vector<std::string>{"a.before", "a.after", "b.after"}));
    EXPECT_EQ(r.body, "");
}

TEST(Engine, AfterRoutingFailureSkipsTheRestAndAnswers500) {
    // The process id keeps test processes running at the same time out of each other's folder.
    auto folder = std::filesystem::temp_directory_path() / ("tovrel-engine-log-" + std::to_string(::getpid()));
    log::Start({.folder = folder, .file_base = "engine"});
    std::vector<std::string> trace;
    auto a = std::make_shared<Recorder>("a", &trace), b = std::make_shared<Recorder>("b", &trace);
    a->fail_after = true;
    auto engine = make_engine({a, b});
    auto r = run(*engine, make_request("GET", "/api/items/1?x=%41"));
    // The action had already succeeded when a failed; b's after hook is skipped and the answer is
    // replaced.
    EXPECT_EQ(trace.back(), "a.after");
    // The exception carries 400, but a failure in an after-routing hook is answered as 500
    // whatever its own status.
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find(R"("message":"cannot free")"), std::string::npos);

    run(*engine, make_request("POST", "/api/items/crash"));
    // Stopping the log before the file is opened ensures that the records have been written out.
    log::Stop();
    std::ifstream in(folder / "engine.00.kmvcframework.log");
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // The record quotes the target as it was sent, with its query and %41 undecoded. The custom
    // message tells the two failures apart: it names the handler for the hook failure and is empty
    // for the action's.
    EXPECT_NE(
        text.find(R"([ERROR     ] [EMVCException] cannot free [PathInfo "GET /api/items/1?x=%41"] (Custom message: "After Routing Exception Handler"))"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(R"([ERROR     ] [Exception] boom [PathInfo "POST /api/items/crash"] (Custom message: ""))"),
              std::string::npos)
        << text;
    std::filesystem::remove_all(folder);
}

TEST(Engine, CorsAnswersOptionsItself) {
    std::vector<std::string> trace;
    auto after = std::make_shared<Recorder>("conn", &trace);
    // The CORS middleware comes first so that it can answer OPTIONS before the later
    // before-routing hooks. Placed after the recorder, it would leave conn.before in the trace and
    // fail the check below.
    auto engine = make_engine(
        {std::make_shared<TMVCCORSMiddleware>(), after, std::make_shared<TMVCCompressionMiddleware>()});
    // Only the first path belongs to a controller. The others get the same 200, because the answer
    // is given before any route is looked for.
    for (const char* path : {"/api/items/1", "/anything/at/all", "/"}) {
        trace.clear();
        auto r = run(*engine, make_request("OPTIONS", path));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "POST,GET,OPTIONS,PUT,DELETE");
        EXPECT_EQ(r.header("Access-Control-Allow-Headers"),
                  "Content-Type, Accept, jwtusername, jwtpassword, authentication, authorization");
        EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "true");
        EXPECT_FALSE(r.has_header("Access-Control-Expose-Headers"));
        EXPECT_EQ(trace, std::vector<std::string>{"conn.after"});  // no before-routing of later middlewares
    }
    // Other methods pass on to the router, and even the 404 carries the CORS headers, so a browser
    // page can read the error.
    auto r = run(*engine, make_request("GET", "/api/nothing"));
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
}

TEST(Engine, RequestSizeChecks) {
    auto engine = make_engine({std::make_shared<TMVCCORSMiddleware>()});
    http::Request declared = make_request("POST", "/api/items");
    // The body stays empty, which shows that the declared length alone, 6 MiB against a limit of
    // 5, is enough to refuse.
    declared.content_length = 6 * 1024 * 1024;
    http::Response r;
    EXPECT_FALSE(engine->CheckRequestSize(declared, r));
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, "Request size exceeded the max allowed size [5120 KiB] (1)");
    EXPECT_FALSE(r.has_header("Access-Control-Allow-Origin"));
    // This refusal comes before Execute, so neither the middlewares nor the standard headers have
    // touched the response.
    EXPECT_FALSE(r.has_header("Server"));

    http::Request exact = make_request("POST", "/api/items");
    // The limit is inclusive: 5242880 bytes pass, and one more is refused in the case below.
    exact.content_length = 5242880;
    http::Response ok;
    EXPECT_TRUE(engine->CheckRequestSize(exact, ok));

    http::Request read = make_request("POST", "/api/items", {}, std::string(5242881, 'x'));
    read.content_length.reset();  // chunked
    http::Response second;
    // Execute is called directly, without CheckRequestSize, to reach its own check of the body
    // actually read. The (1) or (2) at the end of the message tells which check refused.
    engine->Execute(read, second);
    EXPECT_EQ(second.status, 413);
    EXPECT_EQ(second.body, "Request size exceeded the max allowed size [5120 KiB] (2)");
    EXPECT_FALSE(second.has_header("Access-Control-Allow-Origin"));
}

TEST(Engine, SystemControllerOnlyForLocalCallers) {
    for (const char* address : {"::1", "127.0.0.1", "0:0:0:0:0:0:0:1", "localhost", "LocalHost"})
        EXPECT_TRUE(is_local_address(address)) << address;
    for (const char* address : {"10.0.0.2", "::ffff:127.0.0.1", "127.0.0.2", "", "192.168.0.1", "fe80::1"})
        EXPECT_FALSE(is_local_address(address)) << address;

    auto engine = make_engine();
    for (const char* path : {"/system/describeserver.info", "/system/describeplatform.info", "/system/serverconfig.info"}) {
        auto local = run(*engine, make_request("GET", path));
        EXPECT_EQ(local.status, 200) << path;
        EXPECT_EQ(local.body.front(), '{');
        // The decision rests on client_address, here 10.1.2.3. Headers that claim a local origin
        // do not change it.
        auto remote = run(*engine, make_request("GET", path, {{"X-Forwarded-For", "127.0.0.1"}, {"Host", "localhost"}},
                                                {}, "10.1.2.3"));
        EXPECT_EQ(remote.status, 403) << path;
        EXPECT_EQ(remote.body, "");
    }
    auto describe = run(*engine, make_request("GET", "/system/describeserver.info"));
    EXPECT_NE(describe.body.find(R"("class":"Controller.Items.TItemsController")"), std::string::npos);
    // A missing name gives npos, the largest position, so this comparison also fails if the system
    // controller is not listed.
    EXPECT_LT(describe.body.find("TMVCSystemController"), describe.body.find("TItemsController"));  // registered first
}

TEST(Engine, ErrorObjectJson) {
    EXPECT_EQ(error_object_json("EMVCException", "No data found", "detail", 7), error_keys_in_order);
    // The detail and the code, when left out, become an empty string and 0, and the quote in the
    // message is escaped.
    EXPECT_EQ(
        error_object_json("E", "a\"b"),
        R"({"classname":"E","detailedmessage":"","apperrorcode":0,"items":[],"message":"a\"b","data":null,"objectdictionary":null})");
}

// An error's message keeps every character, in the error object and in the plain answers
// given before a controller is chosen.
TEST(Engine, ErrorMessagesKeepNulCharacters) {
    // The length is given because the constructor would otherwise stop at the NUL: 6 + 1 + 5 = 12
    // characters.
    const std::string message("before\0after", 12);
    auto crash = std::make_shared<ControllerDecl>(ControllerDecl{
        .unit = "Controller.Nul",
        .class_name = "TNulController",
        .mount = "/api/nul",
        .actions = {{.name = "Crash", .method = httpGET, .path = "", .handler = [message](TMVCController&, ActionArgs&) {
                         throw EMVCException(message, 409);
                     }}}});
    struct Refuser : IMVCMiddleware {
        std::string message;
        // Throws before any route is looked for, so the answer takes the plain form chosen by
        // Accept.
        void OnBeforeRouting(TWebContext&, bool&) override { throw EMVCException(message, 403); }
    };
    auto refuser = std::make_shared<Refuser>();
    refuser->message = message;
    auto engine = make_engine();
    engine->AddController(crash);
    auto r = run(*engine, make_request("GET", "/api/nul"));
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.body.find(R"("message":"before\u0000after")"), std::string::npos) << r.body;
    auto refusing = make_engine({refuser});
    r = run(*refusing, make_request("GET", "/api/nul", {{"Accept", "text/plain"}}));
    // This engine has no /api/nul controller, so 403 and not 404 proves that the hook ended the
    // request. Before routing, the exception's own status is kept.
    EXPECT_EQ(r.status, 403);
    // Plain text carries the NUL byte itself, where the JSON answer above had an escape.
    EXPECT_NE(r.body.find(std::string("before\0after", 12)), std::string::npos) << r.body;
}

// A body is read as UTF-8 text whatever charset its Content-Type names; a charset the
// service does not know, or bytes that are not text of the named one, fail the action
// with a message naming it.
TEST(Engine, BodiesAreDecodedFromTheirCharset) {
    auto engine = make_engine();
    struct Case {
        const char* content_type;
        std::string bytes;
        std::string text;  // UTF-8; empty: refused
        const char* message = "";
    };
    const std::string ita_u = "{\"n\":\"Ita\xC3\xBA\"}";  // {"n":"Itaú"}
    // The byte in a refusal counts from 0: in a followed by \x81 it is byte 1. Latin-1 maps \x80
    // to U+0080, while windows-1252 makes it the euro sign. Little-endian 3D D8 00 DE is the pair
    // D83D DE00, one character, U+1F600. UTF-16 literals need explicit lengths for their NULs, and
    // are split after \xFE because a following a would be read as another hex digit. An empty
    // charset value counts as none.
    const Case cases[] = {
        {"application/json", ita_u, ita_u},
        {"application/json; charset=utf-8", ita_u, ita_u},
        {"application/json;charset=\"UTF8\"", ita_u, ita_u},
        {"application/json; charset=iso-8859-1", "{\"n\":\"Ita\xFA\"}", ita_u},
        {"application/json; Charset=LATIN1", "\xE7\xE3\xFF\x80", "\xC3\xA7\xC3\xA3\xC3\xBF\xC2\x80"},
        {"application/json; charset=ISO_8859-1:1987", "\xDA", "\xC3\x9A"},
        {"application/json; charset=windows-1252", "\x80\x93x\x94\xE9", "\xE2\x82\xAC\xE2\x80\x9Cx\xE2\x80\x9D\xC3\xA9"},
        {"application/json; charset=CP1252", "\x9F", "\xC5\xB8"},
        {"application/json; charset=windows-1252", "a\x81", "", "The request body is not valid windows-1252 text (byte 1)"},
        {"application/json; charset=us-ascii", "{\"n\":1}", "{\"n\":1}"},
        {"application/json; charset=ASCII", "ab\xE9", "", "The request body is not valid ASCII text (byte 2)"},
        {"application/json; charset=utf-16le", std::string("{\0\xFA\0}\0", 6), "{\xC3\xBA}"},
        {"application/json; charset=UTF-16LE",
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         "a"},
        {"application/json; charset=utf-16be", std::string("\0{\x20\xAC\0}", 6), "{\xE2\x82\xAC}"},
        {"application/json; charset=utf-16", std::string("\0a\0b", 4), "ab"},  // no mark: big-endian
        {"application/json; charset=utf-16", std::string("\xFE\xFF\0a", 4), "a"},
        {"application/json; charset=utf-16",
         std::string("\xFF\xFE"
                     "a\0\x3D\xD8\x00\xDE",
                     8),
         "a\xF0\x9F\x98\x80"},
        {"application/json; charset=utf-16le", std::string("a\0b", 3), "",
         "The request body is not valid utf-16le text (byte 2)"},
        {"application/json; charset=utf-16be", std::string("\xD8\x3D\0a", 4), "",
         "The request body is not valid utf-16be text (byte 0)"},
        {"application/json; charset=utf-16be", std::string("\xDE\x00", 2), "",
         "The request body is not valid utf-16be text (byte 0)"},
        {"application/json; charset=klingon", "{}", "", "Unsupported charset [klingon] in the request's Content-Type"},
        {"application/json; charset=", "{}", "{}"},
    };
    for (const auto& c : cases) {
        // PUT reaches UpdateItemsByID, which renders the body it read, so the answer shows the
        // decoded text.
        auto r = run(*engine, make_request("PUT", "/api/items/1", {{"Content-Type", c.content_type}}, c.bytes));
        if (!c.text.empty()) {
            EXPECT_EQ(r.status, 200) << c.content_type << ": " << r.body;
            EXPECT_EQ(r.body, c.text) << c.content_type;
        } else {
            // Decoding happens when the action asks for the body, so the failure is answered like
            // any other inside an action, as 500 and not 400.
            EXPECT_EQ(r.status, 500) << c.content_type;
            EXPECT_NE(r.body.find(R"("classname":"EMVCDeserializationException")"), std::string::npos) << r.body;
            EXPECT_NE(r.body.find(std::string(R"("message":")") + c.message + "\""), std::string::npos) << r.body;
        }
    }
    // Actions that do not read the body do not care about its charset.
    auto r = run(*engine, make_request("GET", "/api/items/3", {{"Content-Type", "text/plain; charset=klingon"}}, "x"));
    EXPECT_EQ(r.status, 200);
}

TEST(Engine, UnknownVerbIsNotFound) {
    auto engine = make_engine();
    // The path exists for other methods, but a verb the engine does not know gets 404, not 405.
    EXPECT_EQ(run(*engine, make_request("PROPFIND", "/api/items")).status, 404);
}
