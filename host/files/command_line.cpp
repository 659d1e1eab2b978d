/*
 * Turns the process's argument list into one command-line text and back, and reports the program's
 * path and the current directory. The first GetCommandLine call reads the arguments from
 * /proc/self/cmdline, takes the text from the environment variable if it splits into those same
 * arguments, and otherwise joins them with quoting. Splitting and joining must therefore stay in
 * step when either is changed. The two functions that fill a caller's buffer return 0 and set the
 * last error when the system gives them no path.
 */
#include "host/files/command_line.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/files/os_error.h"
#include "host/kernel/last_error.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::vector<std::string> OwnArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    // Arguments end in a NUL, so an empty one shows as two NULs in a row and is kept: "a\0\0b\0"
    // gives "a", "" and "b".
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return args;
}

std::string ComputeCommandLine() {
    const std::vector<std::string> own = OwnArguments();
    if (const char* given = std::getenv(kCommandLineEnv)) {
        // Kept only when it is ours: a program started some other way
        // inherits the variable of its parent.
        const std::vector<std::string> split = SplitWinCommandLine(given);
        // The sizes are compared first because this form of std::equal would read past the end of
        // a shorter `own`.
        if (split.size() == own.size() && std::equal(split.begin(), split.end(), own.begin())) {
            return given;
        }
    }
    return JoinWinCommandLine(own);
}

}  // namespace

std::vector<std::string> SplitWinCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && IsBlank(line[i]))
        ++i;
    if (i == n) return args;
    // The program name: quotes group, backslashes are path separators.
    std::string prog;
    if (line[i] == '"') {
        ++i;
        // A group that is never closed runs to the end of the line.
        while (i < n && line[i] != '"')
            prog += line[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !IsBlank(line[i]))
            prog += line[i++];
    }
    args.push_back(prog);
    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i == n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t count = 0;
                while (i < n && line[i] == '\\')
                    ++count, ++i;
                // Three backslashes and a quote add one backslash and a literal quote. After an
                // even count the quote is left unread, so the next round treats it as opening or
                // closing a group.
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                // The group stays open after a doubled quote: "a""b" becomes a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += line[i++];
        }
        args.push_back(arg);
    }
    return args;
}

std::string JoinWinCommandLine(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (k > 0) out += ' ';
        // An empty argument needs quotes too, or the splitter would skip it as mere blanks.
        const bool plain = !a.empty() && a.find_first_of(" \t\"") == std::string::npos;
        if (plain) {
            out += a;
            continue;
        }
        if (k == 0) {  // the program name cannot hold a quote; it is taken literally
            out += '"' + a + '"';
            continue;
        }
        out += '"';
        // Backslashes are held back until the next character shows whether they must be doubled.
        // For a\"b c the one held backslash becomes three before the quote, which split back into
        // one backslash and a literal quote.
        std::size_t backslashes = 0;
        for (char c : a) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                out.append(backslashes * 2 + 1, '\\');
            } else {
                out.append(backslashes, '\\');
            }
            backslashes = 0;
            out += c;
        }
        // Doubling a trailing run keeps the closing quote from being read as a literal one.
        out.append(backslashes * 2, '\\');
        out += '"';
    }
    return out;
}

const char* GetCommandLine() {
    // Computed once, even when several threads call first, so later changes to the environment do
    // not alter the text.
    static const std::string line = ComputeCommandLine();
    return line.c_str();
}

std::string ProgramPath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink adds no NUL, so its count sets the length.
    return std::string(buf, static_cast<std::size_t>(n));
}

DWORD GetModuleFileName(HMODULE, char* buffer, DWORD size) {
    const std::string path = ProgramPath();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The NUL needs room as well: a path of 5 bytes with size 5 is cut to 4 and returns 5, while a
    // full copy returns less than size.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

DWORD GetCurrentDirectory(DWORD size, char* buffer) {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) {
        SetLastError(WinErrorFromErrno(errno));
        return 0;
    }
    const std::size_t len = std::strlen(buf);
    // The result tells the two cases apart: for "/tmp", size 5 copies and returns 4, size 4 copies
    // nothing and returns 5.
    if (buffer == nullptr || len + 1 > size) return static_cast<DWORD>(len + 1);
    std::memcpy(buffer, buf, len + 1);
    return static_cast<DWORD>(len);
}
