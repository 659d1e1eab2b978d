// The HTTP client's result codes, shared by the fetch and the check of the
// body it read (http_body.h).
#pragma once

// Results of ReqWebPageEx.
enum HttpResult : int {
    HTTP_BAD_URL = 1,        // the URL cannot be parsed or fetched (http_client.h)
    HTTP_NO_CONNECTION = 3,  // no connection to the server (or proxy)
    HTTP_PAGE_READ = 4,
    HTTP_SEND_FAILED = 6,  // sending the request failed, or it could not be built
    HTTP_READ_FAILED = 8,  // reading failed, or the fetch ran out of its time
    HTTP_SHORT_BODY = 9,   // the server closed before the body was whole: fewer bytes
                           // than its Content-Length, a chunked body without its last
                           // chunk, or a header without its end
    HTTP_BAD_BODY = 10,    // a Content-Length that is not one number, or a chunk
                           // that is not well formed
};

// Results of ReadHttpResponse besides HTTP_PAGE_READ and HTTP_READ_FAILED.
inline constexpr int kHttpReadTimedOut = 7;
inline constexpr int kHttpReadReset = 11;
