/*
 * Finds the built-in rule file beside the executable, merges it with the user's overlay file, and
 * writes or removes the overlay. load() reads the built-in rules first, and their failures reach
 * the caller. It then reads the overlay, whose failures are swallowed. When a damaged-file slot is
 * passed, an overlay that exists but is bad is moved aside and reported. save() and
 * resetToBuiltIn() touch only the overlay, and all file access goes through the store's
 * FileSystem.
 */
#include "rulestore.h"

#include "fileio.h"
#include "rulejson.h"
#include "xdg.h"

#include <cerrno>
#include <map>

namespace quill {

namespace {

// The running executable's path, or empty when the system does not tell it.
fs::path executablePath(FileSystem &fs)
{
    // A result that fills the whole buffer may be cut short, so it is retried with a doubled
    // buffer: 4096, 8192, and so on up to 1 MiB. If even that fills, no path is returned.
    std::string buffer(4096, '\0');
    for (;;) {
        const long n = fs.readLinkAt(AT_FDCWD, "/proc/self/exe", buffer.data(), buffer.size());
        // Any failure gives an empty path, and engine() then returns a bundle without folders.
        if (n < 0)
            return {};
        if (std::size_t(n) < buffer.size()) {
            buffer.resize(std::size_t(n));
            return fs::path(std::move(buffer));
        }
        if (buffer.size() >= (std::size_t(1) << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

// Past participles fit the message pattern "couldn’t be …".
std::string_view verb(RuleFileError::Operation operation)
{
    switch (operation) {
    case RuleFileError::Operation::read:
        return "read";
    case RuleFileError::Operation::write:
        return "saved";
    case RuleFileError::Operation::remove:
        return "removed";
    }
    return "used";
}

std::string describe(RuleFileError::Operation operation, const fs::path &path, int error)
{
    // For example: "The rule file “/x/rules.json” couldn’t be saved: <system reason>.".
    return "The rule file “" + displayText(path) + "” couldn’t be " + std::string(verb(operation)) +
           ": " + errorText(error) + ".";
}

} // namespace

ResourceBundle::ResourceBundle(std::vector<fs::path> folders)
    : m_folders(std::move(folders))
{}

ResourceBundle ResourceBundle::engine(FileSystem &fs)
{
    // The data folder is found from the running program alone, never from a path fixed at build
    // time: an installed program reads only what was installed beside it.
    const fs::path exe = executablePath(fs);
    if (exe.empty())
        return ResourceBundle();
    // The bundle has exactly one folder: the executable's folder joined with the relative path
    // configured at build time.
    return ResourceBundle({standardized(exe.parent_path() / QUILLMORE_DATA_FROM_BINDIR)});
}

std::optional<fs::path> ResourceBundle::pathForResource(std::string_view name,
                                                        std::string_view extension,
                                                        FileSystem &fs) const
{
    std::string fileName(name);
    if (!extension.empty())
        fileName.append(".").append(extension);
    // The first folder where stat succeeds wins, whatever the type of the item found there.
    for (const fs::path &folder : m_folders) {
        const fs::path candidate = folder / fileName;
        struct stat st
        {};
        if (fs.statAt(AT_FDCWD, candidate.c_str(), &st, 0) == 0)
            return candidate;
    }
    return std::nullopt;
}

RuleFileError::RuleFileError(Operation operation, fs::path path, int error)
    : Error(describe(operation, path, error))
    , m_operation(operation)
    , m_path(std::move(path))
    , m_error(error)
{}

RuleStore::RuleStore(std::optional<ResourceBundle> bundle, std::optional<fs::path> overlayURL,
                     FileSystem &fileManager)
    : m_bundle(bundle ? std::move(*bundle) : ResourceBundle::engine(fileManager))
    , m_overlayURL(overlayURL ? std::move(*overlayURL) : defaultOverlayURL())
    , m_fileManager(fileManager)
{}

const std::set<std::string, std::less<>> &RuleStore::retiredRuleIDs()
{
    // The only retired id. A function-local static is initialized once, even when several threads
    // call this at once.
    static const std::set<std::string, std::less<>> ids = {"dev.bunlock"};
    return ids;
}

fs::path RuleStore::defaultOverlayURL()
{
    return xdg::dataHome(xdg::environmentValue("XDG_DATA_HOME"), xdg::homeFolder()) / "Quillmore" /
           "rules.json";
}

std::vector<Rule> RuleStore::builtInRules() const
{
    const std::optional<fs::path> path = m_bundle.pathForResource("rules", "json", m_fileManager);
    // A bundle without rules.json gives an empty built-in list, not an error.
    if (!path)
        return {};
    const FileReadResult file = readFile(m_fileManager, AT_FDCWD, *path, maxFileBytes);
    // Unlike overlay failures, a read or decoding failure of the built-in file reaches the caller.
    if (!file.ok())
        throw RuleFileError(RuleFileError::Operation::read, *path, file.error);
    return decodeRules(file.bytes);
}

std::vector<Rule> RuleStore::load() const
{
    return load(nullptr);
}

std::vector<Rule> RuleStore::loadKeepingDamaged(std::optional<DamagedRuleFile> &damaged) const
{
    // Cleared first, so a report from an earlier call never survives a clean load.
    damaged.reset();
    return load(&damaged);
}

std::vector<Rule> RuleStore::load(std::optional<DamagedRuleFile> *damaged) const
{
    std::vector<Rule> rules = builtInRules();

    // Whatever is wrong with the user's file (missing, unreadable, too large, not decodable), it
    // counts as absent and the built-in rules stand as they are. One that exists is the user's
    // and, when asked, is kept aside.
    const auto keep = [&] {
        if (!damaged)
            return;
        DamagedRuleFile report;
        report.file = followLinks(m_fileManager, m_overlayURL);
        fs::path kept;
        // The kept path is reported only when the move succeeded; otherwise keepError gives the
        // reason.
        report.keepError = keepAside(m_fileManager, report.file, &kept);
        if (report.keepError == 0)
            report.keptCopy = kept;
        // Gone since it was read: nothing is left to keep or to tell.
        if (report.keepError != ENOENT)
            *damaged = std::move(report);
    };
    const FileReadResult file = readFile(m_fileManager, AT_FDCWD, m_overlayURL, maxFileBytes);
    if (!file.ok()) {
        // A missing overlay is the ordinary case and leaves nothing to keep; any other read error
        // counts as damage.
        if (file.error != ENOENT)
            keep();
        return rules;
    }
    std::vector<Rule> userRules;
    try {
        userRules = decodeRules(file.bytes);
    } catch (const DecodingError &) {
        keep();
        return rules;
    }

    // For example, a user file listing id "a" disabled and then enabled leaves a=true in the map.
    std::map<std::string, bool> userEnabled;
    for (const Rule &rule : userRules)
        userEnabled[rule.id] = rule.enabled; // a later duplicate replaces an earlier one

    std::set<std::string> builtInIDs;
    for (Rule &rule : rules) {
        builtInIDs.insert(rule.id);
        if (const auto it = userEnabled.find(rule.id); it != userEnabled.end())
            rule.enabled = it->second;
    }
    for (Rule &rule : userRules) {
        // User rules are skipped when they reuse a built-in or retired id. Repeats of any other id
        // are each appended.
        if (builtInIDs.count(rule.id) || retiredRuleIDs().count(rule.id))
            continue;
        // A user's own rule is always presented as risky, whatever risk level its file gives.
        rule.riskLevel = RiskLevel::risky;
        rules.push_back(std::move(rule));
    }
    return rules;
}

void RuleStore::save(const std::vector<Rule> &rules) const
{
    // The folder is created before encoding, so an EncodingError can leave a newly made folder
    // behind.
    if (const int error = makeDirectories(m_fileManager, m_overlayURL.parent_path()))
        throw RuleFileError(RuleFileError::Operation::write, m_overlayURL, error);
    const std::string bytes = encodeRules(rules);
    if (const int error = writeFileAtomically(m_fileManager, m_overlayURL, bytes))
        throw RuleFileError(RuleFileError::Operation::write, m_overlayURL, error);
}

void RuleStore::resetToBuiltIn() const
{
    // errno is read right after the failed call. ENOENT means there was no overlay, which counts
    // as success.
    if (m_fileManager.unlinkAt(AT_FDCWD, m_overlayURL.c_str(), 0) == 0 || errno == ENOENT)
        return;
    throw RuleFileError(RuleFileError::Operation::remove, m_overlayURL, errno);
}

} // namespace quill
