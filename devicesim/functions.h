// The library's functions by name: scenarios name them to inject faults, the
// trace names them, and each keeps its own call count. The list itself is the
// device's.
#pragma once

#include "device/functions.h"

namespace sim {

using ostrel::FindFunction;
using ostrel::Function;
using ostrel::FunctionName;
using ostrel::kFunctionCount;
using ostrel::kFunctionNames;

} // namespace sim
