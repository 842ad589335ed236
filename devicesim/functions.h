// The library's functions by name: scenarios name them to inject faults, the
// trace names them, and each keeps its own call count. The list lives with the
// recording format, which names them too and sits below the simulator.
#pragma once

#include "recording/functions.h"
