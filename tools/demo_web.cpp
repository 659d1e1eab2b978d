// Serves the small web of the demonstration search (or any manifest) on
// 127.0.0.1 until it is ended, so that the worker, told to use it as its
// proxy, reaches every engine and site of the manifest by its own name.
//
//   demo_web [--port N] [--port-file FILE] [--verbose] MANIFEST
//
// The port is printed on standard output, or written to FILE; the
// manifest's form is in loopback_web.h. Exit status: 1 when the manifest
// cannot be read or the port not taken, 2 for a bad command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/net/loopback_web.h"

namespace {

int Usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: demo_web [--port N] [--port-file FILE] [--verbose] MANIFEST\n"
                 "\n"
                 "Serves the pages MANIFEST lists on 127.0.0.1, to clients that ask directly\n"
                 "or use it as their HTTP proxy, until it is ended. Prints the port (a free\n"
                 "one unless --port gives it), or writes it to FILE with --port-file;\n"
                 "--verbose prints each request on standard error.\n"
                 "Manifest lines: <address> <status> <file, - or a redirect's target>\n"
                 "[set-cookie:NAME=VALUE] [needs-cookie:NAME=VALUE]; '#' starts a comment.\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string port_file;
    std::string manifest;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 65535) return Usage(stderr, 2);
            port = static_cast<int>(value);
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--port-file" && i + 1 < argc) {
            port_file = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && manifest.empty()) {
            manifest = arg;
        } else {
            return Usage(stderr, 2);
        }
    }
    if (manifest.empty()) return Usage(stderr, 2);
    web::LoopbackWeb web(port);
    if (!web.listening()) {
        std::fprintf(stderr, "demo_web: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    if (verbose) {
        web.SetObserver([](const web::Request& r) {
            std::fprintf(stderr, "%s %s\n", r.method.c_str(), r.url.c_str());
        });
    }
    std::string error;
    if (web::LoadWebManifest(manifest, &web, &error) != 0) {
        std::fprintf(stderr, "demo_web: %s\n", error.c_str());
        return 1;
    }
    if (port_file.empty()) {
        std::printf("%d\n", web.port());
        std::fflush(stdout);
    } else {
        std::FILE* f = std::fopen(port_file.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "demo_web: cannot write %s\n", port_file.c_str());
            return 1;
        }
        std::fprintf(f, "%d\n", web.port());
        std::fclose(f);
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
