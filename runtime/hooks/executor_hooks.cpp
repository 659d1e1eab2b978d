#include "runtime/hooks/executor_hooks.h"

ExecutorHooks ExecutorCalls;
