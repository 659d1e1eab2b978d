#include "search/spec/spc_lines.h"

namespace search {

int SpecReadLine(std::FILE* file, std::string* line, SpecFault* fault) {
    line->clear();
    SpecFault found = SpecFault::kNone;
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (found != SpecFault::kNone) continue;  // a damaged line is read to its end
        if (c == '\0') {
            found = SpecFault::kNulByte;
            continue;
        }
        line->push_back(static_cast<char>(c));
        // Room for the CRs of a line end behind the longest line.
        if (line->size() > static_cast<std::size_t>(kSpecLineMax) + 2)
            found = SpecFault::kLineTooLong;
    }
    if (!any) return 0;
    // Files made on Windows end lines with CR LF; a CR that some copy doubled
    // goes too.
    while (found == SpecFault::kNone && !line->empty() && line->back() == '\r')
        line->pop_back();
    if (found == SpecFault::kNone && line->size() > static_cast<std::size_t>(kSpecLineMax))
        found = SpecFault::kLineTooLong;
    // A CR inside the line could not be written back as the same line.
    if (found == SpecFault::kNone && line->find('\r') != std::string::npos)
        found = SpecFault::kCarriageReturn;
    if (found == SpecFault::kNone) return 1;
    if (fault) *fault = found;
    line->clear();
    return -1;
}

bool SpecTextFits(std::string_view text) {
    return text.size() <= static_cast<std::size_t>(kSpecLineMax) &&
           text.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

bool SpecMemberFits(std::string_view text) {
    // The key line "text|value" needs room for '|' and a value of one
    // character at least ("0" for an empty one).
    return !text.empty() && text.size() + 2 <= static_cast<std::size_t>(kSpecLineMax) &&
           SpecTextFits(text) && text.find('|') == std::string_view::npos && !IsSpecEndLine(text);
}

bool SpecWriteLine(std::FILE* file, const std::string& text) {
    if (!SpecTextFits(text)) return false;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size())
        return false;
    return std::fputc('\n', file) != EOF;
}

bool IsSpecEndLine(std::string_view line) {
    if (line.substr(0, 3) != "END") return false;
    for (std::size_t i = 3; i < line.size(); ++i)
        if (line[i] != ' ' && line[i] != '\t') return false;
    return true;
}

}  // namespace search
