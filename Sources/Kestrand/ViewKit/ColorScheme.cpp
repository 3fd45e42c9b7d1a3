/*
 * Finds out whether the desktop is dark or light, tells listeners when that changes, and answers
 * whether animations should be reduced. A quick first answer comes from GSettings or the palette;
 * the desktop portal is then asked over D-Bus, and if it fails, GSettings or else palette changes
 * become the lasting source. One shared state holds the scheme, the listeners and two optional
 * policies that can override what the system says. The application object must exist before
 * watching starts, and later changes arrive through its event loop.
 */
#include "Kestrand/ViewKit/ColorScheme.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QPalette>
#include <QStandardPaths>
#include <QStyle>

#include <gio/gio.h>

#include <list>

namespace Kestrand::ColorScheme {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
// This group and key serve both the Read call and the filter on the portal's change signal.
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, depending on its version.
uint schemeValue(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    // A value that is no number reads as 0, which callers treat as light.
    return value.toUInt();
}

// org.gnome.desktop.interface, or null where the schema is not installed:
// g_settings_new would abort the process on a missing schema.
GSettings* interfaceSettings() {
    // Looked up once; a null result is kept as well.
    static GSettings* settings = []() -> GSettings* {
        GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
        if (!schemas) return nullptr;
        GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, "org.gnome.desktop.interface", TRUE);
        if (!schema) return nullptr;
        GSettings* made = g_settings_new_full(schema, nullptr, nullptr);
        // The settings object holds its own reference to the schema, so this one is given back.
        g_settings_schema_unref(schema);
        return made;
    }();
    return settings;
}

// Ask this before reading a key: GSettings aborts the process on one the schema lacks. Null
// settings answer false, so callers can pass interfaceSettings() unchecked.
bool hasKey(GSettings* settings, const char* key) {
    if (!settings) return false;
    GSettingsSchema* schema = nullptr;
    // The property comes back with a reference of its own, released below.
    g_object_get(settings, "settings-schema", &schema, nullptr);
    const bool has = schema && g_settings_schema_has_key(schema, key);
    if (schema) g_settings_schema_unref(schema);
    return has;
}

// Call only after hasKey() has confirmed "color-scheme". Values other than "prefer-dark" count as
// light.
Scheme gsettingsScheme() {
    gchar* value = g_settings_get_string(interfaceSettings(), "color-scheme");
    const bool dark = value && std::string_view(value) == "prefer-dark";
    g_free(value);
    return dark ? Scheme::dark : Scheme::light;
}

Scheme paletteScheme() {
    // Lightness runs from 0 to 255. A window colour of #2b2b2d has (45 + 43) / 2 = 44 and so
    // counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Scheme::dark : Scheme::light;
}

struct State {
    Scheme current = Scheme::light;
    Source source = Source::palette;
    bool started = false;
    // A list, because listen() keeps an iterator to its entry, which must survive other entries
    // coming and going.
    std::list<std::function<void()>> listeners;
    std::function<bool(bool)> motionPolicy;
    std::function<std::optional<Scheme>()> schemePolicy;
    // app() as the listeners last heard it.
    std::optional<Scheme> told;
};

State& state() {
    static State shared;
    return shared;
}

// The policy's answer wins when it gives one; an empty answer leaves the system's scheme in force.
Scheme appScheme() {
    const State& s = state();
    if (s.schemePolicy)
        if (std::optional<Scheme> fixed = s.schemePolicy()) return *fixed;
    return s.current;
}

void tell() {
    State& s = state();
    // Recorded before the calls, so a listener that ends up in schemePolicyChanged() finds nothing
    // new and does not start another round.
    s.told = appScheme();
    // A copy: a listener may add or drop listeners.
    const std::list<std::function<void()>> listeners = s.listeners;
    for (const auto& listener : listeners)
        if (listener) listener();
}

void set(Scheme scheme) {
    State& s = state();
    // Sources may repeat the same value; only a real change reaches the listeners.
    if (scheme == s.current) return;
    s.current = scheme;
    tell();
}

void gsettingsChanged(GSettings*, gchar*, gpointer) {
    if (state().source == Source::gsettings) set(gsettingsScheme());
}

} // namespace

// Receives the portal's signal and, as the last resort, palette changes.
class SchemeWatcher : public QObject {
    Q_OBJECT
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        // Installed on the application, the filter sees the events of its other objects too, hence
        // the check on the receiver.
        if (event->type() == QEvent::ApplicationPaletteChange && object == qApp && state().source == Source::palette)
            set(paletteScheme());
        return false;
    }
public Q_SLOTS:
    // The name and parameter types must match the SLOT() text in startWatching(), which is only
    // compared at run time. The portal signals other settings here as well, so group and key are
    // checked first.
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        if (group == appearance && key == colorSchemeKey)
            set(schemeValue(value.variant()) == 1 ? Scheme::dark : Scheme::light);
    }
};

namespace {

void fallBack(SchemeWatcher* watcher) {
    if (hasKey(interfaceSettings(), "color-scheme")) {
        // Set before connecting, since gsettingsChanged() ignores changes while another source is
        // in use.
        state().source = Source::gsettings;
        // Connect first, read after: GSettings reports changes of a key only once it has been read
        // with a handler attached, which the next call does.
        g_signal_connect(interfaceSettings(), "changed::color-scheme", G_CALLBACK(gsettingsChanged), nullptr);
        set(gsettingsScheme());
        return;
    }
    state().source = Source::palette;
    qApp->installEventFilter(watcher);
    set(paletteScheme());
}

// Runs once, however often start() and listen() call it. The first answer is stored without
// telling listeners; callers read it themselves afterwards.
void startWatching() {
    State& s = state();
    if (s.started) return;
    s.started = true;
    // A first answer at once, so that windows do not flash the wrong scheme while the portal is asked.
    s.current = hasKey(interfaceSettings(), "color-scheme") ? gsettingsScheme() : paletteScheme();
    auto* watcher = new SchemeWatcher;
    // The application owns the watcher, and the watcher owns the pending call.
    watcher->setParent(qApp);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallBack(watcher);
        return;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    message << appearance << colorSchemeKey;
    // Asked without blocking. No reply within 2000 ms ends as an error and leads to fallBack().
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), watcher);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, watcher, [watcher](QDBusPendingCallWatcher* done) {
        QDBusPendingReply<QVariant> reply = *done;
        // Deleted later because this runs inside the object's own signal.
        done->deleteLater();
        if (reply.isError()) {
            fallBack(watcher);
            return;
        }
        state().source = Source::portal;
        QDBusConnection::sessionBus().connect(portalService, portalPath, portalSettings,
                                              QStringLiteral("SettingChanged"), watcher,
                                              SLOT(settingChanged(QString, QString, QDBusVariant)));
        // 1 is "prefer dark"; 0 (no preference) and 2 (prefer light) are light.
        set(schemeValue(reply.value()) == 1 ? Scheme::dark : Scheme::light);
    });
}

} // namespace

// Light until start() or listen() has run.
Scheme system() { return state().current; }

// Stays at palette until the portal has answered or fallBack() has chosen, even if the first
// answer came from GSettings.
Source source() { return state().source; }

// A listener added here stays for the life of the process; use listen() for one that must go. An
// empty function just starts the watching.
void start(std::function<void()> changed) {
    if (changed) state().listeners.push_back(std::move(changed));
    startWatching();
}

std::shared_ptr<void> listen(std::function<void()> changed) {
    State& s = state();
    auto at = s.listeners.insert(s.listeners.end(), std::move(changed));
    startWatching();
    // The token points to nothing, so it tests as null even while active; its deleter still runs
    // when the last copy goes, and removes the listener.
    return std::shared_ptr<void>(nullptr, [at](void*) { state().listeners.erase(at); });
}

// Other names follow the system's scheme directly, without the policy that app() applies.
Scheme resolve(std::string_view appearanceName) {
    if (appearanceName == "라이트") return Scheme::light;
    if (appearanceName == "다크") return Scheme::dark;
    return system();
}

std::optional<Scheme> lookScheme(std::string_view appearance) {
    if (appearance == "light") return Scheme::light;
    if (appearance == "dark") return Scheme::dark;
    return std::nullopt;
}

namespace {

bool readReducesMotion() {
    // GNOME's switch settles it only when animations are off; otherwise KDE's file is still read.
    if (hasKey(interfaceSettings(), "enable-animations") &&
        !g_settings_get_boolean(interfaceSettings(), "enable-animations"))
        return true;
    const QString kde = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/kdeglobals";
    GKeyFile* file = g_key_file_new();
    bool reduced = false;
    if (g_key_file_load_from_file(file, kde.toLocal8Bit().constData(), G_KEY_FILE_NONE, nullptr)) {
        GError* error = nullptr;
        const double factor = g_key_file_get_double(file, "KDE", "AnimationDurationFactor", &error);
        // A missing key also returns 0, so without the error check a file that never mentions the
        // factor would count as reduced motion.
        reduced = !error && factor == 0;
        if (error) g_error_free(error);
    }
    g_key_file_free(file);
    return reduced;
}

// Every animation asks, many times a second while one runs: the answer is read once and again
// only when GNOME's key or KDE's file changes.
struct MotionWatch {
    bool reduced = false;
    QFileSystemWatcher* files = nullptr;
};

// Runs at the start and after each change, so a file that was replaced or newly created is watched
// again before the answer is reread.
void refreshMotion(MotionWatch& watch) {
    // The file is watched while it exists, its folder for its coming and going (an editor's
    // save replaces it, which ends a watch on the old one).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString kde = folder + "/kdeglobals";
    for (const QString& path : {folder, kde})
        if (!watch.files->files().contains(path) && !watch.files->directories().contains(path) &&
            QFileInfo::exists(path))
            watch.files->addPath(path);
    watch.reduced = readReducesMotion();
}

void motionSettingChanged(GSettings*, gchar*, gpointer watch) { refreshMotion(*static_cast<MotionWatch*>(watch)); }

} // namespace

bool systemReducesMotion() {
    // Without an application there is no loop to hear changes on: each call reads.
    if (!qApp) return readReducesMotion();
    static MotionWatch* watch = [] {
        // Never freed: the connected handlers keep using this pointer.
        auto* made = new MotionWatch;
        made->files = new QFileSystemWatcher(qApp);
        const auto changed = [made] { refreshMotion(*made); };
        QObject::connect(made->files, &QFileSystemWatcher::fileChanged, made->files, changed);
        QObject::connect(made->files, &QFileSystemWatcher::directoryChanged, made->files, changed);
        // Connected before refreshMotion() reads the key, as GSettings needs for its change
        // signal.
        if (hasKey(interfaceSettings(), "enable-animations"))
            g_signal_connect(interfaceSettings(), "changed::enable-animations", G_CALLBACK(motionSettingChanged),
                             made);
        refreshMotion(*made);
        return made;
    }();
    return watch->reduced;
}

void setMotionPolicy(std::function<bool(bool system)> policy) { state().motionPolicy = std::move(policy); }

// Tells listeners only if the new policy changes the outcome: with a dark system already told, a
// policy fixing light does, one fixing dark does not.
void setSchemePolicy(std::function<std::optional<Scheme>()> policy) {
    state().schemePolicy = std::move(policy);
    schemePolicyChanged();
}

Scheme app() { return appScheme(); }

void schemePolicyChanged() {
    // Before the first round nothing has been told, which differs from either scheme, so the
    // listeners are called.
    if (state().told != appScheme()) tell();
}

bool reducesMotion() {
    const bool system = systemReducesMotion();
    // The policy gets the system's answer and has the last word; it is asked on each call, so
    // replacing it needs no notice.
    return state().motionPolicy ? state().motionPolicy(system) : system;
}

QPalette palette(Scheme scheme) {
    if (scheme == Scheme::light) return QApplication::style()->standardPalette();
    // Starts from the application's palette, so roles not set below keep its colours.
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xec, 0xec, 0xee);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Unset, a hint in an empty field keeps the light scheme's grey: unreadable here.
    palette.setColor(QPalette::PlaceholderText, QColor(0xec, 0xec, 0xee, 0x73));
    // Set for every group above, a disabled button would read exactly as an enabled one.
    const QColor faded(0xec, 0xec, 0xee, 0x59);
    // Must follow the calls above, which set all groups at once and would overwrite it. The alpha
    // 0x59 is 89 of 255, about 35 percent.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faded);
    return palette;
}

} // namespace Kestrand::ColorScheme

#include "ColorScheme.moc"
