// The recorder: a library named like the maker's that the loader puts in
// front of it (LD_PRELOAD). It loads the real library by the full path given
// in OSTREL_RECORDER_LIBRARY, forwards every function and both callbacks
// unchanged, and hands each call and callback to the recording's own thread.
//
// OSTREL_RECORDER_OUTPUT  the recording; without it calls pass unrecorded
// OSTREL_RECORDER_LIMIT   its size limit in bytes (default 256 MiB)
// OSTREL_RECORDER_PID     records only in this process, not in its children
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/terminaltext.h"
#include "common/utf16.h"
#include "common/writeall.h"
#include "device/functions.h"
#include "device/ostrel.h"
#include "recording/record.h"
#include "recording/writer.h"

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "unknown"
#endif

namespace {

using ostrel::Function;
using rec::Record;

// Set in a child made by fork: it has the recording's memory but not its thread.
std::atomic<bool> g_forked { false };

std::atomic<uint32_t> g_threads { 0 };
thread_local uint32_t t_thread = 0;

uint32_t ThreadNumber()
{
    if (t_thread == 0)
        t_thread = g_threads.fetch_add(1, std::memory_order_relaxed) + 1;
    return t_thread;
}

void Complain(const std::string& what)
{
    std::fprintf(stderr, "ostrel-recorder: %s\n", ostrel::EscapeForTerminal(what).c_str());
}

// Our own address, to know ourselves among the loaded libraries.
void Anchor()
{
}

std::string IsoTimeUtc(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string ProgramName()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void BatteryTrampoline(uint32_t code);
void SystemTrampoline(uint32_t code);

class Recorder {
public:
    static Recorder& Instance()
    {
        // Never destroyed: a callback may still come while the process ends.
        static Recorder* recorder = new Recorder();
        return *recorder;
    }

    void* Target(Function function) const { return m_table[static_cast<size_t>(function)]; }
    bool Recording() const { return m_writer && !g_forked.load(std::memory_order_relaxed); }
    int64_t Now() const
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_origin)
            .count();
    }
    // Nothing of the recording's troubles may reach the caller.
    void Push(Record&& record) noexcept
    {
        try {
            if (Recording())
                m_writer->Push(std::move(record));
        } catch (...) {
        }
    }
    void Stop()
    {
        if (Recording())
            m_writer->Finish(Now());
    }

    std::atomic<OstrelCallback> battery { nullptr };
    std::atomic<OstrelCallback> system { nullptr };

private:
    Recorder()
        : m_origin(std::chrono::steady_clock::now())
    {
        const auto started = std::chrono::system_clock::now();
        const char* library = std::getenv("OSTREL_RECORDER_LIBRARY");
        if (!library || *library != '/') {
            Complain("OSTREL_RECORDER_LIBRARY does not name the device library by its full path; every call fails");
            return;
        }
        if (!LoadTarget(library))
            return;
        const char* output = std::getenv("OSTREL_RECORDER_OUTPUT");
        const char* pid = std::getenv("OSTREL_RECORDER_PID");
        if (!output || !*output || (pid && *pid && std::to_string(::getpid()) != pid))
            return;
        const int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            Complain(std::string("cannot write the recording ") + output + ": " + std::strerror(errno)
                + "; calls go on unrecorded");
            return;
        }
        rec::WriterOptions options;
        if (const char* limit = std::getenv("OSTREL_RECORDER_LIMIT"); limit && *limit) {
            char* end = nullptr;
            const unsigned long long bytes = std::strtoull(limit, &end, 10);
            if (end && *end == '\0' && bytes > 0)
                options.limitBytes = bytes;
        }
        options.header = Header(library, started, options.limitBytes);
        options.sink = [fd](std::string_view text) { return ostrel::WriteAll(fd, text); };
        options.complain = Complain;
        try {
            m_writer = std::make_unique<rec::Writer>(std::move(options));
        } catch (const std::exception& e) {
            Complain(std::string("cannot start the recording: ") + e.what() + "; calls go on unrecorded");
            ::close(fd);
            return;
        }
        pthread_atfork(nullptr, nullptr, [] { g_forked = true; });
        std::atexit([] { Instance().Stop(); });
    }

    bool LoadTarget(const char* library)
    {
        Dl_info self {};
        dladdr(reinterpret_cast<void*>(&Anchor), &self);
        void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            Complain(std::string("cannot load the device library: ") + (why ? why : library) + "; every call fails");
            return false;
        }
        for (size_t i = 0; i < ostrel::kFunctionCount; ++i) {
            void* function = dlsym(handle, std::string(ostrel::kFunctionNames[i]).c_str());
            Dl_info where {};
            if (function && dladdr(function, &where) && where.dli_fbase == self.dli_fbase) {
                Complain(std::string(library) + " is the recorder itself, not the device library; every call fails");
                m_table.fill(nullptr);
                return false;
            }
            m_table[i] = function;
        }
        m_libraryPath = library;
        return true;
    }

    std::string Header(const char* library, std::chrono::system_clock::time_point started, uint64_t limit)
    {
        nlohmann::ordered_json header;
        header["format"] = rec::kFormat;
        header["version"] = rec::kFormatVersion;
        header["recorder"] = OSTREL_VERSION;
        header["started"] = IsoTimeUtc(started);
        header["program"] = ProgramName();
        header["holds"] = rec::kHolds;
        header["limit"] = limit;
        nlohmann::ordered_json lib;
        lib["path"] = library;
        // The library's own version: a query of the library, not of the device.
        if (auto version
            = reinterpret_cast<int32_t (*)(int32_t*, int32_t*)>(m_table[size_t(Function::Get_DLL_Version)])) {
            int32_t major = 0;
            int32_t minor = 0;
            version(&major, &minor);
            lib["major"] = major;
            lib["minor"] = minor;
        }
        header["library"] = std::move(lib);
        return header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    std::chrono::steady_clock::time_point m_origin;
    std::array<void*, ostrel::kFunctionCount> m_table {};
    std::string m_libraryPath;
    std::unique_ptr<rec::Writer> m_writer;
};

Record StartRecord(Recorder& recorder, Function function)
{
    Record record;
    record.function = static_cast<uint8_t>(function);
    record.thread = ThreadNumber();
    record.atNs = recorder.Now();
    return record;
}

// One function with integer arguments and out-values: the target's answer,
// unchanged, and a record of it.
template <Function F, class... A> int32_t Forward(A... args)
{
    static_assert(
        (0 + ... + std::is_pointer_v<A>) <= std::extent_v<
                decltype(Record::out)> && (0 + ... + !std::is_pointer_v<A>) <= std::extent_v<decltype(Record::in)>,
        "a record holds at most four arguments and four out-values");
    Recorder& recorder = Recorder::Instance();
    const auto target = reinterpret_cast<int32_t (*)(A...)>(recorder.Target(F));
    if (!target)
        return 0;
    if (!recorder.Recording())
        return target(args...);
    Record record = StartRecord(recorder, F);
    const int32_t result = target(args...);
    record.tookNs = recorder.Now() - record.atNs;
    record.result = result;
    // Out-values mean something only after success, the library version's always.
    record.outRead = result == 1 || F == Function::Get_DLL_Version;
    [[maybe_unused]] const auto keep = [&](auto arg) {
        if constexpr (std::is_pointer_v<decltype(arg)>) {
            if (!arg)
                record.outNull |= static_cast<uint8_t>(1u << record.outCount);
            else if (record.outRead)
                record.out[record.outCount] = *arg;
            ++record.outCount;
        } else {
            record.in[record.inCount++] = arg;
        }
    };
    (keep(args), ...);
    recorder.Push(std::move(record));
    return result;
}

int32_t ForwardRegistration(
    Function function, std::atomic<OstrelCallback>& slot, OstrelCallback callback, OstrelCallback trampoline)
{
    Recorder& recorder = Recorder::Instance();
    const auto target = reinterpret_cast<int32_t (*)(OstrelCallback)>(recorder.Target(function));
    if (!target)
        return 0;
    // Stored first: a callback may come as soon as the library has the trampoline.
    slot.store(callback);
    Record record = StartRecord(recorder, function);
    const int32_t result = target(callback ? trampoline : nullptr);
    record.tookNs = recorder.Now() - record.atNs;
    record.result = result;
    record.callbackGiven = callback != nullptr;
    recorder.Push(std::move(record));
    return result;
}

void Arrived(bool battery, uint32_t code)
{
    Recorder& recorder = Recorder::Instance();
    if (recorder.Recording()) {
        Record record;
        record.kind = Record::Kind::Callback;
        record.battery = battery;
        record.code = code;
        record.thread = ThreadNumber();
        record.atNs = recorder.Now();
        recorder.Push(std::move(record));
    }
    if (const OstrelCallback callback = (battery ? recorder.battery : recorder.system).load())
        callback(code);
}

void BatteryTrampoline(uint32_t code)
{
    Arrived(true, code);
}

void SystemTrampoline(uint32_t code)
{
    Arrived(false, code);
}

} // namespace

extern "C" {

// Every function of integer arguments and out-values; the text and the two
// registrations follow by hand.
#define OSTREL_FORWARD(shape, result, name, params, args) OSTREL_FORWARD_##shape(result, name, params, args)
#define OSTREL_FORWARD_VALUES(result, name, params, args)                                                              \
    result name params                                                                                                 \
    {                                                                                                                  \
        return Forward<Function::name> args;                                                                           \
    }
#define OSTREL_FORWARD_TEXT(result, name, params, args)
#define OSTREL_FORWARD_CALLBACK(result, name, params, args)
OSTREL_FUNCTIONS(OSTREL_FORWARD)

uint8_t Get_BIOS_Version_W(char16_t* buffer, int32_t capacity)
{
    Recorder& recorder = Recorder::Instance();
    const auto target
        = reinterpret_cast<uint8_t (*)(char16_t*, int32_t)>(recorder.Target(Function::Get_BIOS_Version_W));
    if (!target)
        return 0;
    if (!recorder.Recording())
        return target(buffer, capacity);
    Record record = StartRecord(recorder, Function::Get_BIOS_Version_W);
    const uint8_t result = target(buffer, capacity);
    record.tookNs = recorder.Now() - record.atNs;
    record.result = result;
    record.in[0] = capacity;
    record.inCount = 1;
    record.outRead = result != 0;
    if (record.outRead && buffer && capacity > 0) {
        // Up to the terminating zero, or the whole buffer when the library left none.
        size_t length = 0;
        while (length < static_cast<size_t>(capacity) && buffer[length] != u'\0')
            ++length;
        record.text = ostrel::Utf8FromUtf16({ buffer, length });
    }
    recorder.Push(std::move(record));
    return result;
}

int32_t RegisterBatteryCallBackFunction(OstrelCallback callback)
{
    Recorder& recorder = Recorder::Instance();
    return ForwardRegistration(
        Function::RegisterBatteryCallBackFunction, recorder.battery, callback, &BatteryTrampoline);
}

int32_t RegisterSystemAlarmCallBackFunction(OstrelCallback callback)
{
    Recorder& recorder = Recorder::Instance();
    return ForwardRegistration(
        Function::RegisterSystemAlarmCallBackFunction, recorder.system, callback, &SystemTrampoline);
}

} // extern "C"
