// SPDX-License-Identifier: MIT
// The interface's meta-object lives here, beside its users rather than with every class of the
// folder, so a program that needs only a backend links only that.
#include "HidBackend.h"

#include "moc_HidBackend.cpp"
