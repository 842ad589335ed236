#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/statefiles.h"
#include "common/terminaltext.h"

namespace sim {

namespace {

constexpr std::string_view kFlashHeader = "ostrel-sim-flash 1";

#define OSTREL_FIELD(name, lo, hi)                                                                                     \
    SettingField                                                                                                       \
    {                                                                                                                  \
#name, &Settings::name, lo, hi                                                                                 \
    }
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
std::string Quoted(const std::string& text)
{
    std::string shown;
    for (char c : text.substr(0, 40))
        shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    return "\"" + shown + (text.size() > 40 ? "...\"" : "\"");
}

void ReportFlashProblem(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "ostrel-sim: flash file %s %s; using factory settings\n",
        ostrel::EscapeForTerminal(path).c_str(), reason.c_str());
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

Settings LoadFlash(const std::string& path)
{
    if (path.empty())
        return Settings {};
    // The library writes this file itself and never as a link: one met here
    // was put there by someone else.
    std::string content;
    std::string whyNot;
    if (!ostrel::state::ReadRegularFile(path, kMaxFlashBytes, content, whyNot, ostrel::state::Links::Refuse)) {
        ReportFlashProblem(path, errno == ENOENT ? std::string("does not exist yet") : whyNot);
        return Settings {};
    }
    std::istringstream in(content);
    std::string line;
    if (!std::getline(in, line) || line != kFlashHeader) {
        ReportFlashProblem(path, "is corrupt (bad header)");
        return Settings {};
    }
    Settings settings;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const auto eq = line.find('=');
        const SettingField* field = eq == std::string::npos ? nullptr : FindSettingField(line.substr(0, eq));
        if (!field) {
            ReportFlashProblem(path, "is corrupt (line " + Quoted(line) + ")");
            return Settings {};
        }
        const std::string value = line.substr(eq + 1);
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || number < field->min || number > field->max) {
            ReportFlashProblem(path, "is corrupt (" + std::string(field->name) + " = " + Quoted(value) + ")");
            return Settings {};
        }
        settings.*(field->member) = static_cast<int32_t>(number);
    }
    return settings;
}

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
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    bool written = folder.empty() || ostrel::state::MakePrivateDirectory(folder, whyNot);
    if (!written)
        whyNot = "cannot be written (folder " + ostrel::EscapeForTerminal(folder) + " " + whyNot + ")";
    written = written && ostrel::state::WriteFileAtomically(path, text.str(), whyNot);
    if (!written)
        std::fprintf(stderr, "ostrel-sim: flash file %s %s\n", ostrel::EscapeForTerminal(path).c_str(), whyNot.c_str());
    return written;
}

} // namespace sim
