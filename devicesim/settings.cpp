/*
 * Turns the device's settings into the text of a flash file and back. One table, kFields, drives
 * both directions: it holds each setting's key, its place in Settings and its valid range, so the
 * writer and the parser share the same keys. A text is taken whole or not at all, and a file that
 * cannot be used leaves factory settings and one line on standard error. An empty path skips the
 * disk both ways.
 */
#include "devicesim/settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "common/statefiles.h"
#include "common/terminaltext.h"

#include "devicesim/printable.h"

namespace sim {

namespace {

constexpr std::string_view kFlashHeader = "ostrel-sim-flash 1";

// The key in the file is the member's own identifier, stringised by #name, so renaming a member of
// Settings makes files with the old key corrupt.
#define OSTREL_FIELD(name, lo, hi)                                                                                     \
    SettingField                                                                                                       \
    {                                                                                                                  \
#name, &Settings::name, lo, hi                                                                                 \
    }
// WriteFlash writes the lines in this order, while the parser takes them in any order.
const std::array<SettingField, 27> kFields { {
    OSTREL_FIELD(startupShutdownOption, 0, 3),
    OSTREL_FIELD(delayOffTime, 0, 7),
    OSTREL_FIELD(delayOffEnable, 0, 1),
    OSTREL_FIELD(delayOnTime, 0, 7),
    OSTREL_FIELD(delayOnEnable, 0, 1),
    OSTREL_FIELD(rtcEnable, 0, 1),
    OSTREL_FIELD(alarmHour, 0, 23),
    OSTREL_FIELD(alarmMin, 0, 59),
    OSTREL_FIELD(alarmSec, 0, 59),
    OSTREL_FIELD(watchdogEnable, 0, 1),
    OSTREL_FIELD(watchdogInterval, 3, 255),
    OSTREL_FIELD(gpo1, 0, 1),
    OSTREL_FIELD(gpo2, 0, 1),
    OSTREL_FIELD(wakeOnLan, 0, 1),
    OSTREL_FIELD(panelBrightness, 0, 10),
    OSTREL_FIELD(autoBacklight, 0, 1),
    OSTREL_FIELD(audioVolume, 0, 10),
    OSTREL_FIELD(audioMute, 0, 1),
    OSTREL_FIELD(wwanEnable, 0, 1),
    OSTREL_FIELD(wwanWakeup, 0, 1),
    OSTREL_FIELD(simSlot, 0, 1),
    OSTREL_FIELD(wifi1Enable, 0, 1),
    OSTREL_FIELD(wifi2Enable, 0, 1),
    OSTREL_FIELD(wifi1Power, 0, 1),
    OSTREL_FIELD(wifi2Power, 0, 1),
    OSTREL_FIELD(btEnable, 0, 1),
    OSTREL_FIELD(gpsEnable, 0, 1),
} };
#undef OSTREL_FIELD

// A piece of a damaged file, fit to quote on one line.
std::string Quoted(std::string_view text)
{
    return "\"" + PrintablePrefix(text, 40) + "\"";
}

void ReportFlashProblem(const std::string& path, const std::string& reason)
{
    const std::string line = "ostrel-sim: flash file " + path + " " + reason + "; using factory settings";
    std::fprintf(stderr, "%s\n", ostrel::EscapeForTerminal(line).c_str());
}

// Plain decimal, nothing before or after it.
std::optional<int32_t> Number(std::string_view text)
{
    int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars takes no leading space or plus sign, and the end check refuses a rest: "12x"
    // stops at the x, and "99999999999" sets error as out of range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

FlashResult Corrupt(const std::string& why)
{
    return { std::nullopt, "is corrupt (" + why + ")" };
}

// Starts from the factory settings and overwrites those the text names, so a setting left out
// keeps its default and a text of the header alone gives plain factory settings.
FlashResult ParseFlashLines(std::string_view text)
{
    // Without a newline headerEnd is npos: substr then compares the whole text, and start below
    // becomes text.size(), so the loop does not run.
    const size_t headerEnd = text.find('\n');
    if (text.substr(0, headerEnd) != kFlashHeader)
        return Corrupt("bad header");
    Settings settings;
    std::array<bool, kFields.size()> seen {};
    size_t start = headerEnd == std::string_view::npos ? text.size() : headerEnd + 1;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        const SettingField* field = eq == std::string_view::npos ? nullptr : FindSettingField(line.substr(0, eq));
        if (!field)
            return Corrupt("line " + Quoted(line));
        // FindSettingField returns a pointer into kFields, which makes the difference the row's
        // index: 0 for startupShutdownOption, 6 for alarmHour.
        const size_t index = static_cast<size_t>(field - kFields.data());
        if (seen[index])
            return Corrupt(std::string(field->name) + " given twice");
        seen[index] = true;
        const std::string_view value = line.substr(eq + 1);
        const std::optional<int32_t> number = Number(value);
        // A value is refused, not clamped: watchdogInterval=2 is below its minimum of 3, so the
        // whole text is refused.
        if (!number || *number < field->min || *number > field->max)
            return Corrupt(std::string(field->name) + " = " + Quoted(value));
        settings.*(field->member) = *number;
    }
    return { settings, {} };
}

} // namespace

const std::array<SettingField, 27>& SettingFields()
{
    return kFields;
}

const SettingField* FindSettingField(std::string_view name)
{
    for (const SettingField& field : kFields) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

const SettingField* FindSettingField(int32_t Settings::*member)
{
    for (const SettingField& field : kFields) {
        if (field.member == member)
            return &field;
    }
    return nullptr;
}

std::string FlashPathFromEnvironment(std::string& whyNot)
{
    if (const char* overridePath = std::getenv("OSTREL_SIM_FLASH"); overridePath && *overridePath)
        return overridePath;
    const std::optional<std::string> folder = ostrel::state::StateDirectory(&whyNot);
    return folder ? *folder + "/simulated-flash" : std::string();
}

FlashResult ParseFlashText(std::string_view text)
{
    try {
        return ParseFlashLines(text);
    } catch (const std::exception& e) {
        return { std::nullopt, std::string("cannot be checked (") + e.what() + ")" };
    }
}

Settings LoadFlash(const std::string& path)
{
    if (path.empty())
        return Settings {};
    // The library writes this file itself and never as a link: one met here
    // was put there by someone else.
    std::string content;
    std::string whyNot;
    // Nor is it kept in someone else's folder, such as a shared /tmp.
    const size_t slash = path.rfind('/');
    // The max keeps the root folder: for "/flash" slash is 0 and a plain substr would give an
    // empty name, where one character gives "/".
    const std::string folder
        = slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
    struct stat folderStatus;
    // stat follows links, so the owner checked is that of the folder the path leads to. If stat
    // fails, the read below decides.
    if (::stat(folder.c_str(), &folderStatus) == 0 && folderStatus.st_uid != ::geteuid()) {
        ReportFlashProblem(path, "is in a folder of another user");
        return Settings {};
    }
    if (!ostrel::state::ReadRegularFile(path, kMaxFlashBytes, content, whyNot, ostrel::state::Links::Refuse)) {
        // errno has to be tested before another call can change it.
        ReportFlashProblem(path, errno == ENOENT ? std::string("does not exist yet") : whyNot);
        return Settings {};
    }
    FlashResult flash = ParseFlashText(content);
    if (!flash.settings) {
        ReportFlashProblem(path, flash.problem);
        return Settings {};
    }
    return *flash.settings;
}

// Values are written as they are, so they must already be in their kFields range: one outside it
// makes ParseFlashLines refuse the whole file at the next load.
bool WriteFlash(const std::string& path, const Settings& settings)
{
    if (path.empty())
        return true;
    std::ostringstream text;
    text << kFlashHeader << '\n';
    for (const SettingField& field : kFields)
        text << field.name << '=' << settings.*(field.member) << '\n';

    std::string whyNot;
    const size_t slash = path.rfind('/');
    // Empty for a bare name and for a file straight under the root, and then no folder has to be
    // made.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    bool written = folder.empty() || ostrel::state::MakePrivateDirectory(folder, whyNot);
    if (!written)
        whyNot = "cannot be written (folder " + folder + " " + whyNot + ")";
    // Skipped when the folder failed, which also keeps the folder's reason in whyNot.
    written = written && ostrel::state::WriteFileAtomically(path, text.str(), whyNot);
    // Every part of the line may carry the path's bytes, the inner reason too.
    if (!written)
        std::fprintf(
            stderr, "%s\n", ostrel::EscapeForTerminal("ostrel-sim: flash file " + path + " " + whyNot).c_str());
    return written;
}

} // namespace sim
