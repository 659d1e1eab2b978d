// Whether the program's standard output is a terminal, for tools that keep
// one updating line there and write plain lines anywhere else.
#pragma once

// True when standard output is a terminal.
bool StandardOutputIsTerminal();
