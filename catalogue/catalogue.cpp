/*
 * Ties the device library's functions to one table of everything that can be read or set, and does
 * the reading, formatting, parsing and writing through it. An entry names a getter and the
 * position of its value among that getter's out-values; a setting also points to the group whose
 * single set call carries it. A write reads the current values, lays the changes over them,
 * reorders them into the setter's arguments, calls it, then reads back to compare. Entries are
 * matched to groups by address, so both tables are static and callers must not copy their groups.
 */
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <locale.h>
#include <type_traits>
#include <utility>

#include "catalogue/text.h"
#include "device/functions.h"
#include "device/ostrel.h"

namespace catalogue {

namespace {

// ---- Getters ----

template <class T> struct Arity;
// Counts the parameters in the function pointer's type at compile time, so the counts in the
// tables follow the library's declarations and need no upkeep by hand.
template <class R, class... A> struct Arity<R (*)(A...)> : std::integral_constant<int, sizeof...(A)> {
};
template <auto F> constexpr int kArity = Arity<decltype(F)>::value;

// The index pack unfolds into one address per parameter: for two out-values the call becomes
// F(&outs[0], &outs[1]). The array must hold at least as many elements as F has parameters.
template <auto F, size_t... I> int32_t CallWithOuts(int32_t* outs, std::index_sequence<I...>)
{
    return F(&outs[I]...);
}

// Calls F with outs[0..n) as its n out-values; true on success.
template <auto F> bool ReadAll(int32_t* outs)
{
    // Exactly 1 means success; any other result counts as a failure.
    return CallWithOuts<F>(outs, std::make_index_sequence<kArity<F>>()) == 1;
}

template <auto F> bool ReadIgnoringResult(int32_t* outs)
{
    // Read sets the out-values to 0 beforehand, so a call that writes nothing leaves zeros rather
    // than random numbers.
    CallWithOuts<F>(outs, std::make_index_sequence<kArity<F>>());
    return true;
}

// Gives a function's name at compile time. It shares its name with the public NameOf for entries
// below, which turns a value into text.
template <auto F> constexpr std::string_view NameOf()
{
    return ostrel::FunctionName(ostrel::FunctionOf<F>::value);
}

// The getter of F, named and counted from its declaration.
template <auto F, bool (*Read)(int32_t*) = ReadAll<F>> constexpr Getter Reads()
{
    return { NameOf<F>(), kArity<F>, Read };
}

// The one getter of each function, so that the values one call delivers
// share it: entries name it by its function.
template <auto F, bool (*Read)(int32_t*) = ReadAll<F>> constexpr Getter kGetter = Reads<F, Read>();
// Its result says nothing: the window shows both values in any case.
constexpr const Getter& kLibraryGetter = kGetter<Get_DLL_Version, ReadIgnoringResult<Get_DLL_Version>>;
// The BIOS text is read by ReadBiosVersion, not through out-values.
constexpr Getter kBiosGetter { NameOf<Get_BIOS_Version_W>(), 0, nullptr };

// ---- Groups, in the order a profile is applied ----

enum GroupIndex {
    // These numbers index kGroups, so a row moved here must be moved there too. Otherwise settings
    // would silently be written through another group's setter.
    sStartup,
    sDelay,
    sRtc,
    sAlarm,
    // The interval before the switch: enabling first could let a short old
    // interval expire while the new one is still on its way.
    sWatchdogTimer,
    sWatchdogControl,
    sMdo,
    sWakeOnLan,
    sBrightness,
    sVolume,
    sBacklight,
    sMute,
    sWwan,
    sSim,
    sWifi,
    sBt,
    sGps,
    // Gives kGroups its size. A row too many there does not compile, but a forgotten one leaves an
    // empty group at the end, without a getter or setter.
    kGroupCount
};

// The counterpart of CallWithOuts for setters: it passes the values themselves, not their
// addresses.
template <auto F, size_t... I> int32_t CallWithArgs(const int32_t* args, std::index_sequence<I...>)
{
    return F(args[I]...);
}

// Calls F with args[0..n) as its n arguments; true on success.
template <auto F> bool WriteAll(const int32_t* args)
{
    return CallWithArgs<F>(args, std::make_index_sequence<kArity<F>>()) == 1;
}

// The group of setter F: argument i is out-value argFromOut[i] of the getter.
template <auto F, auto Get> constexpr Group Writes(std::array<int, 4> argFromOut, bool setsClockFirst = false)
{
    // The map has room for four arguments, and only the first kArity<F> places are used. Places
    // left out of the braces are 0 and mean nothing when the setter takes fewer arguments.
    return { NameOf<F>(), &kGetter<Get>, kArity<F>, argFromOut, WriteAll<F>, setsClockFirst };
}

constexpr bool kClockFirst = true;

// An example for the delay row: out-values { 2, 3, 1, 0 } are off time, on time, off switch, on
// switch. The map 0, 2, 1, 3 turns them into the arguments 2, 1, 3, 0: off time, off switch, on
// time, on switch. The two watchdog rows share one getter, each passing on just one of its two
// values.
constexpr std::array<Group, kGroupCount> kGroups { {
    Writes<SetStartupShutdownOption, GetStartupShutdownOption>({ 0 }),
    // Get delivers both times, then both switches; Set takes them in pairs.
    Writes<SetDelayTimeOption, GetDelayTimeOption>({ 0, 2, 1, 3 }),
    Writes<SetRTCControl, GetRTCStatus>({ 0 }),
    Writes<SetAlarmTimer, GetAlarmTimer>({ 0, 1, 2 }, kClockFirst),
    Writes<SetWatchdogTimer, GetWatchdogConfig>({ 1 }),
    Writes<SetWatchdogControl, GetWatchdogConfig>({ 0 }),
    Writes<SetMDOControl, GetMDOStatus>({ 0, 1 }),
    Writes<SetWakeOnLanControl, GetWakeOnLanStatus>({ 0 }),
    Writes<SetPanelBrightness, GetPanelBrightness>({ 0 }),
    Writes<SetAudioVolume, GetAudioVolume>({ 0 }),
    Writes<SetAutoBacklightControl, GetAutoBacklightStatus>({ 0 }),
    Writes<SetAudioMuteControl, GetAudioMuteStatus>({ 0 }),
    Writes<SetWWANControl, GetWWANStatus>({ 0, 1 }),
    Writes<SetSIMCardSelect, GetSIMCardStatus>({ 0 }),
    Writes<SetWiFiControl, GetWiFiStatus>({ 0, 1, 2, 3 }),
    Writes<SetBTControl, GetBTStatus>({ 0 }),
    Writes<SetGPSControl, GetGPSStatus>({ 0 }),
} };

// ---- Named values: the texts the window shows for a value read ----

constexpr Name kSwitch[] = { { 0, "Disable" }, { 1, "Enable" } };
// Setting takes an entry's smallest and largest value from the first and last row of such a table,
// so the rows must stay in ascending order of value.
constexpr Name kLevel[] = { { 0, "Low" }, { 1, "High" } };
constexpr Name kMute[] = { { 0, "Unmute" }, { 1, "Mute" } };
constexpr Name kSim[] = { { 0, "SIM Card 1" }, { 1, "SIM Card 2" } };
constexpr Name kIgnition[] = { { 0, "OFF" }, { 1, "ON" } };
constexpr Name kVoltageLevel[] = {
    { 0, "11.5V / 10.5V       23.0V / 21.0V" },
    { 1, "12.0V / 11.0V       24.0V / 22.0V" },
    { 2, "12.5V / 11.0V       25.0V / 22.0V" },
    { 3, "12.5V / 11.5V       25.0V / 23.0V" },
};
constexpr Name kPowerType[] = { { 0, "Reserved(9~48V)" }, { 1, "9~48V" }, { 2, "24V" }, { 3, "12V" } };
constexpr Name kDelayOff[] = { { 0, "20 sec" }, { 1, "1 Min" }, { 2, "5 Mins" }, { 3, "10 Mins" }, { 4, "30 Mins" },
    { 5, "1 Hour" }, { 6, "6 Hours" }, { 7, "18 Hours" } };
constexpr Name kDelayOn[] = { { 0, "10 sec" }, { 1, "30 sec" }, { 2, "1 Min" }, { 3, "5 Mins" }, { 4, "10 Mins" },
    { 5, "15 Mins" }, { 6, "30 Mins" }, { 7, "1 Hour" } };
constexpr Name kBatteryStatus[]
    = { { 0, "N/A" }, { 1, "Charge Finish." }, { 2, "Charge Now." }, { 3, "Discharge Now." }, { 4, "Charge Stop." } };

// ---- The lists' texts, where they differ from the read texts ----

// The lists say "Sec" where the read texts say "sec", and the delay-on list
// writes "1Min" without the blank.
constexpr Name kDelayOffChoices[] = { { 0, "20 Sec" }, { 1, "1 Min" }, { 2, "5 Mins" }, { 3, "10 Mins" },
    { 4, "30 Mins" }, { 5, "1 Hour" }, { 6, "6 Hours" }, { 7, "18 Hours" } };
// The numbers must agree with those of the read texts: a choice stands for the value written, and
// the same value is later shown with its read text.
constexpr Name kDelayOnChoices[] = { { 0, "10 Sec" }, { 1, "30 Sec" }, { 2, "1Min" }, { 3, "5 Mins" }, { 4, "10 Mins" },
    { 5, "15 Mins" }, { 6, "30 Mins" }, { 7, "1 Hour" } };

// Together these stand for no bounds at all, for readings and versions whose number is not
// limited.
constexpr int32_t kAny = INT32_MIN;
constexpr int32_t kAll = INT32_MAX;

constexpr Entry Setting(std::string_view key, const Getter& getter, int position, int group,
    std::span<const Name> names, std::string_view label, std::span<const Name> choices = {})
{
    // names must not be empty, since its first and last rows supply the bounds. For the eight
    // delay times that gives 0 and 7. Without separate choices, the lists fall back on names.
    return { key, Kind::Setting, &getter, position, &kGroups[group], "", names.front().value, names.back().value, names,
        choices, Format::Named, nullptr, 0.0, label, {} };
}

constexpr Entry Number(std::string_view key, const Getter& getter, int position, int group, int32_t min, int32_t max,
    std::string_view unit, const char* cformat, std::string_view label)
{
    // With no names, InRange and Allowed use min and max instead. The divisor 0.0 means the value
    // is formatted as an integer, so cformat needs an integer conversion such as %d.
    return { key, Kind::Setting, &getter, position, &kGroups[group], unit, min, max, {}, {}, Format::Printf, cformat,
        0.0, label, {} };
}

constexpr Entry Named(std::string_view key, const Getter& getter, int position, std::span<const Name> names,
    std::string_view label, Metric metric)
{
    // A reading has no group, so EntriesOf never returns it and no write can include it. What
    // counts as in range is decided by the names, not by the open bounds.
    return { key, Kind::Reading, &getter, position, nullptr, "", kAny, kAll, names, {}, Format::Named, nullptr, 0.0,
        label, metric };
}

// min and max bound what the daemon takes for a true reading; the window shows any value.
constexpr Entry Measured(std::string_view key, const Getter& getter, std::string_view unit, int32_t min, int32_t max,
    const char* cformat, double divisor, std::string_view label, Metric metric)
{
    // The divisor decides the type handed to cformat: a divisor other than 0 passes a double and
    // needs %f, while 0.0 passes an integer and needs %d. A mismatch would not be caught here, as
    // the format is only a pointer.
    return { key, Kind::Reading, &getter, 0, nullptr, unit, min, max, {}, {}, Format::Printf, cformat, divisor, label,
        metric };
}

constexpr Entry Version(
    std::string_view key, const Getter& getter, Format format, std::string_view label, const char* cformat = nullptr)
{
    // cformat stays null except with Format::Printf, the one format that uses it.
    return { key, Kind::Version, &getter, 0, nullptr, "", kAny, kAll, {}, {}, format, cformat, 0.0, label, {} };
}

constexpr std::string_view kDigitalInputHelp = "Digital input level: 1 high, 0 low.";

// The number after each getter is the position in that getter's out-values, not in the setter's
// arguments. Entries sharing a getter must agree on its order: the delay switches are at 2 and 3,
// their times at 0 and 1. The array's size follows from the list, so a new entry needs no count
// changed.
const std::array kEntries {
    // System 1
    Setting("startup_shutdown_voltage", kGetter<GetStartupShutdownOption>, 0, sStartup, kVoltageLevel, "Voltage Level"),
    Named("ignition", kGetter<GetIgnitionStatus>, 0, kIgnition, "Ignition",
        { "ignition_on", "1 while the ignition is on, 0 while it is off.", "", "" }),
    // Physical bounds, wide of every supply (the 9~48 V input and its over-voltage) and battery.
    Measured("supply_voltage", kGetter<GetSupplyVoltage>, "mV", 0, 60000, "%2.1f V", 1000.0, "Input Voltage",
        { "supply_voltage", "Input supply voltage.", "", "" }),
    Measured("input_frequency", kGetter<GetInputFrequency>, "Hz", 0, 10000, "%d Hz", 0.0, "Frequency-In",
        { "input_frequency", "Input frequency.", "", "" }),
    Named("power_type", kGetter<GetPowerType>, 0, kPowerType, "Power Type",
        { "power_type", "Power type: 1 for the state it is in, 0 for the others.", "", "" }),
    // System 2
    Setting("power_off_delay", kGetter<GetDelayTimeOption>, 2, sDelay, kSwitch, "Power Off Delay"),
    Setting("delay_off_time", kGetter<GetDelayTimeOption>, 0, sDelay, kDelayOff, "Delay Off Time", kDelayOffChoices),
    Setting("power_on_delay", kGetter<GetDelayTimeOption>, 3, sDelay, kSwitch, "Power On Delay"),
    Setting("delay_on_time", kGetter<GetDelayTimeOption>, 1, sDelay, kDelayOn, "Delay On Time", kDelayOnChoices),
    Setting("rtc_wakeup", kGetter<GetRTCStatus>, 0, sRtc, kSwitch, "RTC Wake Up"),
    Number("alarm_hour", kGetter<GetAlarmTimer>, 0, sAlarm, 0, 23, "", "%d", "Timer Setting Hour"),
    Number("alarm_minute", kGetter<GetAlarmTimer>, 1, sAlarm, 0, 59, "", "%d", "Timer Setting Min"),
    Number("alarm_second", kGetter<GetAlarmTimer>, 2, sAlarm, 0, 59, "", "%d", "Timer Setting Sec"),
    Setting("watchdog", kGetter<GetWatchdogConfig>, 0, sWatchdogControl, kSwitch, "WDT"),
    Number("watchdog_interval", kGetter<GetWatchdogConfig>, 1, sWatchdogTimer, 3, 255, "s", "%d Sec", "Time interval"),
    // I/O
    Setting("gpo1", kGetter<GetMDOStatus>, 0, sMdo, kLevel, "GPO1"),
    Setting("gpo2", kGetter<GetMDOStatus>, 1, sMdo, kLevel, "GPO2"),
    Named("gpi1", kGetter<GetMDIStatus>, 0, kLevel, "GPI1", { "digital_input_high", kDigitalInputHelp, "input", "" }),
    Named("gpi2", kGetter<GetMDIStatus>, 1, kLevel, "GPI2", { "digital_input_high", kDigitalInputHelp, "input", "" }),
    Setting("wake_on_lan", kGetter<GetWakeOnLanStatus>, 0, sWakeOnLan, kSwitch, "Wake On Lan"),
    Number("panel_brightness", kGetter<GetPanelBrightness>, 0, sBrightness, 0, 10, "", "%d", "Panel Brightness"),
    Number("audio_volume", kGetter<GetAudioVolume>, 0, sVolume, 0, 10, "", "%d", "Audio Volume"),
    Setting("auto_backlight", kGetter<GetAutoBacklightStatus>, 0, sBacklight, kSwitch, "Auto Backlight"),
    Setting("speaker", kGetter<GetAudioMuteStatus>, 0, sMute, kMute, "Speaker"),
    // Module
    Setting("wwan", kGetter<GetWWANStatus>, 0, sWwan, kSwitch, "WWAN"),
    Setting("wwan_wakeup", kGetter<GetWWANStatus>, 1, sWwan, kSwitch, "WWAN Wakeup"),
    Setting("sim_card", kGetter<GetSIMCardStatus>, 0, sSim, kSim, "SIM card (WWAN)"),
    Setting("wifi_cn4", kGetter<GetWiFiStatus>, 0, sWifi, kSwitch, "WiFi (CN4)"),
    Setting("wifi_cn2", kGetter<GetWiFiStatus>, 1, sWifi, kSwitch, "WiFi (CN2)"),
    Number("wifi_cn4_power", kGetter<GetWiFiStatus>, 2, sWifi, 0, 1, "", "%d", "WiFi (CN4) power"),
    Number("wifi_cn2_power", kGetter<GetWiFiStatus>, 3, sWifi, 0, 1, "", "%d", "WiFi (CN2) power"),
    Setting("bluetooth", kGetter<GetBTStatus>, 0, sBt, kSwitch, "BT (CN4)"),
    Setting("gps", kGetter<GetGPSStatus>, 0, sGps, kSwitch, "GPS"),
    // Battery
    Named("battery_status", kGetter<GetBackupBatteryStatus>, 0, kBatteryStatus, "Backup Battery Status",
        { "backup_battery_status", "Backup battery status: 1 for the state it is in, 0 for the others.", "", "" }),
    Measured("battery_voltage", kGetter<GetBackupBatteryVoltage>, "mV", 0, 20000, "%2.1f V", 1000.0,
        "Backup Battery Voltage", { "backup_battery_voltage", "Backup battery voltage.", "", "" }),
    Measured("battery_temperature", kGetter<GetBackupBatteryTemperature>, "°C", -60, 150, "%d°C", 0.0,
        "Backup Battery Temperature", { "backup_battery_temperature", "Backup battery temperature.", "", "" }),
    // Versions
    Version("library_version", kLibraryGetter, Format::LibraryVersion, "DLL ver"),
    Version("bios_version", kBiosGetter, Format::Text, "BIOS Version"),
    Version("mcu_version", kGetter<GetMCUVersion>, Format::Printf, "MCU Version", "ZR417R%02d"),
    Version("hardware_version", kGetter<GetHWVersion>, Format::PcbLetter, "PCB"),
    Version("firmware_version", kGetter<GetDTPVersion>, Format::Printf, "MCU DTP", "%d"),
    Version("bootloader_version", kGetter<GetBLVersion>, Format::Printf, "MCU BL", "%d"),
};

// Formats in the C locale: the device's texts read "12.6 V" under every
// language, never "12,6 V".
std::string CFormatted(const char* format, auto value)
{
    // Made once, on the first call, and kept until the program ends, so formatting does not build
    // a locale each time.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t {});
    // uselocale changes the calling thread alone, so other threads keep their language. The old
    // locale is put back right after formatting, before the result is built.
    const locale_t previous = uselocale(cLocale);
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    uselocale(previous);
    // snprintf returns the length the full text would have had. Capping it at 63 keeps a cut text
    // from being read past the buffer, and a negative result, an error, gives an empty string.
    return std::string(buffer, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// For whole numbers, which need no switch of locale; the buffer rules are those of CFormatted.
std::string Printf(const char* format, auto... args)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// Lower case without blanks: how names are compared.
std::string Folded(std::string_view text)
{
    std::string folded;
    // The characters are taken as unsigned because isspace and tolower are undefined for negative
    // values, which bytes outside ASCII can be. "SIM Card 1" becomes "simcard1".
    for (unsigned char c : text) {
        if (!std::isspace(c))
            folded += static_cast<char>(std::tolower(c));
    }
    return folded;
}

} // namespace

std::span<const Entry> Entries()
{
    // The span points into static storage, so it and pointers to its entries stay valid for the
    // whole run.
    return kEntries;
}

std::span<const Group> Groups()
{
    return kGroups;
}

const Entry* Find(std::string_view key)
{
    // Keys are compared exactly, including case, and an unknown key gives nullptr. Callers can
    // keep the pointer.
    for (const Entry& entry : kEntries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

std::vector<const Entry*> EntriesOf(const Group& group)
{
    std::vector<const Entry*> entries;
    for (const Entry& entry : kEntries) {
        // Compares addresses, so group must be an element of Groups(); a copy with the same
        // contents would find nothing. The result keeps the table's order.
        if (entry.group == &group)
            entries.push_back(&entry);
    }
    return entries;
}

std::optional<std::string_view> NameOf(const Entry& entry, int32_t value)
{
    // Looks only in the read texts. ChoiceOf gives the wording used in the lists.
    for (const Name& name : entry.names) {
        if (name.value == value)
            return name.text;
    }
    return std::nullopt;
}

std::string Text(const Entry& entry, int32_t value)
{
    // Builds out-values that all hold the one value, enough to reach the entry's position and at
    // least two because the library version reads two. An entry at position 3 gets four. A library
    // version given as a single 5 would therefore read "5.5".
    return Text(entry, Outs(static_cast<size_t>(std::max(entry.position + 1, 2)), value));
}

std::string Text(const Entry& entry, const std::vector<int32_t>& outs)
{
    // at() throws std::out_of_range when outs is too short for the entry, so outs must come from
    // the entry's own getter.
    const int32_t value = outs.at(static_cast<size_t>(entry.position));
    switch (entry.format) {
    case Format::Named:
        // A value outside the table is shown as "Undefined" and not treated as an error, so an
        // unexpected reading still displays.
        return std::string(NameOf(entry, value).value_or("Undefined"));
    case Format::Printf:
        // 12600 mV with divisor 1000.0 becomes 12.6 and, through "%2.1f V", "12.6 V".
        if (entry.divisor != 0.0)
            return CFormatted(entry.cformat, static_cast<double>(value) / entry.divisor);
        return CFormatted(entry.cformat, value);
    case Format::PcbLetter: {
        // Only versions that give a printable letter show one.
        const int64_t code = int64_t { value } + 65;
        // 0 gives "A" and 1 gives "B". Values from -33 to 61 fall on printable characters and all
        // others show "?".
        return code >= 0x20 && code < 0x7F ? std::string(1, static_cast<char>(code)) : std::string("?");
    }
    case Format::LibraryVersion:
        // Out-values 3 and 2 give "3.2".
        return Printf("%d.%d", outs.at(0), outs.at(1));
    // Such an entry has no number of its own to format. If one is passed all the same, it leaves
    // the switch and is shown as a plain decimal.
    case Format::Text:
        break;
    }
    return std::to_string(value);
}

BaseUnit BaseUnitOf(const Entry& entry)
{
    // The factor turns a raw reading into the base unit named by the suffix: 12600 mV times 0.001
    // is 12.6 volts. Units are matched by their exact text, so a new spelling in the table would
    // lose its suffix and scaling.
    if (entry.unit == "mV")
        return { "_volts", 0.001 };
    if (entry.unit == "Hz")
        return { "_hertz", 1.0 };
    if (entry.unit == "°C")
        return { "_celsius", 1.0 };
    if (entry.unit == "s")
        return { "_seconds", 1.0 };
    return { "", 1.0 };
}

std::string MetricName(const Entry& entry)
{
    // An empty result means the entry is not a metric, as with settings and versions. Otherwise
    // supply_voltage in mV becomes "ostrel_supply_voltage_volts".
    if (entry.metric.name.empty())
        return {};
    return "ostrel_" + std::string(entry.metric.name) + std::string(BaseUnitOf(entry).suffix);
}

bool InRange(const Entry& entry, int32_t value)
{
    // For named entries only listed values count, so a gap in a table would be refused even
    // between its first and last row. For the others both bounds are included.
    if (!entry.names.empty())
        return NameOf(entry, value).has_value();
    return value >= entry.min && value <= entry.max;
}

std::optional<int32_t> ParseValue(const Entry& entry, std::string_view given)
{
    int32_t number = 0;
    const char* end = given.data() + given.size();
    if (!given.empty()) {
        const auto [ptr, ec] = std::from_chars(given.data(), end, number);
        // The whole text has to be a number. "5 Mins" stops after the 5 and a number too large for
        // 32 bits reports an error, so both are tried as names instead. The number is not checked
        // against the entry's range; InRange does that.
        if (ec == std::errc() && ptr == end)
            return number;
    }
    return FindName(entry, given);
}

std::optional<int32_t> FindName(const Entry& entry, std::string_view given)
{
    const std::string folded = Folded(given);
    // Text of nothing but blanks folds to an empty string and names no value.
    if (folded.empty())
        return std::nullopt;
    // Accepts the read texts and the list texts, ignoring case and blanks, so "1min", "1 Min" and
    // "1Min" all find the same delay.
    for (const auto names : { entry.names, entry.choices }) {
        for (const Name& name : names) {
            if (Folded(name.text) == folded)
                return name.value;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> ChoiceOf(const Entry& entry, int32_t value)
{
    for (const Name& name : Choices(entry)) {
        if (name.value == value)
            return name.text;
    }
    return std::nullopt;
}

std::span<const Name> Choices(const Entry& entry)
{
    // Separate list texts replace the read texts as a whole; the two are not merged.
    return entry.choices.empty() ? entry.names : entry.choices;
}

std::string Allowed(const Entry& entry)
{
    // Gives "3 to 255" for the watchdog interval, while a switch reads 0 "Disable", 1 "Enable"
    // with the wording of the lists.
    if (entry.names.empty())
        return std::to_string(entry.min) + " to " + std::to_string(entry.max);
    std::string text;
    for (const Name& name : Choices(entry))
        text += (text.empty() ? "" : ", ") + std::to_string(name.value) + " \"" + std::string(name.text) + "\"";
    return text;
}

std::optional<Outs> Read(const Getter& getter)
{
    // The count comes from the getter's own declaration, so the call cannot write past the vector.
    // The zeros matter to a getter whose result is ignored.
    Outs outs(static_cast<size_t>(getter.outCount), 0);
    // The BIOS getter has no read function and always ends here; its text comes from
    // ReadBiosVersion. A failed call gives no values at all, even if it had filled some.
    if (!getter.read || !getter.read(outs.data()))
        return std::nullopt;
    return outs;
}

std::optional<std::string> ReadBiosVersion()
{
    char16_t buffer[32] = {};
    if (Get_BIOS_Version_W(buffer, 32) == 0)
        return std::nullopt;
    // The library may fill all 32 characters without a terminating zero.
    const auto* end = std::find(std::begin(buffer), std::end(buffer), u'\0');
    // The length is passed on explicitly, so a full buffer is read to its 32nd character and no
    // further. An empty text is a success with an empty string, not a failure.
    return text::Utf8(std::u16string_view(buffer, static_cast<size_t>(end - buffer)));
}

TimeOfDay LocalTimeOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // Fills a local structure, unlike localtime, whose shared result another thread could
    // overwrite.
    localtime_r(&now, &local);
    return { local.tm_hour, local.tm_min, local.tm_sec };
}

std::vector<int32_t> ArgumentsFor(const Group& group, const Outs& current, const Overlay& overlay)
{
    // Works on a copy in the getter's order and reorders last. With watchdog values { 1, 30 } and
    // a new interval of 60 the copy is { 1, 60 }, and the timer group, which maps argument 0 to
    // out-value 1, passes just 60. Overlay entries must belong to this group's getter, as their
    // positions index its values.
    Outs outs = current;
    for (const auto& [entry, value] : overlay)
        outs.at(static_cast<size_t>(entry->position)) = value;
    std::vector<int32_t> args;
    for (int i = 0; i < group.argCount; ++i)
        args.push_back(outs.at(static_cast<size_t>(group.argFromOut[static_cast<size_t>(i)])));
    return args;
}

bool Changes(const Group&, const Outs& current, const Overlay& overlay)
{
    // True if at least one wanted value differs from the current one; an empty overlay changes
    // nothing.
    return std::any_of(overlay.begin(), overlay.end(),
        [&](const auto& change) { return current.at(static_cast<size_t>(change.first->position)) != change.second; });
}

WriteResult Write(const Group& group, const Overlay& overlay, const Clock& clock)
{
    // A set call carries all the values of its group at once, so those not being changed must be
    // known first. If they cannot be read nothing is written, as guessed values would overwrite
    // good settings.
    const std::optional<Outs> current = Read(*group.getter);
    if (!current)
        return { WriteResult::Status::ReadFailed, {}, {}, std::string(group.getter->function) + " failed" };
    return WriteFrom(group, *current, overlay, clock);
}

WriteResult WriteFrom(const Group& group, const Outs& current, const Overlay& overlay, const Clock& clock)
{
    using Status = WriteResult::Status;
    // Values missing from the overlay are written back from current, so an outdated current would
    // undo changes made since it was read. The status starts as Applied and is replaced by the
    // first step that fails.
    WriteResult result { Status::Applied, current, {}, {} };
    if (group.setsClockFirst) {
        const TimeOfDay now = clock();
        // The clock is set before the alarm that is to run by it, and a failure here leaves the
        // alarm untouched. If a later step fails, the clock keeps its new time; nothing is rolled
        // back.
        if (SetRTCTimer(now.hour, now.minute, now.second) != 1) {
            result.status = Status::ClockFailed;
            result.reason = "SetRTCTimer failed";
            return result;
        }
    }
    const std::vector<int32_t> args = ArgumentsFor(group, current, overlay);
    if (!group.write(args.data())) {
        result.status = Status::SetFailed;
        result.reason = std::string(group.setter) + " failed";
        return result;
    }
    // The setter's own success is not taken as proof: the device is asked again. A failure here
    // differs from SetFailed, because the new values may well be in force.
    const std::optional<Outs> after = Read(*group.getter);
    if (!after) {
        result.status = Status::ReadBackFailed;
        result.reason = std::string(group.getter->function) + " failed after " + std::string(group.setter);
        return result;
    }
    // Stored before the comparison, so a caller told NotTaken can still see what the device holds
    // now.
    result.after = *after;
    for (const auto& [entry, value] : overlay) {
        const int32_t now = after->at(static_cast<size_t>(entry->position));
        // Only the values asked for are compared, and the first mismatch ends the check. A
        // brightness of 8 that reads back as 7 gives "panel_brightness reads 7 after setting 8".
        if (now != value) {
            result.status = Status::NotTaken;
            result.reason
                = std::string(entry->key) + " reads " + std::to_string(now) + " after setting " + std::to_string(value);
            return result;
        }
    }
    return result;
}

} // namespace catalogue
