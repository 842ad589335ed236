/*
 * Starts a std::thread that calls a plain function with its context.
 */
#include "common/batchwriter.h"

namespace ostrel::detail {

std::thread StartThread(void (*body)(void*), void* context)
{
    return std::thread([body, context] { body(context); });
}

} // namespace ostrel::detail
