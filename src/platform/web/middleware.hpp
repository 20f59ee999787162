#pragma once
// Middlewares wrap every request that passes the size check, in the order added.
// Before-routing hooks run in order and stop at the first that sets `handled`;
// after-routing hooks run in order for every request that reached the middlewares
// (after an action, a 404, an error, an OPTIONS answered by CORS). When an
// after-routing hook throws, the remaining ones are skipped and the request is
// answered 500 ("After Routing Exception Handler" in the log).
#include <string_view>

namespace tovrel::web {

class TWebContext;

class IMVCMiddleware {
public:
    virtual ~IMVCMiddleware() = default;
    virtual void OnBeforeRouting(TWebContext& context, bool& handled) {}
    virtual void OnBeforeControllerAction(TWebContext& context, std::string_view controller_qualified_class_name,
                                          std::string_view action_name, bool& handled) {}
    virtual void OnAfterControllerAction(TWebContext& context, std::string_view controller_qualified_class_name,
                                         std::string_view action_name, bool handled) {}
    virtual void OnAfterRouting(TWebContext& context, bool handled) {}
};

}  // namespace tovrel::web
