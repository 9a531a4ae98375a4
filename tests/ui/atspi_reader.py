#!/usr/bin/python3
"""Reads a running Qt window the way a screen reader does: through AT-SPI on the session's
accessibility bus. Driven by the test over stdin, one command a line, one JSON answer a line:
  tree TITLE   the frame named TITLE of the application with process id PID, as a tree
               (role, name, description, states, value, text, children)
  events       the text and value changes heard since the last "events"
Prints "ready" once it listens. Usage: atspi_reader.py PID"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

pid = int(sys.argv[1])
heard = []


def role(accessible):
    return accessible.get_role_name()


def node(accessible, depth=0):
    states = accessible.get_state_set()
    out = {
        "role": role(accessible),
        "name": accessible.get_name() or "",
        "description": accessible.get_description() or "",
        "showing": states.contains(Atspi.StateType.SHOWING),
        "visible": states.contains(Atspi.StateType.VISIBLE),
        "children": [],
    }
    interfaces = accessible.get_interfaces()
    if "Value" in interfaces:
        out["value"] = Atspi.Value.get_current_value(accessible)
        out["minimum"] = Atspi.Value.get_minimum_value(accessible)
        out["maximum"] = Atspi.Value.get_maximum_value(accessible)
    if "Text" in interfaces:
        out["text"] = Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))
    if depth < 8:
        for i in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(i)
            if child is not None:
                out["children"].append(node(child, depth + 1))
    return out


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def frame(title):
    app = application()
    if app is None:
        return None
    for i in range(app.get_child_count()):
        child = app.get_child_at_index(i)
        if child is not None and child.get_name() == title:
            return node(child)
    return None


def on_event(event):
    try:
        source = event.source
        if source.get_process_id() != pid:
            return
        heard.append({"type": event.type, "role": role(source), "name": source.get_name() or "",
                      "detail": event.any_data if isinstance(event.any_data, str) else None})
    except GLib.Error:
        pass


def on_command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        Atspi.event_quit()
        return False
    command, _, argument = line.strip().partition(" ")
    if command == "tree":
        answer = frame(argument)
    elif command == "events":
        answer = list(heard)
        heard.clear()
    else:
        answer = {"error": "unknown command " + command}
    print(json.dumps(answer), flush=True)
    return True


listener = Atspi.EventListener.new(on_event)
for kind in ("object:text-changed", "object:property-change:accessible-value",
             "object:property-change:accessible-name"):
    listener.register(kind)
# The application registers with the accessibility bus a moment after it started (or after the bus
# did): ready once it is there.
for _ in range(100):
    if application() is not None:
        break
    time.sleep(0.1)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_command)
print("ready", flush=True)
Atspi.event_main()
