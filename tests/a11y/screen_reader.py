#!/usr/bin/python3
"""What a screen reader meets in the real program, read through the desktop's
own accessibility stack: a private X server (Xvfb), a private D-Bus session and
the AT-SPI bus, the program on the simulated device, keys sent through the
X server. Every row of the table below is checked and reported; the run fails
if any row does. Everything started here is stopped at the end.

usage: screen_reader.py <Ostrel_Utility>
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

LIMIT_S = 30  # for any one condition; a working program needs a fraction
ALARM_AT_S = 3  # after the device connects
REPEAT_ALARMS_FROM_S, REPEAT_ALARMS_EVERY_S = 15, 4

# X keysyms and modifier masks.
TAB, PAGE_DOWN, PAGE_UP, ESCAPE, KEY_L, KEY_W, DOWN, RETURN = 0xFF09, 0xFF56, 0xFF55, 0xFF1B, 0x6C, 0x77, 0xFF54, 0xFF0D
SPACE, F10, MENU = 0x20, 0xFFC7, 0xFF67
SHIFT, CONTROL = 1 << 0, 1 << 2


class Session:
    """Xvfb, a D-Bus session with the AT-SPI bus on it, and the program."""

    def __init__(self, program, workdir):
        self.procs = []
        display = self.start_x_server()
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
        address = bus.stdout.readline().decode().strip()
        os.environ.update(DISPLAY=":" + display, DBUS_SESSION_BUS_ADDRESS=address)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        self.program = None

    def start_program(self, program, workdir):
        scenario = os.path.join(workdir, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({
                "faults": [{"function": "SetAudioVolume", "fail": "always"}],
                # The alarm leaves a loaded machine seconds to put the
                # program on the bus, and is awaited before any other
                # announcement. One event a second: the Event page's
                # 100 lines are not all taken before the run ends, so each
                # event moves its caret.
                "timeline": [{"at": ALARM_AT_S, "batteryAlarm": 1}]
                + [{"at": 2 + n, "systemEvent": 2} for n in range(300)]
                # Later alarms bring the alarm display back after Clear.
                + [{"at": REPEAT_ALARMS_FROM_S + REPEAT_ALARMS_EVERY_S * n, "batteryAlarm": 2} for n in range(60)],
            }, f)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   OSTREL_SIM_SCENARIO=scenario, OSTREL_SIM_FLASH=os.path.join(workdir, "flash"),
                   OSTREL_JOURNAL_DIR=os.path.join(workdir, "journal"), XDG_RUNTIME_DIR=workdir,
                   ASAN_OPTIONS="detect_leaks=0")
        with open(os.path.join(workdir, "out"), "w") as out, open(os.path.join(workdir, "err"), "w") as err:
            self.program = self.start([program], env=env, stdout=out, stderr=err)

    def start_x_server(self):
        # The display number is the server's choice; a server that loses a
        # race for it ends, and another is started.
        for _ in range(5):
            read_end, write_end = os.pipe()
            server = self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as f:
                display = f.read(16).strip()
            if display and server.poll() is None and os.path.exists("/tmp/.X11-unix/X" + display):
                return display
        raise RuntimeError("no X server started")

    def start(self, command, **kwargs):
        # Each in a group of its own, which takes what it starts along at the end.
        proc = subprocess.Popen(command, start_new_session=True, **kwargs)
        self.procs.append(proc)
        return proc

    def stop(self):
        for proc in reversed(self.procs):
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for proc in self.procs:
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()


def main(program):
    # A test runner's time limit ends the run through the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    workdir = tempfile.mkdtemp(prefix="ostrel-a11y-")
    session = Session(program, workdir)
    failures = None
    try:
        failures, rows = run_table(session, program, workdir)
    finally:
        if failures != [] and session.program:
            with open(os.path.join(workdir, "err"), errors="replace") as err:
                print("the program's standard error, last lines:\n" + "".join(err.readlines()[-20:]))
        session.stop()
        subprocess.run(["rm", "-rf", workdir], check=False)
    # The verdict comes last, where a log's tail shows it.
    for failure in failures:
        print("FAIL  " + failure)
    print("%d of %d rows failed" % (len(failures), rows) if failures else "all %d rows passed" % rows)
    return 1 if failures else 0


def run_table(session, program, workdir):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    events = []

    def on_event(event):
        try:
            role, name = event.source.get_role(), event.source.get_name()
        except GLib.Error:
            role, name = None, ""
        events.append((time.monotonic(), event.type, event.detail1, role, name, event.source))

    # Listening before the program starts: an announcement is an event, and
    # one made before anyone listens is lost.
    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:state-changed:showing", "object:state-changed:focused", "focus:"):
        listener.register(kind)
    session.start_program(program, workdir)
    # Wakes the loop below at least every 20 ms.
    GLib.timeout_add(20, lambda: True)

    def wait_for(condition, what):
        deadline = time.monotonic() + LIMIT_S
        while True:
            GLib.MainContext.default().iteration(True)
            if session.program.poll() is not None:
                raise AssertionError("the program ended (status %s) waiting for %s" % (session.program.poll(), what))
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise AssertionError("no " + what + " within %d s" % LIMIT_S)

    def children(obj):
        return [obj.get_child_at_index(i) for i in range(obj.get_child_count())]

    def find_all(root, predicate):
        found, stack = [], [root]
        while stack:
            obj = stack.pop()
            try:
                if obj is None:
                    continue
                if predicate(obj):
                    found.append(obj)
                stack.extend(reversed(children(obj)))
            except GLib.Error:
                continue  # gone while we looked: a closed pop-up
        return found

    def find(root, role, name):
        hits = find_all(root, lambda o: o.get_role() == role and o.get_name() == name)
        if not hits:
            raise AssertionError("no %s named %r" % (role.value_nick, name))
        return hits[0]

    def the_app():
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app is not None and app.get_name() == "Ostrel_Utility":
                return app
        return None

    def press(keysym, modifiers=0):
        if modifiers:
            Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.LOCKMODIFIERS)
        Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
        if modifiers:
            Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.UNLOCKMODIFIERS)

    def text_of(obj):
        if "Text" not in obj.get_interfaces():
            return None
        return Atspi.Text.get_text(obj, 0, Atspi.Text.get_character_count(obj))

    def has_state(obj, state):
        obj.clear_cache()
        return obj.get_state_set().contains(state)

    def showing(obj):
        return obj is not None and has_state(obj, Atspi.StateType.SHOWING)

    app = wait_for(the_app, "program on the accessibility bus")
    main = wait_for(lambda: next((w for w in children(app) if w.get_name() == "Ostrel_Utility"), None),
                    "main window")
    tabs = find(main, Atspi.Role.PAGE_TAB_LIST, "System 1")
    # Every page is built once the first frame is on the screen.
    event_list = wait_for(lambda: find_all(main, lambda o: o.get_role() == Atspi.Role.LIST
                                           and o.get_name() == "System event log"), "Event page")[0]
    status = find(main, Atspi.Role.TEXT, "Status")

    def selected_tab():
        # Qt names a row of tabs after its current tab.
        tabs.clear_cache()
        return tabs.get_name()

    def announced_since(mark, pattern):
        for when, kind, detail, role, name, _ in events:
            if when >= mark and kind == "object:state-changed:showing" and detail == 1 \
                    and role == Atspi.Role.NOTIFICATION and re.search(pattern, name):
                return name
        return None

    # --- the rows -------------------------------------------------------------

    def labels_are_buddies():
        # (label, the field it names): the accessible names come from the
        # list of what screen readers find in docs/window.md.
        pairs = [("BIOS Version :", "BIOS Version"), ("Power Off Delay :", "Power Off Delay (reported)"),
                 ("Hour :", "Timer Setting Hour (reported)"), ("WWAN Wakeup :", "WWAN Wakeup (reported)"),
                 ("WiFi (CN2) :", "WiFi (CN2) (reported)"), ("Panel Brightness :", "Panel Brightness"),
                 ("Backup Battery Temperature :", "Backup Battery Temperature")]
        labels = find_all(main, lambda o: o.get_role() == Atspi.Role.LABEL)
        targets = {}
        for label in labels:
            for relation in label.get_relation_set():
                if relation.get_relation_type() == Atspi.RelationType.LABEL_FOR:
                    targets.setdefault(label.get_name(), []).extend(
                        relation.get_target(i).get_name() for i in range(relation.get_n_targets()))
        problems = ["%r names none of %r" % (label, field) for label, field in pairs
                    if field not in targets.get(label, [])]
        # Every "Name :" text on a page names a field.
        problems += ["%r names no field" % label.get_name() for label in labels
                     if label.get_name().endswith(" :") and label.get_name() not in targets]
        field = find(main, Atspi.Role.TEXT, "BIOS Version")
        if not any(r.get_relation_type() == Atspi.RelationType.LABELLED_BY for r in field.get_relation_set()):
            problems.append("'BIOS Version' has no labelled-by relation")
        assert not problems, "; ".join(problems)

    def keys_change_pages():
        seen = []
        for keysym, modifiers, expected in [(TAB, CONTROL, "System 2"), (PAGE_DOWN, CONTROL, "I/O"),
                                            (PAGE_UP, CONTROL, "System 2"), (TAB, CONTROL | SHIFT, "System 1"),
                                            (PAGE_DOWN, CONTROL, "System 2"), (PAGE_DOWN, CONTROL, "I/O")]:
            press(keysym, modifiers)
            try:
                wait_for(lambda: selected_tab() == expected, "page " + expected)
            except AssertionError:
                raise AssertionError("after %s: %s is selected" % (" ".join(seen + [expected]), selected_tab()))
            seen.append(expected)

    def set_result_announced(button, ending):
        def row():
            mark = time.monotonic()
            Atspi.Action.do_action(find(main, Atspi.Role.PUSH_BUTTON, button), 0)
            text = wait_for(lambda: (lambda t: t if t and t.endswith(ending) else None)(text_of(status)),
                            "status text ending " + repr(ending))
            wait_for(lambda: announced_since(mark, "^" + re.escape(text) + "$"), "announcement of " + repr(text))
        return row

    def alarm_announced():
        wait_for(lambda: announced_since(0, "Low battery"), "announcement of the battery alarm")

    def no_focus_from_hidden_events():
        mark = time.monotonic()
        count = event_list.get_child_count()
        wait_for(lambda: event_list.get_child_count() >= min(count + 2, 100) and time.monotonic() > mark + 1.2,
                 "new lines on the Event page")
        GLib.MainContext.default().iteration(False)
        moved = [(kind, name) for when, kind, detail, role, name, _ in events
                 if when >= mark and kind.startswith(("focus", "object:state-changed:focused"))
                 and (detail == 1 or kind.startswith("focus"))]
        assert not moved, "focus moved while the Event page was hidden: %r" % moved[:3]

    live = {}

    def live_readings_window():
        press(KEY_L, CONTROL)
        live["window"] = wait_for(lambda: next((w for w in children(app) if w.get_name() == "Live Readings"
                                                and showing(w)), None), "Live Readings window")

    def chart_readable():
        chart = find(live["window"], Atspi.Role.CHART, "Live readings chart") \
            if find_all(live["window"], lambda o: o.get_role() == Atspi.Role.CHART) \
            else find_all(live["window"], lambda o: o.get_name() == "Live readings chart")[0]
        assert has_state(chart, Atspi.StateType.FOCUSABLE), "the chart cannot take the keyboard focus"

        def summary():
            chart.clear_cache()
            text = chart.get_description() or ""
            strips = [r"Supply voltage \d+\.\d V", r"Input frequency \d+ Hz", r"Backup battery voltage \d\.\d\d V",
                      r"Backup battery temperature -?\d+ \u00b0C", r"latest event at \d\d:\d\d:\d\d"]
            return text if all(re.search(s, text) for s in strips) else None
        wait_for(summary, "readings and the latest event's time in the chart's description")

    def span_value():
        span = find(live["window"], Atspi.Role.COMBO_BOX, "Time span shown")
        value = text_of(span)
        assert value == "2 minutes", "Span reads %r" % value

    def pause_state():
        pause = find_all(live["window"], lambda o: o.get_role() == Atspi.Role.PUSH_BUTTON
                         and "Pause" in (o.get_name() or ""))[0]
        Atspi.Action.do_action(pause, 0)

        def resumed():
            pause.clear_cache()
            return "Resume" in pause.get_name() or has_state(pause, Atspi.StateType.CHECKED)
        wait_for(resumed, "Pause shown as Resume or pressed")

    def closes_on(keysym, modifiers):
        def row():
            window = live.get("window")
            if window is None or not showing(window):
                # No window manager gives the main window back its keys: a
                # click on its status line does.
                extents = status.get_extents(Atspi.CoordType.SCREEN)
                Atspi.generate_mouse_event(extents.x + 5, extents.y + 5, "b1c")
                wait_for(lambda: has_state(main, Atspi.StateType.ACTIVE), "main window active again")
                live_readings_window()
                window = live["window"]
            press(keysym, modifiers)
            wait_for(lambda: not showing(next((w for w in children(app) if w.get_name() == "Live Readings"), None)),
                     "Live Readings closed")
            live.pop("window", None)
        return row

    def find_first(root, role, name):
        # Depth first in the order of the children, done at the first hit.
        stack = [root]
        while stack:
            obj = stack.pop()
            try:
                if obj is None:
                    continue
                if obj.get_role() == role and obj.get_name() == name:
                    return obj
                stack.extend(reversed(children(obj)))
            except GLib.Error:
                continue
        raise AssertionError("no %s named %r" % (role.value_nick, name))

    def system_event_announced_on_io():
        # The scenario's "Lower voltage" each second, while the I/O page is shown.
        assert selected_tab() == "I/O", "%s is selected" % selected_tab()
        mark = time.monotonic()
        wait_for(lambda: announced_since(mark, r"^Lower voltage(; \d+ system events)?$"),
                 "announcement of a system event")

    def get_result_announced():
        for keysym, modifiers, expected in [(PAGE_UP, CONTROL, "System 2"), (PAGE_UP, CONTROL, "System 1")]:
            press(keysym, modifiers)
            wait_for(lambda: selected_tab() == expected, "page " + expected)
        mark = time.monotonic()
        Atspi.Action.do_action(find_first(main, Atspi.Role.PUSH_BUTTON, "Get power type"), 0)
        heard = wait_for(lambda: announced_since(mark, r"^Power Type: "), "announcement of the power type read")
        field = text_of(find_first(main, Atspi.Role.TEXT, "Power Type"))
        assert heard == "Power Type: " + field, "heard %r, the field shows %r" % (heard, field)

    def pause_announced():
        # The row before pressed Pause.
        wait_for(lambda: announced_since(0, "^Readings paused$"), "announcement of the pause")

    def span_change_announced():
        # Its list opened, the item after "2 minutes" chosen with the keys.
        span = find_first(live["window"], Atspi.Role.COMBO_BOX, "Time span shown")
        mark = time.monotonic()
        Atspi.Action.do_action(span, 0)
        wait_for(lambda: has_state(span, Atspi.StateType.EXPANDED), "the list of spans")
        press(DOWN)
        press(RETURN)
        wait_for(lambda: announced_since(mark, "^Span 5 minutes$"), "announcement of the new span")

    def export_shown_and_announced():
        path = os.path.join(workdir, "shown-span.csv")
        mark = time.monotonic()
        export = find_first(live["window"], Atspi.Role.PUSH_BUTTON, "Export the shown span as CSV")
        Atspi.Action.do_action(export, 0)
        chooser = wait_for(lambda: next((w for w in children(app) if w.get_name() == "Export CSV" and showing(w)),
                                        None), "file dialog")
        name = wait_for(lambda: next(iter(find_all(chooser, lambda o: o.get_role() == Atspi.Role.TEXT
                                                   and (o.get_name() or "").startswith("File name"))), None),
                        "file name field")
        try:
            Atspi.EditableText.set_text_contents(name, path)
            Atspi.Action.do_action(find_first(chooser, Atspi.Role.PUSH_BUTTON, "Save"), 0)
            wait_for(lambda: announced_since(mark, r"^Saved shown-span\.csv$"), "announcement of the export")
            wait_for(lambda: find_all(live["window"], lambda o: o.get_role() == Atspi.Role.LABEL
                                      and o.get_name() == "Saved shown-span.csv" and showing(o)), "the export shown")
            with open(path) as f:
                assert f.readline() == "time,series,value,unit,note\n", "not the span's CSV"
        finally:
            # No window manager hands the keys back once the dialog is gone:
            # a click on the chart does, so the rows after this one get them.
            if showing(chooser):
                Atspi.Action.do_action(find_first(chooser, Atspi.Role.PUSH_BUTTON, "Cancel"), 0)
            chart = find_first(live["window"], Atspi.Role.CHART, "Live readings chart")
            extents = chart.get_extents(Atspi.CoordType.SCREEN)
            Atspi.generate_mouse_event(extents.x + 5, extents.y + extents.height - 5, "b1c")
            wait_for(lambda: has_state(live["window"], Atspi.StateType.ACTIVE), "Live Readings active again")

    def lists_linked_both_ways():
        # Every drop-down list and the Event list, as a screen reader meets
        # them on the pages (not the lists that drop down from a box).
        lists = find_all(main, lambda o: o.get_role() in (Atspi.Role.COMBO_BOX, Atspi.Role.LIST)
                         and o.get_parent().get_role() != Atspi.Role.COMBO_BOX)

        def related(obj, kind):
            return [relation.get_target(i) for relation in obj.get_relation_set()
                    if relation.get_relation_type() == kind for i in range(relation.get_n_targets())]
        problems = []
        for obj in lists:
            labels = related(obj, Atspi.RelationType.LABELLED_BY)
            if not labels:
                problems.append("%r has no label" % obj.get_name())
            elif not any(obj in related(label, Atspi.RelationType.LABEL_FOR) for label in labels):
                problems.append("%r's label %r does not name it" % (obj.get_name(), labels[0].get_name()))
        assert len(lists) >= 24, "only %d lists found" % len(lists)
        assert not problems, "%d of %d lists: %s" % (len(problems), len(lists), "; ".join(problems[:5]))

    def context_menu_keys_open_the_menu():
        # No window manager gives the main window back its keys: a click on
        # its status line does. Then the focus on a button, whose context
        # menu is the window's.
        extents = status.get_extents(Atspi.CoordType.SCREEN)
        Atspi.generate_mouse_event(extents.x + 5, extents.y + 5, "b1c")
        wait_for(lambda: has_state(main, Atspi.StateType.ACTIVE), "main window active")
        button = find(main, Atspi.Role.PUSH_BUTTON, "Load Default")
        Atspi.Component.grab_focus(button)
        wait_for(lambda: has_state(button, Atspi.StateType.FOCUSED), "focus on Load Default")
        for keysym, modifiers, keys in [(F10, SHIFT, "Shift+F10"), (MENU, 0, "the Menu key")]:
            mark = time.monotonic()
            press(keysym, modifiers)

            def opened_menus():
                # A pop-up menu is no window of the application's: it is met
                # as the screen reader meets it, by its showing.
                return [source for when, kind, detail, role, name, source in events
                        if when >= mark and kind == "object:state-changed:showing" and detail == 1
                        and role == Atspi.Role.POPUP_MENU]
            menu = wait_for(opened_menus, "the context menu after " + keys)[0]

            def item_count():
                menu.clear_cache()
                return menu.get_child_count()
            wait_for(lambda: item_count() >= 3, "its items after " + keys)
            # Read by name after Shift+F10; the Menu key's menu is the same
            # menu made again, known by its count of items.
            shown = {}
            if keysym == F10:
                shown = {item.get_name(): Atspi.Action.get_key_binding(item, 0)
                         if "Action" in item.get_interfaces() else "" for item in children(menu)
                         if item is not None and item.get_role() == Atspi.Role.MENU_ITEM}
            press(ESCAPE)
            wait_for(lambda: not showing(menu), "the context menu closed")
            GLib.MainContext.default().iteration(False)
            assert len(opened_menus()) == 1, "%s opened %d menus" % (keys, len(opened_menus()))
            if keysym == F10:
                assert "Live Readings..." in shown and any(n.endswith("About Ostrel_Utility...") for n in shown), \
                    "the menu holds %r" % shown
                assert "Ctrl+L" in (shown["Live Readings..."] or ""), "Live Readings shows %r" % shown["Live Readings..."]
            assert session.program.poll() is None and showing(main), "Escape in the menu closed more than the menu"

    battery = {}

    def focus_moves_since(mark):
        return [(role, name) for when, kind, detail, role, name, _ in events
                if when >= mark and kind.startswith(("focus", "object:state-changed:focused"))
                and (detail == 1 or kind.startswith("focus"))]

    def clear_keeps_focus_on_the_page():
        # No window manager gives the main window back its keys: a click on
        # its status line does.
        extents = status.get_extents(Atspi.CoordType.SCREEN)
        Atspi.generate_mouse_event(extents.x + 5, extents.y + 5, "b1c")
        wait_for(lambda: has_state(main, Atspi.StateType.ACTIVE), "main window active")
        Atspi.Action.do_action(find(tabs, Atspi.Role.PAGE_TAB, "Battery"), 0)
        wait_for(lambda: selected_tab() == "Battery", "page Battery")
        clear = find(main, Atspi.Role.PUSH_BUTTON, "Clear battery alarm")
        wait_for(lambda: showing(clear), "Clear shown (the first alarm)")
        Atspi.Component.grab_focus(clear)
        wait_for(lambda: has_state(clear, Atspi.StateType.FOCUSED), "focus on Clear")
        mark = time.monotonic()
        press(SPACE)
        wait_for(lambda: not showing(clear), "Clear pressed")
        wait_for(lambda: focus_moves_since(mark), "a focus move")
        GLib.MainContext.default().iteration(False)
        moved = focus_moves_since(mark)
        assert moved[0] == (Atspi.Role.TEXT, "Backup Battery Status"), "the focus went %r" % moved[:3]
        battery["mark"] = mark

    def alarm_takes_the_status_fields_focus():
        # From Clear on: the status field has the focus until the next alarm,
        # whose display takes it, and the focus goes nowhere else.
        assert "mark" in battery, "Clear was not pressed"
        status_field = (Atspi.Role.TEXT, "Backup Battery Status")
        alarm_field = (Atspi.Role.TEXT, "Backup Battery Alarm")
        wait_for(lambda: alarm_field in focus_moves_since(battery["mark"]), "focus on the alarm display")
        GLib.MainContext.default().iteration(False)
        moved = focus_moves_since(battery["mark"])
        first = moved.index(alarm_field)
        assert first > 0 and moved[first - 1] == status_field, "the focus went %r" % moved[:first + 1]
        assert set(moved) <= {status_field, alarm_field}, "the focus went %r" % moved
        alarm = find(main, Atspi.Role.TEXT, "Backup Battery Alarm")
        assert text_of(alarm) == "Over Temperature", "the alarm display reads %r" % text_of(alarm)

    def escape_closes_main():
        press(ESCAPE)
        try:
            session.program.wait(LIMIT_S)
        except subprocess.TimeoutExpired:
            pass
        assert session.program.poll() == 0, "the program has not ended with status 0 (%r)" % session.program.poll()

    table = [
        ("the battery alarm display is announced", alarm_announced),
        ("every label that names a field is its buddy", labels_are_buddies),
        ("Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown, Ctrl+PageUp change pages", keys_change_pages),
        ("a system event while the I/O page is shown is announced", system_event_announced_on_io),
        ("a Set that succeeds is announced", set_result_announced("Set panel brightness", "uccess.")),
        ("a Set that fails is announced", set_result_announced("Set audio volume", "ailed!!!")),
        ("events on the hidden Event page move no focus", no_focus_from_hidden_events),
        ("Get on System 1 is announced with the value read", get_result_announced),
        ("Ctrl+L opens Live Readings", live_readings_window),
        ("Live Readings: latest values and event time readable", chart_readable),
        ("Live Readings: Span exposes its value", span_value),
        ("Live Readings: Pause exposes its state", pause_state),
        ("Live Readings: Pause is announced", pause_announced),
        ("Live Readings: a new span is announced", span_change_announced),
        ("Live Readings: an export is shown and announced", export_shown_and_announced),
        ("Live Readings: Escape closes it", closes_on(ESCAPE, 0)),
        ("Live Readings: Ctrl+W closes it", closes_on(KEY_W, CONTROL)),
        ("every list is linked both ways to its label", lists_linked_both_ways),
        ("Shift+F10 and the Menu key open the context menu, shortcuts shown", context_menu_keys_open_the_menu),
        ("Clear hands the focus to the status field, not the tab row", clear_keeps_focus_on_the_page),
        ("the alarm display takes the focus of the status field it replaces", alarm_takes_the_status_fields_focus),
        ("Escape closes the main window", escape_closes_main),
    ]
    failures = []
    for what, row in table:
        start = time.monotonic()
        try:
            row()
            print("ok    %-66s %.1f s" % (what, time.monotonic() - start), flush=True)
        except (AssertionError, GLib.Error, IndexError) as error:
            failures.append("%s: %s (after %.1f s)" % (what, error, time.monotonic() - start))
            print("FAIL  " + failures[-1], flush=True)
    listener.deregister("focus:")
    return failures, len(table)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
