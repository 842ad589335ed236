// Holds the function list to the device header: every entry has the header's
// signature, passes its parameters on in order and has the shape it claims,
// and the header declares no function the list lacks.
#include <array>
#include <cstddef>
#include <stdint.h>
#include <type_traits>
#include <utility>

// Each declaration in the header bumps the counter once.
constexpr int kCounterBefore = __COUNTER__;
#define OSTREL_API                                                                                                     \
    static_assert(__COUNTER__ >= 0);                                                                                   \
    __attribute__((visibility("default")))
#include "device/ostrel.h"
constexpr int kDeclared = __COUNTER__ - kCounterBefore - 1;

#include "device/functions.h"

namespace {

// Parameter i is called with a value that says i; the arguments, echoed back,
// must say 0, 1, 2... Only their addresses are taken.
int32_t g_values[4];
char16_t g_text[4];
template <int I> void ProbeCallback(uint32_t)
{
}
constexpr OstrelCallback kCallbacks[] = { ProbeCallback<0>, ProbeCallback<1>, ProbeCallback<2>, ProbeCallback<3> };

template <class P> constexpr P Probe(std::size_t i)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return static_cast<int32_t>(i);
    else if constexpr (std::is_same_v<P, int32_t*>)
        return &g_values[i];
    else if constexpr (std::is_same_v<P, char16_t*>)
        return &g_text[i];
    else
        return kCallbacks[i];
}

constexpr int PositionOf(int32_t value)
{
    return value;
}
constexpr int PositionOf(int32_t* value)
{
    return static_cast<int>(value - g_values);
}
constexpr int PositionOf(char16_t* value)
{
    return static_cast<int>(value - g_text);
}
constexpr int PositionOf(OstrelCallback value)
{
    for (int i = 0; i < 4; ++i) {
        if (kCallbacks[i] == value)
            return i;
    }
    return -1;
}

template <class... A> constexpr std::array<int, sizeof...(A)> Echo(A... args)
{
    return { PositionOf(args)... };
}

template <class R, class... P, class Call> constexpr bool PassedInOrder(R (*)(P...), Call call)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        const auto positions = call(Probe<P>(I)...);
        if (positions.size() != sizeof...(P))
            return false;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (positions[i] != static_cast<int>(i))
                return false;
        }
        return true;
    }
    (std::index_sequence_for<P...>());
}

// What the generic forwarders take for granted of a VALUES entry.
template <class P> constexpr bool kIntegerOrOut = std::is_same_v<P, int32_t> || std::is_same_v<P, int32_t*>;
template <class R, class... P> constexpr bool OfValues(R (*)(P...))
{
    return std::is_same_v<R, int32_t> && (kIntegerOrOut<P> && ...);
}
#define OSTREL_CHECK_SHAPE_VALUES(name)                                                                                \
    static_assert(OfValues(&::name), #name " in device/functions.h: VALUES, but not of integers and out-values");
#define OSTREL_CHECK_SHAPE_TEXT(name)
#define OSTREL_CHECK_SHAPE_CALLBACK(name)

#define OSTREL_CHECK_SHAPE(shape, result, name, params, args) OSTREL_CHECK_SHAPE_##shape(name)
OSTREL_FUNCTIONS(OSTREL_CHECK_SHAPE)
#undef OSTREL_CHECK_SHAPE

#define OSTREL_CHECK_ENTRY(shape, result, name, params, args)                                                          \
    static_assert(std::is_same_v<decltype(&::name), result(*) params>,                                                 \
        #name " in device/functions.h differs from its declaration in device/ostrel.h");                               \
    static_assert(PassedInOrder(&::name, [] params { return Echo args; }),                                             \
        #name " in device/functions.h: the arguments are not the parameters in their order");
OSTREL_FUNCTIONS(OSTREL_CHECK_ENTRY)
#undef OSTREL_CHECK_ENTRY

static_assert(kDeclared == static_cast<int>(ostrel::kFunctionCount),
    "device/ostrel.h declares a function that device/functions.h does not list");

} // namespace
