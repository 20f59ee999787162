/*
 * Runs a command's statements through the connection and query object of one data module.
 * Executing and opening share the same preparation, which sets the text and binds the values by
 * name; opening then walks the result and hands each row to a callback. The factory creates a new
 * module per call, so a transaction belongs to the object that started it.
 */
#include "controllers/data_module.hpp"

#include "controllers/main_dm.hpp"
#include "persistence/param_binding.hpp"

namespace tovrel::controllers {

namespace {

class DataModuleConnection final : public CommandConnection {
public:
    void start_transaction() override { connection_.StartTransaction(); }
    void commit() override { connection_.Commit(); }
    void rollback() override { connection_.Rollback(); }

    void execute(std::string_view sql, const NamedValues& params) override {
        prepare(sql, params);
        query_.ExecSQL();
    }

    void open(std::string_view sql, const NamedValues& params,
              const std::function<void(const std::vector<persistence::TParamValue>&)>& row) override {
        prepare(sql, params);
        query_.Open();
        std::vector<persistence::TParamValue> values;
        for (; !query_.Eof(); query_.Next()) {
            // The vector is reused from row to row; a callback that keeps values must copy them.
            values.clear();
            for (std::size_t i = 0; i < query_.FieldCount(); ++i) values.push_back(query_.Fields(i).Value());
            row(values);
        }
        query_.Close();
    }

private:
    void prepare(std::string_view sql, const NamedValues& params) {
        query_.SetSQL(sql);  // replaces the previous statement and its parameters
        for (const auto& [name, value] : params) persistence::bind_value(query_.ParamByName(name), value);
    }

    TMainDATAM module_;
    // Refers into module_, so it must be declared after it.
    data::TFDConnection& connection_ = module_.FDConnection1;
    data::TFDQuery& query_ = module_.MyQuery;
};

}  // namespace

DataModuleFactory main_data_module() {
    return [] { return std::make_unique<DataModuleConnection>(); };
}

}  // namespace tovrel::controllers
