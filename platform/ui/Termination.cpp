/*
 * Holds one process-wide flag; raising it stops nothing until some caller polls it.
 */
#include "platform/ui/Termination.h"

namespace qll {

namespace {
bool g_terminate = false;
}

void RequestTerminate() { g_terminate = true; }
bool TerminateRequested() { return g_terminate; }
void ResetTerminateRequest() { g_terminate = false; }

}  // namespace qll
