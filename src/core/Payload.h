// SPDX-License-Identifier: MIT
#pragma once

// Payload, PayloadChannels and the channel bits are the board protocol's.
#include "BoardProtocol.h"

#include <QtGlobal>
