/*
 * Holds the one interface flag shared program-wide, false at start.
 */
#include "InterfaceState.h"

bool InterfaceDetected = false;
