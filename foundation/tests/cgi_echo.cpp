// A CGI program for the CGI reader's test: reads its form input with
// ReadCgiInput and writes back the result code and the decoded bytes (as
// hexadecimal, so that any byte survives the trip).
#include <cstdio>
#include <cstring>

#include "foundation/net/cgi_input.h"

int main() {
    static char input[65536];
    const int rc = ReadCgiInput(input, sizeof input);
    std::printf("Content-Type: text/plain\r\n\r\nresult=%d\nhex=", rc);
    for (const char* p = input; *p; ++p)
        std::printf("%02x", static_cast<unsigned char>(*p));
    std::printf("\ntext=%s\n", input);
    return 0;
}
