#!/usr/bin/env python3
"""A recording desktop on a private D-Bus session, for the desktop tests.

Owns org.freedesktop.Notifications (every Notify is appended to a JSON-lines
file and answered with an id; `local.Recorder.Invoke(id, action)` sends the
ActionInvoked a click would) and org.kde.StatusNotifierWatcher with a host
registered (so Qt puts its tray icon there; each registered item is recorded).

    desktop_bus.py RECORD_FILE
Prints "ready" once both names are owned; runs until terminated.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFY_IFACE = "org.freedesktop.Notifications"
WATCHER_IFACE = "org.kde.StatusNotifierWatcher"
PROPS_IFACE = "org.freedesktop.DBus.Properties"


class Recorder:
    def __init__(self, path):
        self.path = path

    def write(self, record):
        with open(self.path, "a") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")


class Notifications(dbus.service.Object):
    def __init__(self, bus, recorder):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.recorder = recorder
        self.next_id = 0

    @dbus.service.method(NOTIFY_IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.next_id += 1
        self.recorder.write({"kind": "notify", "id": self.next_id, "app": str(app_name), "icon": str(app_icon),
                             "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
                             "hints": {str(k): str(v) for k, v in hints.items()}})
        return dbus.UInt32(self.next_id)

    @dbus.service.method(NOTIFY_IFACE, in_signature="u")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, 3)

    @dbus.service.method(NOTIFY_IFACE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NOTIFY_IFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("korvana-recorder", "korvana", "1.0", "1.2")

    @dbus.service.signal(NOTIFY_IFACE, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(NOTIFY_IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.method("local.Recorder", in_signature="us")
    def Invoke(self, nid, action):
        self.ActionInvoked(nid, action)


class Watcher(dbus.service.Object):
    def __init__(self, bus, recorder):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.recorder = recorder
        self.items = []

    @dbus.service.method(WATCHER_IFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Qt names its own bus service; a path alone would mean the sender's.
        name = service if not service.startswith("/") else sender
        self.items.append(name)
        self.recorder.write({"kind": "item", "service": str(name), "sender": str(sender)})
        self.StatusNotifierItemRegistered(name)

    @dbus.service.method(WATCHER_IFACE, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    # Qt reads the host's property through the introspected interface: the
    # properties must be in the introspection data.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s", path_keyword="object_path",
                         connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = super().Introspect(object_path, connection)
        return xml.replace('<interface name="org.kde.StatusNotifierWatcher">',
                           '<interface name="org.kde.StatusNotifierWatcher">'
                           '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
                           '<property name="ProtocolVersion" type="i" access="read"/>'
                           '<property name="RegisteredStatusNotifierItems" type="as" access="read"/>')

    def _props(self):
        return {"IsStatusNotifierHostRegistered": dbus.Boolean(True), "ProtocolVersion": dbus.Int32(0),
                "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s")}

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, name):
        return self._props()[name]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return self._props()


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    recorder = Recorder(sys.argv[1])
    keep = [Notifications(bus, recorder), Watcher(bus, recorder)]
    names = [dbus.service.BusName(NOTIFY_IFACE, bus), dbus.service.BusName(WATCHER_IFACE, bus)]
    print("ready", flush=True)
    GLib.MainLoop().run()
    del keep, names


if __name__ == "__main__":
    main()
