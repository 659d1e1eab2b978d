// Splits a web address into the host part (its ":port" kept) and the path
// part (from the first "/" on, query included) for the connection and the
// request line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Results of ParseUrl, UrlHost and UrlPath.
inline constexpr int kUrlParsed = 1;
inline constexpr int kUrlFailed = 2;

// The parts of a web address. The anchor is dropped; a scheme ("http:") is
// dropped, and after "URL:" a second one too; leading slashes are skipped.
// The host runs to the next "/" or "?"; the path is the rest. Text before
// ":" counts as a scheme only when it is a scheme name and no digit follows
// the ":" ("host:8080/x" keeps its port).
struct UrlParts {
    std::string scheme;  // the scheme before the host, lower-cased, without ":"; empty when none
    std::string host;    // with its ":port" when the address has one; empty when none
    std::string path;    // query included; "/" when none, "/?..." when a query follows the host
};

// The parts of the address; an empty address has an empty host and the
// path "/".
UrlParts SplitUrl(std::string_view address);

// Fills the host and path buffers that are given (null to skip; sizes count
// the NUL) with the address's parts (UrlParts). 1 on success; 2 when the
// address is null or empty or a part does not fit its buffer (the host then
// empty and the path "/").
[[nodiscard]] int ParseUrl(const char* address, char* host, std::size_t host_size, char* path,
                           std::size_t path_size);
// ParseUrl with the host buffer alone; 2 also when the buffer is null.
[[nodiscard]] int UrlHost(const char* address, char* host, std::size_t size);
// ParseUrl with the path buffer alone; 2 also when the buffer is null.
[[nodiscard]] int UrlPath(const char* address, char* path, std::size_t size);
// The scheme of the address without its ":" ("http"), after any "URL:"
// prefix, lower-cased; empty when the address names none. 1, or 2 when the
// address or buffer is null or the scheme does not fit.
[[nodiscard]] int UrlScheme(const char* address, char* scheme, std::size_t size);
