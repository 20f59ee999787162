#pragma once
// Data types of fields and parameters, numbered as the positions of the field-type
// enumeration that row loading and the active record rely on (ftString = 1 ...).
#include <string_view>

namespace tovrel::data {

enum class TFieldType : int {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftFMTBcd = 37,
    ftFixedWideChar = 38,
    ftWideMemo = 39,
    ftOraTimeStamp = 40,
    ftOraInterval = 41,
    ftLongWord = 42,
    ftShortint = 43,
    ftByte = 44,
    ftExtended = 45,
    ftConnection = 46,
    ftParams = 47,
    ftStream = 48,
    ftTimeStampOffset = 49,
    ftObject = 50,
    ftSingle = 51,
};

// "ftInteger" for TFieldType::ftInteger; "ftUnknown" for a number outside the table.
std::string_view field_type_name(TFieldType t);

// The field type that a result column of this SQL Server type reports: "int" ->
// ftInteger, "datetime" -> ftDateTime, "money" -> ftCurrency, "decimal" -> ftFMTBcd,
// "nvarchar" -> ftWideString, "uniqueidentifier" -> ftGuid, ... The name is matched
// without letter case and a length or precision suffix ("nvarchar(50)", "decimal(18,4)")
// is ignored; "nvarchar(max)" and "ntext" give ftWideMemo. ftUnknown when not a type
// name SQL Server knows.
TFieldType field_type_of_sqlserver_type(std::string_view type_name);

}  // namespace tovrel::data
