#include "controllers/data_module.hpp"

#include <type_traits>

#include "controllers/main_dm.hpp"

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
            values.clear();
            for (std::size_t i = 0; i < query_.FieldCount(); ++i) values.push_back(to_param(query_.Fields(i).Value()));
            row(values);
        }
        query_.Close();
    }

private:
    void prepare(std::string_view sql, const NamedValues& params) {
        query_.SetSQL(sql);  // replaces the previous statement and its parameters
        for (const auto& [name, value] : params) bind(query_.ParamByName(name), value);
    }

    static void bind(data::TFDParam& param, const persistence::TParamValue& value) {
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate>) param.SetNull(data::TFieldType::ftString);
                else if constexpr (std::is_same_v<V, std::string>) param.AsString(v);
                else if constexpr (std::is_same_v<V, std::int64_t>) param.AsLargeInt(v);
                else if constexpr (std::is_same_v<V, double>) param.AsFloat(v);
                else if constexpr (std::is_same_v<V, bool>) param.AsBoolean(v);
                else if constexpr (std::is_same_v<V, Currency>) param.AsCurrency(v);
                else if constexpr (std::is_same_v<V, TDateTime>) param.AsDateTime(v);
                else param.AsGUID(v);
            },
            value);
    }

    static persistence::TParamValue to_param(const data::DataValue& value) {
        return std::visit([](const auto& v) -> persistence::TParamValue { return v; }, value);
    }

    TMainDATAM module_;
    data::TFDConnection& connection_ = module_.FDConnection1;
    data::TFDQuery& query_ = module_.MyQuery;
};

}  // namespace

DataModuleFactory main_data_module() {
    return [] { return std::make_unique<DataModuleConnection>(); };
}

}  // namespace tovrel::controllers
