#pragma once
// TEMPORARY until the data layer lands.
namespace tovrel::data {
enum class TFieldType : int { ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftGuid = 35, ftLargeint = 25 };
}
namespace tovrel::data { class TFDConnection; class TFDQuery; }
