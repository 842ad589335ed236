// The configuration page type: the staged first read and the optional poll
// rotation on the page's timers 1 and 2, and reads and Set commands run from
// tables the pages declare.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QStringList>

#include "framework/dialog.h"
#include "pages/pagetext.h"

namespace pages {

// A C function whose arguments are all 32-bit integers, called with an array.
template <class... P> constexpr size_t ArgumentCount(int32_t (*)(P...))
{
    return sizeof...(P);
}

// A read: every argument is an out-value, preset to 0.
template <auto Fn> int32_t CallWithOutValues(int32_t* pValues)
{
    return [pValues]<size_t... I>(std::index_sequence<I...>)
    {
        return Fn(&pValues[I]...);
    }
    (std::make_index_sequence<ArgumentCount(Fn)> {});
}

// A Set: every argument is passed by value, in order.
template <auto Fn> int32_t CallWithArguments(const int32_t* pArgs)
{
    return [pArgs]<size_t... I>(std::index_sequence<I...>)
    {
        return Fn(pArgs[I]...);
    }
    (std::make_index_sequence<ArgumentCount(Fn)> {});
}

constexpr size_t kMaxValues = 4;

// One out-value of a read and where it shows.
struct ValueView {
    int nEditId = 0; // 0: read but not shown
    ValueText text = ValueText::Format("%d");
    const char16_t* szFailure = u"?";
    int nTrackbarId = 0; // moved to the value after the edit; left alone on failure
};

// A read: one library call; on exactly 1 each value's text goes into its edit,
// otherwise each edit gets its failure text. Edits are written in value order.
struct ReadSpec {
    int32_t (*call)(int32_t* pValues);
    std::vector<ValueView> values;
};

// An argument of a Set command, taken from the page's controls when clicked.
struct SetArg {
    enum class Kind { Selection, Position, Constant };
    Kind kind;
    int nValue; // the control ID, or the constant itself
    int32_t nOffset = 0; // added to a selection (-1 when nothing is selected)

    static constexpr SetArg Selection(int nComboId, int32_t nOffset = 0)
    {
        return { Kind::Selection, nComboId, nOffset };
    }
    static constexpr SetArg Position(int nTrackbarId) { return { Kind::Position, nTrackbarId, 0 }; }
    static constexpr SetArg Constant(int32_t nValue) { return { Kind::Constant, nValue, 0 }; }
};

// A Set command: one library call, one status text, and on success the read
// of what it changed (also without a main window).
struct SetSpec {
    int32_t (*call)(const int32_t* pArgs);
    std::vector<SetArg> args;
    const char16_t* szSuccess;
    const char16_t* szFailure;
    const ReadSpec* pReRead = nullptr;
};

} // namespace pages

class CConfigPage : public CDialog {
public:
    // Arms the staged first read unless it is armed already.
    void StartRefresh();
    // The next StartRefresh reads everything again; armed timers run on.
    void ResetRefresh();

    // The page's timers.
    enum : uint32_t { kTimerStaged = 1, kTimerPoll = 2 };

    using Step = void (CConfigPage::*)();
    template <class Page> static Step ReadStep(void (Page::*pfnRead)()) { return static_cast<Step>(pfnRead); }

    struct RefreshSchedule {
        std::vector<Step> staged = {}; // timer 1: one read per tick, the first at once
        uint32_t nStagedSpacingMs = 0; // between two staged reads
        std::vector<Step> poll = {}; // timer 2 after the staged read; empty: no poll
        uint32_t nPollDelayMs = 0; // from the last staged read to the first poll tick
        uint32_t nPollPeriodMs = 0; // between poll ticks
        uint32_t* pPollCount = nullptr; // reads polled by every page of this kind; never reset
    };

protected:
    CConfigPage(int nIDTemplate, CWnd* pParent, const RefreshSchedule& schedule);

    void OnTimer(uint32_t nIDEvent) override;
    // What a Get button read is announced, as a Set's status text is: the
    // focus stays on the button. Not after a Set, whose status text is
    // announced, nor when the button hid itself: the focus then moves to
    // what takes its place, which is read.
    void OnCommand(int nID) override;

    // Shows each value in its edit; inside a click, the texts are announced.
    void RunRead(const pages::ReadSpec& read);
    // True when the device reported success.
    bool RunSet(const pages::SetSpec& set);

    bool m_bRefreshStarted = false;
    uint32_t m_nRefreshStep; // set by StartRefresh before first use

private:
    const RefreshSchedule& m_schedule;
    // While a click is handled: "Power Type: 12V" for each value shown.
    std::optional<QStringList> m_clickReads;
    bool m_bClickRanSet = false;
};
