// Holds the function list to the device header: every entry has the header's
// signature, and the header declares no function the list lacks.
#include <stdint.h>
#include <type_traits>

// Each declaration in the header bumps the counter once.
constexpr int kCounterBefore = __COUNTER__;
#define OSTREL_API                                                                                                     \
    static_assert(__COUNTER__ >= 0);                                                                                   \
    __attribute__((visibility("default")))
#include "device/ostrel.h"
constexpr int kDeclared = __COUNTER__ - kCounterBefore - 1;

#include "device/functions.h"

#define OSTREL_CHECK_SIGNATURE(shape, result, name, params, args)                                                      \
    static_assert(std::is_same_v<decltype(&::name), result(*) params>,                                                 \
        #name " in device/functions.h differs from its declaration in device/ostrel.h");
OSTREL_FUNCTIONS(OSTREL_CHECK_SIGNATURE)
#undef OSTREL_CHECK_SIGNATURE

static_assert(kDeclared == static_cast<int>(ostrel::kFunctionCount),
    "device/ostrel.h declares a function that device/functions.h does not list");
