/*
 * Holds the fixed table of known applications and three read-only lookups over it. Each row pairs
 * an identifier with the prefixes of rule ids that belong to it, the markers that show it
 * installed and the facts that show its processes running. A row may leave any of these empty:
 * Xcode's row has no markers, and most rows have no rule prefixes. The table is const and has
 * static storage, so the spans, pointers and views the lookups return stay valid for the whole
 * program. knownApps() hands out the whole table, knownApp() finds a row by identifier, and
 * appBundleIDForRule() finds the first row whose prefix begins a rule id.
 */
#include "knownapps.h"

namespace quill {

namespace {

// The Linux forms of each application: the vendors' own packages, Flathub and the snap store.
// Row order decides only appBundleIDForRule(), for a rule id that begins with prefixes of two
// rows: the earlier row wins.
const KnownApp kApps[] = {
    {
        .identifier = "com.microsoft.VSCode",
        .rulePrefixes = {"cache.vscode"},
        .installed =
            {
                .desktopIDs = {"code.desktop", "code_code.desktop", "com.visualstudio.code.desktop",
                               "visual-studio-code.desktop", "code-oss.desktop"},
                .flatpakIDs = {"com.visualstudio.code"},
                .programs = {"code"},
                .locations = {"/usr/share/code", "/opt/visual-studio-code", "~/VSCode-linux-*"},
            },
        // Code - OSS and the Insiders build keep their data in the same ~/.config/Code* folders
        // that the rules look at, so they count as the same application while they run.
        .processes =
            {
                .applicationIDs = {"code", "code-url-handler", "code-insiders",
                                   "code-insiders-url-handler", "code-oss", "com.visualstudio.code",
                                   "com.visualstudio.code.insiders", "com.visualstudio.code-oss",
                                   "visual-studio-code"},
                .snapNames = {"code", "code-insiders"},
                .programNames = {"code", "code-insiders", "code-oss"},
            },
    },
    {
        .identifier = "com.todesktop.230313mzl4w4u92", // Cursor
        .rulePrefixes = {"cache.cursor", "ai.cursor"},
        .installed =
            {
                .desktopIDs = {"cursor.desktop", "co.anysphere.cursor.desktop",
                               "cursor_cursor.desktop"},
                .programs = {"cursor"},
                .locations = {"/usr/share/cursor", "/opt/cursor*", "/opt/Cursor*",
                              "~/Applications/*cursor*.AppImage", "~/Downloads/*cursor*.AppImage",
                              "~/.local/share/applications/*cursor*.desktop"},
            },
        .processes =
            {
                .applicationIDs = {"cursor", "cursor-url-handler", "co.anysphere.cursor"},
                .snapNames = {"cursor"},
                .programNames = {"cursor"},
            },
    },
    {
        .identifier = "com.exafunction.windsurf",
        .installed =
            {
                .desktopIDs = {"windsurf.desktop", "windsurf_windsurf.desktop"},
                .programs = {"windsurf"},
                .locations = {"/usr/share/windsurf", "/opt/windsurf*", "/opt/Windsurf*",
                              "~/Applications/*windsurf*.AppImage",
                              "~/Downloads/*windsurf*.AppImage",
                              "~/.local/share/applications/*windsurf*.desktop"},
            },
    },
    {
        .identifier = "com.vscodium",
        .installed =
            {
                .desktopIDs = {"codium.desktop", "com.vscodium.codium.desktop",
                               "codium_codium.desktop", "vscodium.desktop"},
                .flatpakIDs = {"com.vscodium.codium"},
                .programs = {"codium", "vscodium"},
                .locations = {"/usr/share/codium", "/opt/vscodium*",
                              "~/Applications/*codium*.AppImage"},
            },
    },
    {
        // Never on Linux: never installed, never running. Its rules still name it.
        .identifier = "com.apple.dt.Xcode",
        .rulePrefixes = {"dev.xcode", "dev.simulator"},
    },
    {
        .identifier = "com.docker.docker",
        .rulePrefixes = {"cache.docker"},
        .installed =
            {
                .desktopIDs = {"docker-desktop.desktop"},
                .locations = {"/opt/docker-desktop", "/usr/lib/systemd/user/docker-desktop.service",
                              "~/.config/systemd/user/docker-desktop.service"},
            },
        .processes =
            {
                .applicationIDs = {"docker-desktop"},
                .unitNames = {"docker-desktop.service"},
                .programNames = {"com.docker.backend", "Docker Desktop"},
            },
    },
    {
        .identifier = "com.electron.ollama", // Ollama: a command-line server on Linux
        .rulePrefixes = {"cache.ollama"},
        .installed =
            {
                .programs = {"ollama"},
                .locations = {"/etc/systemd/system/ollama.service",
                              "/usr/lib/systemd/system/ollama.service",
                              "/lib/systemd/system/ollama.service", "/usr/share/ollama/lib"},
            },
        .processes =
            {
                .snapNames = {"ollama"},
                .unitNames = {"ollama.service"},
                .programNames = {"ollama"},
            },
    },
    {
        .identifier = "ai.elementlabs.lmstudio",
        .installed =
            {
                .desktopIDs = {"lm-studio.desktop", "lmstudio.desktop"},
                .programs = {"lm-studio", "lmstudio"},
                .locations = {"/opt/LM Studio", "/opt/lm-studio", "/opt/lmstudio",
                              "/usr/lib/lm-studio", "~/Applications/LM*Studio*.AppImage",
                              "~/Downloads/LM*Studio*.AppImage",
                              "~/.local/share/applications/*lm*studio*.desktop"},
            },
    },
    {
        .identifier = "jan.ai.app",
        .installed =
            {
                .desktopIDs = {"jan.desktop", "Jan.desktop"},
                .programs = {"jan"},
                .locations = {"/opt/Jan", "/usr/lib/Jan", "~/Applications/jan*.AppImage",
                              "~/Downloads/jan*.AppImage",
                              "~/.local/share/applications/*jan*.desktop"},
            },
    },
    {
        .identifier = "io.gpt4all.gpt4all",
        .installed =
            {
                .desktopIDs = {"io.gpt4all.gpt4all.desktop", "gpt4all.desktop", "GPT4All.desktop"},
                .flatpakIDs = {"io.gpt4all.gpt4all"},
                .programs = {"gpt4all"},
                .locations = {"~/gpt4all", "/opt/gpt4all",
                              "~/.local/share/applications/*gpt4all*.desktop"},
            },
    },
    {
        .identifier = "com.tinyspeck.slackmacgap", // Slack
        .installed =
            {
                .desktopIDs = {"slack.desktop", "com.slack.Slack.desktop", "slack_slack.desktop"},
                .flatpakIDs = {"com.slack.Slack"},
                .programs = {"slack"},
                .locations = {"/usr/lib/slack", "/opt/slack"},
            },
    },
    {
        .identifier = "com.hnc.Discord",
        .installed =
            {
                .desktopIDs = {"discord.desktop", "com.discordapp.Discord.desktop",
                               "discord_discord.desktop"},
                .flatpakIDs = {"com.discordapp.Discord"},
                .programs = {"discord", "Discord"},
                .locations = {"/usr/share/discord", "/opt/discord", "/opt/Discord", "~/Discord"},
            },
    },
    {
        .identifier = "com.spotify.client",
        .installed =
            {
                .desktopIDs = {"spotify.desktop", "com.spotify.Client.desktop",
                               "spotify_spotify.desktop"},
                .flatpakIDs = {"com.spotify.Client"},
                .programs = {"spotify"},
                .locations = {"/usr/share/spotify", "/opt/spotify", "/usr/lib/spotify"},
            },
    },
    {
        .identifier = "us.zoom.xos", // Zoom
        .installed =
            {
                .desktopIDs = {"Zoom.desktop", "zoom.desktop", "us.zoom.Zoom.desktop",
                               "zoom-client_zoom-client.desktop"},
                .flatpakIDs = {"us.zoom.Zoom"},
                .programs = {"zoom"},
                .locations = {"/opt/zoom"},
            },
    },
    {
        .identifier = "com.postmanlabs.mac", // Postman
        .installed =
            {
                .desktopIDs = {"postman.desktop", "Postman.desktop",
                               "com.getpostman.Postman.desktop", "postman_postman.desktop"},
                .flatpakIDs = {"com.getpostman.Postman"},
                .programs = {"postman", "Postman"},
                .locations = {"/opt/Postman", "/opt/postman", "~/Postman",
                              "~/.local/share/applications/*postman*.desktop"},
            },
    },
    {
        .identifier = "md.obsidian",
        .installed =
            {
                .desktopIDs = {"obsidian.desktop", "md.obsidian.Obsidian.desktop",
                               "obsidian_obsidian.desktop"},
                .flatpakIDs = {"md.obsidian.Obsidian"},
                .programs = {"obsidian"},
                .locations = {"/opt/Obsidian", "/opt/obsidian", "~/Applications/Obsidian*.AppImage",
                              "~/Downloads/Obsidian*.AppImage",
                              "~/.local/share/applications/*obsidian*.desktop"},
            },
    },
    {
        .identifier = "org.whispersystems.signal-desktop",
        .installed =
            {
                .desktopIDs = {"signal-desktop.desktop", "org.signal.Signal.desktop",
                               "signal-desktop_signal-desktop.desktop"},
                .flatpakIDs = {"org.signal.Signal"},
                .programs = {"signal-desktop"},
                .locations = {"/opt/Signal", "/opt/signal-desktop"},
            },
    },
};

} // namespace

// Gives every row, in the order written above, without copying. The span views the static array
// itself, so its length follows from the array, and a row added to the table is included with
// nothing else to change.
std::span<const KnownApp> knownApps()
{
    // The array converts to a span of its full extent.
    return kApps;
}

// A linear search that compares the string views byte for byte. "com.vscodium" finds the VSCodium
// row, while "com.VSCodium", or the same id with a trailing space, finds none.
const KnownApp *knownApp(std::string_view identifier)
{
    // Rows are taken in table order and the first equal identifier wins. Since identifiers are
    // unique, that is the only match.
    for (const KnownApp &app : kApps) {
        if (app.identifier == identifier)
            return &app;
    }
    // No row has this identifier. This is also the answer for an empty identifier, since no row's
    // identifier is empty.
    return nullptr;
}

// Walks the rows in table order and, within a row, its prefixes in their order, returning on the
// first hit. Rows with no rule prefixes, such as Windsurf or Slack, can never be the answer,
// whatever the rule id.
std::optional<std::string_view> appBundleIDForRule(std::string_view ruleID)
{
    // Row order matters only when prefixes of two rows both begin the same id. The earlier row
    // then wins, even if the later row's prefix is longer and fits the id more closely.
    for (const KnownApp &app : kApps) {
        // The returned view refers to the row's identifier, a string literal, so the caller may
        // keep it after the call.
        for (const std::string_view prefix : app.rulePrefixes) {
            // A plain starts_with test that needs no separator after the prefix.
            // "cache.vscode.extensions" gives com.microsoft.VSCode, and "dev.simulators" still
            // matches the Xcode row's "dev.simulator". An id equal to a prefix, such as
            // "cache.docker", also matches its row.
            if (ruleID.starts_with(prefix))
                return app.identifier;
        }
    }
    // No prefix of any row begins the id, so no application is named. This is the result for
    // "cache.windsurf" and for an empty id alike.
    return std::nullopt;
}

} // namespace quill
