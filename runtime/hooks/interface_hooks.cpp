#include "runtime/hooks/interface_hooks.h"

InterfaceHooks InterfaceCalls;
