-- wrk script: POST one new row per request (create action).
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"banco":"999","nomebanco":"Banco de carga","agencia":"0001","ativa":true}'
