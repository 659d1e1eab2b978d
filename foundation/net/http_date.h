// Dates of the HTTP client: the request's If-Modified-Since text and the
// month/day/year dates of the settings.
#pragma once

#include <cstddef>
#include <ctime>

// Writes "Www, DD Mmm YYYY HH:MM:SS GMT" (fixed English names, whatever the
// locale) for a broken-down UTC time into buffer (size bytes, at most 40
// used). Returns the length, or -1 (buffer empty) when a field is out of
// range or the text does not fit.
[[nodiscard]] int FormatHttpDate(const std::tm& utc, char* buffer, std::size_t size);
// The same for a time value (seconds since 1970, UTC).
[[nodiscard]] int FormatHttpTime(std::time_t t, char* buffer, std::size_t size);

// Reads "month/day/year" (three decimal numbers; the year of four digits).
// Null text or null out: 0, nothing written. A year below 1900, a text that
// is not three numbers, or a number beyond any date: writes -1, returns -1.
// Otherwise takes local 23:59:59 of that day, converts it to a time value,
// breaks that down as UTC, converts the broken-down UTC time back as local
// time and writes the result: 0, or -1 when that conversion fails.
[[nodiscard]] int ParseSlashDate(const char* text, std::time_t* out);
