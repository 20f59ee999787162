#pragma once
// Scanning of statement texts: `:Name` parameter markers, top-level ';' between
// statements and the words of a query that only reads, skipping string literals ('..', N'..'), quoted names ([..], "..") and
// comments (-- to the line end, /* .. */ nested as T-SQL nests them).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::data {

struct SqlMarker {
    std::size_t offset = 0;  // of the ':'
    std::size_t length = 0;  // ':' and the name
    std::string_view name;   // without the ':' (a view into the scanned text)
};

// Every `:Name` marker in text order. A name is letters, digits, '_' and any byte of a
// UTF-8 sequence ("IdPeça"); "::" is not a marker.
std::vector<SqlMarker> scan_param_markers(std::string_view sql);

// The statements of a batch, split at top-level ';', each trimmed; empty ones dropped.
std::vector<std::string_view> split_statements(std::string_view sql);

// Whether the text is one query that only reads, so that running it twice changes
// nothing: it begins with SELECT or WITH, and has no word that writes, runs other code,
// changes the session or starts another statement (INSERT, UPDATE, DELETE, MERGE, INTO,
// EXEC, SET, DECLARE, CREATE, ..., NEXT VALUE FOR, a second ';'-separated statement).
// Conservative: a text it cannot vouch for counts as one that may write, and so does
// any byte past ASCII outside a literal, a quoted name or a comment.
bool reads_only(std::string_view sql);

}  // namespace tovrel::data
