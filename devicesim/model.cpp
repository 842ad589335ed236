/*
 * Moves the simulated device through time. Advance walks from the present to its target in stops,
 * and at each one applies scripted steps, then live movement, then the limit checks, appending
 * notifications to the caller's list. Readings are the state these stages share; a change from
 * outside also sets the resting value that the live movement wanders around. NextChangeMs predicts
 * the next stop that matters, so its rules have to stay in step with those of Advance and
 * LiveTick.
 */
#include "devicesim/model.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace sim {

namespace {

#define OSTREL_READING(name, lo, hi)                                                                                   \
    ReadingField                                                                                                       \
    {                                                                                                                  \
#name, &Readings::name, lo, hi                                                                                 \
    }
// The limits are only carried here; SetReading stores a value without checking it against them.
const std::array<ReadingField, 14> kReadingFields { {
    OSTREL_READING(powerType, 0, 3),
    OSTREL_READING(ignition, 0, 1),
    OSTREL_READING(supplyVoltage, 0, 60000),
    OSTREL_READING(inputFrequency, 0, 1000),
    OSTREL_READING(gpi1, 0, 1),
    OSTREL_READING(gpi2, 0, 1),
    OSTREL_READING(batteryStatus, 0, 4),
    OSTREL_READING(batteryVoltage, 0, 5000),
    OSTREL_READING(batteryTemperature, -40, 125),
    OSTREL_READING(systemTemperature, -40, 125),
    OSTREL_READING(mcuVersion, 0, 999),
    OSTREL_READING(hwVersion, 0, 25),
    OSTREL_READING(dtpVersion, 0, 999),
    OSTREL_READING(blVersion, 0, 999),
} };
#undef OSTREL_READING

// Below this the backup battery cannot be charged from the supply.
constexpr int32_t kChargingSupply = 9000;
// Charging ends at 4150 mV, and a finished battery stays finished until it is at 4050 mV or lower.
// At 4100 mV the status therefore depends on history: 1 stays 1, while 3 with the supply back
// becomes 2.
constexpr int32_t kBatteryFull = 4150;
constexpr int32_t kBatteryRecharge = 4050;
constexpr int32_t kBatteryMax = 4200;
constexpr int32_t kBatteryEmpty = 2800;
constexpr int32_t kChargeStopTemperature = 45;

constexpr int32_t kSecondsPerDay = 24 * 3600;

// The live readings move on multiples of this (supply; frequency, battery and
// temperatures on multiples of it); the inputs flip at their own moments.
constexpr int64_t kLiveMoveMs = 250;

// A latch with hysteresis: raised once when `on` becomes true, re-armed when `off` does.
bool Raise(bool& active, bool on, bool off)
{
    // Returns true only on the crossing itself. With a limit of 16000 and a hysteresis of 500,
    // 16001 raises once, 15600 changes nothing, and 15499 re-arms silently for the next crossing.
    if (!active && on) {
        active = true;
        return true;
    }
    if (active && off)
        active = false;
    return false;
}

} // namespace

const std::array<ReadingField, 14>& ReadingFields()
{
    return kReadingFields;
}

const ReadingField* FindReadingField(std::string_view name)
{
    // Names match exactly, and an unknown one gives null. The pointer refers to the static table,
    // so timeline steps can keep it.
    for (const ReadingField& field : kReadingFields) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

Model::Model(Settings savedFlash, std::string flashPath, int32_t rtcSecondsOfDay)
    : working(savedFlash)
    , flash(savedFlash)
    , m_flashPath(std::move(flashPath))
    , m_rtcSecondsAtSet(rtcSecondsOfDay)
{
    m_supply.resting = readings.supplyVoltage;
    m_frequency.resting = readings.inputFrequency;
    m_batteryTemperature.resting = readings.batteryTemperature;
    m_systemTemperature.resting = readings.systemTemperature;
    m_nextGpiToggle = { 7000, 11000 };
}

void Model::SetTimeline(std::vector<TimelineStep> timeline)
{
    // Stability matters: steps with the same time keep their given order, so the later one wins
    // when both set a reading.
    std::stable_sort(
        timeline.begin(), timeline.end(), [](const TimelineStep& a, const TimelineStep& b) { return a.atMs < b.atMs; });
    m_timeline = std::move(timeline);
    m_nextStep = 0;
}

void Model::SetReading(const ReadingField& field, int32_t value)
{
    readings.*(field.member) = value;
    m_conditionsPending = true;
    // The offset restarts at zero with the new resting value; otherwise the next live move would
    // pull the reading back towards the old one.
    if (field.member == &Readings::supplyVoltage)
        m_supply = { value, 0 };
    else if (field.member == &Readings::inputFrequency)
        m_frequency = { value, 0 };
    else if (field.member == &Readings::batteryTemperature)
        m_batteryTemperature = { value, 0 };
    else if (field.member == &Readings::systemTemperature)
        m_systemTemperature = { value, 0 };
    else if (live && (field.member == &Readings::ignition || field.member == &Readings::powerType))
        FollowPowerSupply();
}

// Ignition and power type decide where the supply rests: on the battery or
// on the alternator.
void Model::FollowPowerSupply()
{
    const PowerProfile profile = ProfileOf(readings.powerType);
    m_supply = { readings.ignition ? profile.restingIgnitionOn : profile.restingIgnitionOff, 0 };
    m_frequency = { profile.frequency, 0 };
    readings.supplyVoltage = m_supply.resting;
    readings.inputFrequency = m_frequency.resting;
}

void Model::SetRtcTime(int32_t hour, int32_t minute, int32_t second)
{
    m_rtcSecondsAtSet = hour * 3600 + minute * 60 + second;
    m_rtcSetAt = m_now;
}

int32_t Model::RtcSecondsOfDay() const
{
    // Time is counted from the last setting and wraps at midnight: set to 23:59:50 (86390), 20
    // simulated seconds later gives 86410 % 86400 = 10.
    return static_cast<int32_t>((m_rtcSecondsAtSet + (m_now - m_rtcSetAt) / 1000) % kSecondsPerDay);
}

bool Model::SaveFlash()
{
    // The in-memory flash copy changes only after the write succeeded, so a failed save leaves it
    // at the earlier settings.
    if (!WriteFlash(m_flashPath, working))
        return false;
    flash = working;
    return true;
}

void Model::Advance(int64_t ms, std::vector<Notification>& out)
{
    const int64_t target = m_now + std::max<int64_t>(ms, 0);
    while (m_now < target) {
        // Stop at every tick of the live behaviour and at every scripted moment.
        int64_t next = std::min(target, (m_now / kTickMs + 1) * kTickMs);
        // A step may already be overdue, for instance when the timeline was set late. The lower
        // bound of m_now + 1 keeps time from standing still or running backwards.
        if (m_nextStep < m_timeline.size())
            next = std::min(next, std::max(m_timeline[m_nextStep].atMs, m_now + 1));
        m_now = next;
        // Steps come before the tick and the checks, so a scripted reading is judged at its own
        // moment, and scripted notifications precede those the limits raise.
        ApplyDueSteps(out);
        if (live && m_now % kTickMs == 0)
            LiveTick();
        CheckConditions(out);
        m_conditionsPending = false;
    }
}

int64_t Model::NextChangeMs() const
{
    int64_t next = std::numeric_limits<int64_t>::max();
    if (m_conditionsPending)
        next = m_now + 1;
    if (m_nextStep < m_timeline.size())
        next = std::min(next, std::max(m_timeline[m_nextStep].atMs, m_now + 1));
    if (live) {
        // The slower movements at 1000, 2000 and 5000 ms fall on multiples of 250 too, so this one
        // bound covers them. A new live period has to keep to that or be added here.
        next = std::min(next, (m_now / kLiveMoveMs + 1) * kLiveMoveMs);
        // Inputs flip at the first 50 ms tick at or after their moment, so this bound may be early
        // but not late: 7123 is reported, 7150 is when it flips.
        for (int64_t toggle : m_nextGpiToggle)
            next = std::min(next, std::max(toggle, m_now + 1));
    }
    return next;
}

void Model::ApplyDueSteps(std::vector<Notification>& out)
{
    while (m_nextStep < m_timeline.size() && m_timeline[m_nextStep].atMs <= m_now) {
        const TimelineStep& step = m_timeline[m_nextStep++];
        for (const ReadingChange& change : step.readings)
            SetReading(*change.field, change.value);
        // Scripted codes bypass the latches, so a limit crossed at the same moment is still
        // reported separately.
        if (step.systemEvent)
            out.push_back({ Notification::Kind::SystemEvent, *step.systemEvent });
        if (step.batteryAlarm)
            out.push_back({ Notification::Kind::BatteryAlarm, *step.batteryAlarm });
    }
}

// Both ends are included: Random(-40, 40) takes a remainder from 0 to 80 and adds it to -40. The
// state must not be zero, or it would stay zero. An added or reordered call shifts all later
// values.
int32_t Model::Random(int32_t lo, int32_t hi)
{
    // xorshift32: the same sequence on every platform, so runs repeat.
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    return lo + static_cast<int32_t>(m_random % static_cast<uint32_t>(hi - lo + 1));
}

void Model::LiveTick()
{
    // The offset, not the reading, is clamped: resting at 13800 with offset 130, a draw of 35
    // gives 165, held to 150, so 13950.
    auto wander = [this](Drift& drift, int32_t step, int32_t limit) {
        drift.offset = std::clamp(drift.offset + Random(-step, step), -limit, limit);
        return drift.resting + drift.offset;
    };
    if (m_now % kLiveMoveMs == 0)
        readings.supplyVoltage = std::max(0, wander(m_supply, 40, 150));
    if (m_now % 2000 == 0)
        readings.inputFrequency = std::max(0, wander(m_frequency, 1, 1));
    if (m_now % 5000 == 0) {
        readings.batteryTemperature = wander(m_batteryTemperature, 1, 2);
        readings.systemTemperature = wander(m_systemTemperature, 1, 3);
    }
    for (size_t i = 0; i < m_nextGpiToggle.size(); ++i) {
        if (m_now >= m_nextGpiToggle[i]) {
            int32_t& gpi = i == 0 ? readings.gpi1 : readings.gpi2;
            gpi = gpi ? 0 : 1;
            m_nextGpiToggle[i] = m_now + Random(4000, 15000);
        }
    }
    // Runs last so that the charging decision sees this tick's supply and temperature.
    if (m_now % 1000 == 0)
        UpdateBattery();
}

// The status the charging cycle would report now; 0 means no battery and stays.
int32_t Model::ChargingStatus() const
{
    const Readings& r = readings;
    if (r.batteryStatus == 0)
        return 0;
    if (r.supplyVoltage < kChargingSupply)
        return 3;
    if (r.batteryTemperature >= kChargeStopTemperature)
        return 4;
    if (r.batteryVoltage >= kBatteryFull || (r.batteryStatus == 1 && r.batteryVoltage > kBatteryRecharge))
        return 1;
    return 2;
}

void Model::UpdateBattery()
{
    // A status set from outside holds until the cycle itself moves on.
    const int32_t status = ChargingStatus();
    // The comparison is with the cycle's previous answer, not the reading. If that answer was 2
    // and a scenario sets 4, the status stays 4 while the answer remains 2, and the voltage stands
    // still. The initial -1 makes the first pass take over the computed status.
    if (status != m_lastChargingStatus) {
        m_lastChargingStatus = status;
        readings.batteryStatus = status;
    }
    // Called once per simulated second, so charging from 4050 to 4150 mV takes 50 seconds;
    // discharging runs at half that rate.
    if (readings.batteryStatus == 2)
        readings.batteryVoltage = std::min(kBatteryMax, readings.batteryVoltage + 2);
    else if (readings.batteryStatus == 3)
        readings.batteryVoltage = std::max(kBatteryEmpty, readings.batteryVoltage - 1);
}

void Model::CheckConditions(std::vector<Notification>& out)
{
    // Limits are looked up on each pass, so a new power type applies at once, while the latches
    // keep their state.
    const PowerProfile profile = ProfileOf(readings.powerType);
    const int32_t over = thresholds.overVoltage.value_or(profile.overVoltage);
    const int32_t lower = thresholds.lowerVoltage.value_or(profile.lowerVoltage);
    const int32_t supply = readings.supplyVoltage;
    const int32_t board = readings.systemTemperature;

    uint8_t events = 0;
    if (Raise(m_overVoltage, supply > over, supply < over - kVoltageHysteresis))
        events |= kOverVoltage;
    if (Raise(m_lowerVoltage, supply<lower, supply> lower + kVoltageHysteresis))
        events |= kLowerVoltage;
    if (Raise(m_overTemperature, board > thresholds.overTemperature,
            board < thresholds.overTemperature - kTemperatureHysteresis))
        events |= kOverTemperature;
    if (Raise(m_lowerTemperature,
            board<thresholds.lowerTemperature, board> thresholds.lowerTemperature + kTemperatureHysteresis))
        events |= kLowerTemperature;
    // Conditions raised in the same pass share one notification: over-voltage and lower
    // temperature together give 1 | 8 = 9.
    if (events)
        out.push_back({ Notification::Kind::SystemEvent, events });

    const int32_t battery = readings.batteryVoltage;
    const int32_t heat = readings.batteryTemperature;
    bool alarm = Raise(
        m_lowBattery, battery<thresholds.batteryLow, battery> thresholds.batteryLow + kBatteryVoltageHysteresis);
    // Both latches must be updated on each pass; a short-circuiting || would skip this one
    // whenever the low-battery alarm had just been raised. A latched condition counts as holding
    // until it re-arms, so at 3350 mV after a dip below 3300 a heat alarm carries code 3.
    alarm |= Raise(m_batteryHot, heat > thresholds.batteryOverTemperature,
        heat < thresholds.batteryOverTemperature - kTemperatureHysteresis);
    // The code tells every battery condition that holds, not only the new one.
    if (alarm)
        out.push_back({ Notification::Kind::BatteryAlarm,
            static_cast<uint8_t>((m_lowBattery ? kLowBattery : 0) | (m_batteryHot ? kBatteryOverTemperature : 0)) });
}

} // namespace sim
