#!/usr/bin/env python3
"""A settings portal on the session bus that knows one setting, the
appearance's colour scheme (argument 1: 0 no preference, 1 dark, 2 light).
Tests change it with the extra method org.kestrand.TestPortal.Set, which
sends SettingChanged as a desktop does."""
import sys

from gi.repository import Gio, GLib

NODE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
  <interface name="org.kestrand.TestPortal">
    <method name="Set"><arg type="u" name="scheme" direction="in"/></method>
  </interface>
</node>""")
PATH = "/org/freedesktop/portal/desktop"
scheme = int(sys.argv[1]) if len(sys.argv) > 1 else 0


def called(connection, sender, path, interface, method, parameters, invocation):
    global scheme
    if method == "Read":
        if tuple(parameters.unpack()) != ("org.freedesktop.appearance", "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
            return
        # Read of portal version 1 wraps the value in a second variant.
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))
    elif method == "Set":
        (scheme,) = parameters.unpack()
        connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                               GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                      GLib.Variant("u", scheme))))
        invocation.return_value(None)


def bus_acquired(connection, name):
    for interface in NODE.interfaces:
        connection.register_object(PATH, interface, called, None, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 bus_acquired, None, lambda *_: loop.quit())
loop.run()
