// A value typed by the user stored into an element of a variable: what the
// table editor's cells and the MENU statement's form fields share.
#pragma once

#include <cstdint>
#include <string>

// Stores `typed` (blanks round it ignored) into the element `offset` words
// into the data of `variable` (a record holding data) of `type`: a number
// for the numeric types, the text, cut or blank-padded, for a text type.
// false when it is no number (nothing stored, the error word clear) or the
// store failed (the error word set).
bool StoreTypedValue(std::uint32_t variable, std::int64_t offset, std::int32_t type,
                     std::string typed);
