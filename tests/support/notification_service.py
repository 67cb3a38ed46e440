"""The desktop's notification service for tests: owns
org.freedesktop.Notifications on the session bus and writes each Notify call
as one JSON line to the log file before it answers.

  notification_service.py --log FILE [--capabilities body,body-markup] [--hang]

Prints "ready" once it owns the name. With --hang it takes every call and
never answers, as a service that has stopped working.
"""

import argparse
import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--capabilities", default="body")
    parser.add_argument("--hang", action="store_true")
    args = parser.parse_args()
    capabilities = [c for c in args.capabilities.split(",") if c]
    held = []  # unanswered calls stay alive here
    next_id = [1]

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if args.hang:
            held.append(invocation)
            return
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "Notify":
            app_name, replaces_id, icon, summary, body, actions, hints, timeout = parameters.unpack()
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"app_name": app_name, "summary": summary, "body": body, "icon": icon,
                                      "actions": actions, "hints": hints, "timeout": timeout}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (next_id[0],)))
            next_id[0] += 1
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test-service", "tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def acquired(connection, name):
        print("ready", flush=True)

    def lost(connection, name):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
