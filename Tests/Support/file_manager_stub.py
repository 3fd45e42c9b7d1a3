#!/usr/bin/env python3
"""A file manager on the session bus that only records what it is asked to
show: each ShowItems call appends its URIs, one a line, to the file named by
argument 1."""
import sys

from gi.repository import Gio, GLib

NODE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startupId" direction="in"/>
    </method>
  </interface>
</node>""")
record = sys.argv[1]


def called(connection, sender, path, interface, method, parameters, invocation):
    if method == "ShowItems":
        uris, _ = parameters.unpack()
        with open(record, "a", encoding="utf-8") as out:
            out.writelines(uri + "\n" for uri in uris)
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
# The object is there before the name, so that no call finds the name without it.
bus.register_object("/org/freedesktop/FileManager1", NODE.interfaces[0], called, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE, None,
                               lambda *_: sys.exit(1))
GLib.MainLoop().run()
