// Trawlix, the search worker: one search job for its client, started with
// the command line "program  specification  client-window".
#include "host/ipc/cross_process.h"
#include "worker/worker_app.h"

int main() {
    // Joins the other processes: the client's window, the named start event.
    InstallCrossProcessHost();
    return worker::TrawlixMain();
}
