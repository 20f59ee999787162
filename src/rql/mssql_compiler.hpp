#pragma once
// TRQLMSSQLCompiler: writes RQL trees in SQL Server's dialect. It is registered
// under the back-end name "mssql" while the program runs.
#include "rql/compiler.hpp"

namespace tovrel::rql {

class TRQLMSSQLCompiler final : public TRQLCompiler {
public:
    using TRQLCompiler::TRQLCompiler;

    static const TRQLCompilerClass& Class();

    void RQLCustom2SQL(const TRQLCustom& aRQLCustom, std::string& aSQL) const override;
    // Paging needs an ORDER BY: a limit without a sort gets one on the key, ascending.
    void AdjustAST(TRQLAbstractSyntaxTree& aRQLAST) const override;

private:
    void FilterToSQL(const TRQLFilter& filter, std::string& aSQL) const;
    void LogicOperatorToSQL(const TRQLLogicOperator& logic, std::string& aSQL) const;
    void SortToSQL(const TRQLSort& sort, std::string& aSQL) const;
};

}  // namespace tovrel::rql
