#pragma once
// A failure that ends the program once the current handler has returned (a broken installation):
// asked for where it is met, honoured by the application object.

namespace qll {

void RequestTerminate();
bool TerminateRequested();
void ResetTerminateRequest();

}  // namespace qll
