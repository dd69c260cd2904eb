/*
 * Presents the rules as a flat list model: one header row per category that has a rule left after
 * the search text and the "only present" switch, followed by that category's shown rules while it
 * is open. Rules are read from the view model's shared store on a scan thread. The result comes
 * back through the mailbox and is applied only if no later reload or save has started since, which
 * a generation counter checks. Switch changes are written straight back through the store.
 * syncRows() turns every change of filter, expansion or scan results into row removals and
 * insertions. setViewModel() must come first, because reload() and save() do nothing without a
 * store.
 */
#include "rulesbrowser.h"

#include "categorypresentation.h"
#include "findingsstream.h"
#include "mailbox.h"
#include "scanviewmodel.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace quill {

namespace {

// The form both sides of a search are compared in: composed, then lowered by the locale's rules.
QString foldForSearch(const QString &text, const QLocale &locale)
{
    // Composing to form C first makes a precomposed letter and the same letter written with a
    // combining mark compare equal before the locale's lowering is applied.
    return locale.toLower(text.normalized(QString::NormalizationForm_C));
}

std::optional<Category> categoryFromQString(const QString &text)
{
    // An unknown category name gives an empty optional, and the QString overloads below then do
    // nothing.
    return categoryFromString(text.toStdString());
}

} // namespace

QString RulePresence::text() const
{
    switch (kind) {
    case Kind::onThisMac:
        return QStringLiteral("On this computer");
    case Kind::notPresent:
        return QStringLiteral("Not present");
    case Kind::noneInLastScan:
        return QStringLiteral("None in last scan");
    case Kind::notScannedYet:
        return QStringLiteral("Not scanned yet");
    case Kind::count:
        // For example, a count of 3 reads "3 in last scan".
        return QString::number(count) + QStringLiteral(" in last scan");
    }
    return {};
}

QString matchSummary(const Match &match)
{
    // The value goes through displayText once, so every summary below, prefixed or not, shows the
    // display form rather than the raw value.
    const QString value = toQString(displayText(std::string_view(match.value)));
    switch (match.kind) {
    case Match::Kind::dirName:
        return QStringLiteral("dir: ") + value;
    case Match::Kind::fileName:
        return QStringLiteral("file: ") + value;
    case Match::Kind::glob:
        return QStringLiteral("glob: ") + value;
    case Match::Kind::path:
        return QStringLiteral("path: ") + value;
    // Three known structure values get a fixed sentence; any other structure value reads "layout:
    // " followed by the value.
    case Match::Kind::structure:
        if (match.value == kOllamaStore)
            return QStringLiteral("Ollama model stores, wherever they are");
        if (match.value == kDiffusionModels)
            return QStringLiteral(
                "ComfyUI / Stable Diffusion WebUI model folders, wherever they are");
        if (match.value == kHuggingFaceRepo)
            return QStringLiteral("Hugging Face cached repos, wherever they are");
        return QStringLiteral("layout: ") + value;
    }
    return value;
}

bool localizedCaseInsensitiveContains(const QString &text, const QString &search,
                                      const QLocale &locale)
{
    // An empty search matches nothing here; passesSearch() handles the empty case first and lets
    // every rule through.
    if (search.isEmpty())
        return false;
    // Both sides are folded the same way, then compared case-insensitively on top of that; for
    // example, "CACHE" is found in "Cache files".
    return foldForSearch(text, locale).contains(foldForSearch(search, locale), Qt::CaseInsensitive);
}

// --- RulesBrowser -------------------------------------------------------------------------------

bool RulesBrowser::Row::operator<(const Row &other) const
{
    // The merge walk in syncRows() relies on presentedRows() producing rows in exactly this order.
    if (category != other.category)
        return int(category) < int(other.category);
    // The header comes first, then the rules in list order.
    if (!rule || !other.rule)
        return !rule && other.rule;
    // Rules compare by their index into m_rules, which is the rising order shownRules() yields.
    return *rule < *other.rule;
}

struct RulesBrowser::Mailbox : ReceiverMailbox<RulesBrowser>
{};

RulesBrowser::RulesBrowser(QObject *parent)
    : QAbstractListModel(parent)
    , m_mailbox(std::make_shared<Mailbox>())
{
    // Worker lambdas capture this mailbox, never the browser itself, and post their results to it.
    m_mailbox->receiver = this;
}

RulesBrowser::RulesBrowser(ScanViewModel *viewModel, QObject *parent)
    : RulesBrowser(parent)
{
    setViewModel(viewModel);
}

RulesBrowser::~RulesBrowser()
{
    // Closed first, before any member of the browser is destroyed.
    m_mailbox->close();
}

void RulesBrowser::setViewModel(ScanViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    // Removes every connection from the old view model to this browser, including both syncRows
    // connections.
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    // Dropped even when a new view model follows, so a store from a previous view model is never
    // kept; setting a model does not reload by itself.
    m_store.reset();
    if (m_viewModel) {
        // The scans' own store: the page reads and writes the very files they load from.
        m_store = m_viewModel->sharedRuleStore();
        // The presence labels, and with the switch on the shown rules, follow the last scan.
        connect(m_viewModel, &ScanViewModel::lastScanDateChanged, this, &RulesBrowser::syncRows);
        connect(m_viewModel, &ScanViewModel::lastScanCountsChanged, this, &RulesBrowser::syncRows);
    }
    Q_EMIT viewModelChanged();
}

void RulesBrowser::setOnlyPresent(bool onlyPresent)
{
    if (m_onlyPresent == onlyPresent)
        return;
    m_onlyPresent = onlyPresent;
    // The rows are synced before the signal, so listeners see the rows already filtered.
    syncRows();
    Q_EMIT onlyPresentChanged();
}

void RulesBrowser::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    syncRows();
    Q_EMIT searchTextChanged();
}

void RulesBrowser::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

bool RulesBrowser::passesSearch(const Rule &rule) const
{
    if (m_searchText.isEmpty())
        return true;
    // The summary is searched as shown, prefix included, so searching "glob" finds every glob
    // rule.
    return localizedCaseInsensitiveContains(toQString(rule.description), m_searchText, m_locale) ||
           localizedCaseInsensitiveContains(matchSummary(rule.match), m_searchText, m_locale);
}

RulePresence RulesBrowser::presence(const Rule &rule) const
{
    using Kind = RulePresence::Kind;
    // Path rules are judged by whether their path exists, as found at load time, not by scan
    // counts, so they have a label even before any scan.
    if (rule.match.kind == Match::Kind::path)
        return {m_existingPathRuleIDs.count(rule.id) ? Kind::onThisMac : Kind::notPresent};
    if (!m_viewModel || !m_viewModel->lastScanDate())
        return {Kind::notScannedYet};
    // A disabled rule takes no part in scans.
    if (!rule.enabled)
        return {Kind::notScannedYet};
    const auto &counts = m_viewModel->lastScanCounts();
    const auto it = counts.find(rule.id);
    // A rule missing from the counts counts as 0; a count of 5 gives Kind::count with n = 5.
    const std::int64_t n = it == counts.end() ? 0 : it->second;
    if (n < 1)
        return {Kind::noneInLastScan};
    return {Kind::count, n};
}

std::vector<std::size_t> RulesBrowser::shownRules(Category category) const
{
    // Holds indices into m_rules in rising order: the category's rules that pass the search and,
    // with onlyPresent set, whose presence is prominent.
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const Rule &rule = m_rules[i];
        if (rule.category != category || !passesSearch(rule))
            continue;
        if (m_onlyPresent && !presence(rule).isProminent())
            continue;
        shown.push_back(i);
    }
    return shown;
}

bool RulesBrowser::isOpen(Category category) const
{
    // Any search text opens every category, so matches show without being expanded.
    return !m_searchText.isEmpty() || m_expanded.count(category);
}

QString damagedRuleFileNotice(const DamagedRuleFile &damaged)
{
    // Both notices go through displayText: one names the kept copy, the other names the file and
    // the error from keeping it aside.
    const QString file = toQString(displayText(damaged.file));
    if (damaged.keptCopy) {
        return QStringLiteral("The user rule file couldn’t be read, so the built-in rules are "
                              "shown. It was kept as “") +
               toQString(displayText(*damaged.keptCopy)) + QStringLiteral("”.");
    }
    return QStringLiteral("The user rule file “") + file +
           QStringLiteral("” couldn’t be read, and it couldn’t be kept aside: ") +
           QString::fromStdString(errorText(damaged.keepError)) + QStringLiteral(".");
}

RulesBrowser::Loaded RulesBrowser::load(const RuleStore &store, FileSystem &fileSystem,
                                        const std::string &home)
{
    // Runs on a worker thread and touches only its arguments. On a read error only `error` is set
    // and the rules stay empty.
    Loaded loaded;
    try {
        // This page writes the user's file: one that cannot be read is kept aside first, so that
        // no switch writes over the user's own rules.
        loaded.rules = store.loadKeepingDamaged(loaded.damaged);
    } catch (const std::exception &error) {
        loaded.error = error.what();
        return loaded;
    }
    for (const Rule &rule : loaded.rules) {
        if (rule.match.kind != Match::Kind::path)
            continue;
        // The path as the scan tests it.
        const std::string path = expandHome(rule.match.value, home);
        // Zero-initialized; only the return value of statAt is used.
        struct stat st
        {};
        // Links are followed: a rule whose path is a dangling link has nothing there.
        if (fileSystem.statAt(AT_FDCWD, path.c_str(), &st, 0) == 0)
            loaded.existingPathRuleIDs.insert(rule.id);
    }
    return loaded;
}

void RulesBrowser::reload()
{
    // Both are needed: the store to read from, and the view model for the file system and home
    // folder.
    if (!m_store || !m_viewModel)
        return;
    // Each reload takes a new generation. If two reloads give generations 1 and 2 and the first
    // finishes last, applyLoad sees 1 ≠ 2 and drops it.
    const std::uint64_t generation = ++m_loadGeneration;
    setLoading(true);
    // The store and the file system outlive the thread, which counts among the scan threads.
    FileSystem *fileSystem = m_viewModel->environment().fileSystem;
    // The home folder is copied so that the thread never reads the view model.
    const std::string home = m_viewModel->homeURL().native();
    try {
        ScanThreads::run([mailbox = m_mailbox, store = m_store, fileSystem, home, generation] {
            Loaded loaded = load(*store, *fileSystem, home);
            mailbox->post([generation, loaded = std::move(loaded)](RulesBrowser &browser) mutable {
                browser.applyLoad(generation, std::move(loaded));
            });
        });
    } catch (const std::system_error &) {
        // No thread could be started: the files are read here, this once.
        applyLoad(generation, load(*m_store, *fileSystem, home));
    }
}

void RulesBrowser::applyLoad(std::uint64_t generation, Loaded loaded)
{
    if (generation != m_loadGeneration)
        return; // superseded by a later reload or save
    // Loading ends only for the current generation, so a stale result never clears the flag of a
    // newer reload.
    setLoading(false);
    // On error the rules, the existing-path set and the rows all stay as they were.
    if (loaded.error) {
        // The list keeps what it held; the error line says why.
        setErrorMessage(QString::fromStdString(*loaded.error));
        return;
    }
    const int oldCount = count();
    // A full reset rather than syncRows(): the rule indices held in m_rows may name different
    // rules after the list is replaced.
    beginResetModel();
    m_rules = std::move(loaded.rules);
    m_existingPathRuleIDs = std::move(loaded.existingPathRuleIDs);
    m_rows = presentedRows();
    endResetModel();
    Q_EMIT rulesChanged();
    if (count() != oldCount)
        Q_EMIT countChanged();
    // Shown where a failed save is, until a later reload finds nothing wrong.
    setErrorMessage(loaded.damaged ? damagedRuleFileNotice(*loaded.damaged) : QString());
}

void RulesBrowser::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT isLoadingChanged();
}

void RulesBrowser::save()
{
    if (!m_store)
        return;
    // The list shown is now what the file holds: a reading under way would replace it with
    // what it read before.
    if (m_loading) {
        // Bumping the generation makes applyLoad drop the pending read's result when it arrives.
        ++m_loadGeneration;
        setLoading(false);
    }
    try {
        // A successful save leaves any earlier error message in place; only a later reload
        // replaces it.
        m_store->save(m_rules);
    } catch (const std::exception &error) {
        // The switches keep their new positions in memory; the file keeps its previous content.
        setErrorMessage(QString::fromUtf8(error.what()));
    }
}

void RulesBrowser::resetToBuiltIn()
{
    if (!m_store)
        return;
    try {
        m_store->resetToBuiltIn();
    } catch (const std::exception &) {
        // Ignored on purpose: the reload below decides what is shown.
    }
    // Runs whether or not the reset succeeded, so the list shows what the store now gives.
    reload();
}

void RulesBrowser::setRuleEnabled(int index, bool enabled)
{
    // `index` is into m_rules (RuleIndexRole), not a row number; an index out of range is ignored.
    if (index < 0 || std::size_t(index) >= m_rules.size())
        return;
    m_rules[std::size_t(index)].enabled = enabled;
    save();
    // Disabling a non-path rule turns its presence to "Not scanned yet", which can drop it from
    // the rows while onlyPresent is set.
    syncRows();
}

void RulesBrowser::setCategoryEnabled(Category category, bool enabled)
{
    // The shown rules are taken before any changes: turning rules off may hide them.
    for (const std::size_t index : shownRules(category))
        m_rules[index].enabled = enabled;
    // One save for the whole category, not one per rule.
    save();
    syncRows();
}

void RulesBrowser::setCategoryEnabled(const QString &category, bool enabled)
{
    if (const auto value = categoryFromQString(category))
        setCategoryEnabled(*value, enabled);
}

void RulesBrowser::setExpanded(Category category, bool expanded)
{
    // m_expanded is a set, so expanding twice changes nothing, though the rows are still synced.
    if (expanded)
        m_expanded.insert(category);
    else
        m_expanded.erase(category);
    syncRows();
}

void RulesBrowser::setExpanded(const QString &category, bool expanded)
{
    if (const auto value = categoryFromQString(category))
        setExpanded(*value, expanded);
}

std::vector<RulesBrowser::Row> RulesBrowser::presentedRows() const
{
    std::vector<Row> rows;
    for (const Category category : kAllCategories) {
        const std::vector<std::size_t> shown = shownRules(category);
        if (shown.empty())
            continue;
        // A header appears only when its category has a shown rule. An open category with 3 shown
        // rules gives 4 rows; a closed one gives only its header.
        rows.push_back({category, std::nullopt});
        if (!isOpen(category))
            continue;
        for (const std::size_t index : shown)
            rows.push_back({category, index});
    }
    return rows;
}

void RulesBrowser::syncRows()
{
    const std::vector<Row> target = presentedRows();
    const int oldCount = count();
    // Both lists are ordered by Row::operator<, so one merge walk finds the runs to remove and to
    // insert.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < m_rows.size() || j < target.size()) {
        // Equal rows are kept in place, so a view keeps their delegates.
        if (i < m_rows.size() && j < target.size() && m_rows[i] == target[j]) {
            ++i;
            ++j;
            continue;
        }
        // A run of current rows sorting before the next target row is absent from the target and
        // is removed in one step. For [H, r1, r2, r3] against [H, r3], rows 1 to 2 go.
        if (j == target.size() || (i < m_rows.size() && m_rows[i] < target[j])) {
            std::size_t end = i;
            while (end < m_rows.size() && (j == target.size() || m_rows[end] < target[j]))
                ++end;
            beginRemoveRows(QModelIndex(), int(i), int(end) - 1);
            m_rows.erase(m_rows.begin() + std::ptrdiff_t(i), m_rows.begin() + std::ptrdiff_t(end));
            endRemoveRows();
        } else {
            // Otherwise a run of target rows sorting before m_rows[i] is inserted at i, and both
            // indices move past it.
            std::size_t end = j;
            while (end < target.size() && (i == m_rows.size() || target[end] < m_rows[i]))
                ++end;
            beginInsertRows(QModelIndex(), int(i), int(i + (end - j)) - 1);
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(i), target.begin() + std::ptrdiff_t(j),
                          target.begin() + std::ptrdiff_t(end));
            endInsertRows();
            i += end - j;
            j = end;
        }
    }
    // Kept rows may still show changed counts, presence labels or switches, so every row is
    // reported as changed.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(count() - 1));
    if (count() != oldCount)
        Q_EMIT countChanged();
}

int RulesBrowser::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : count();
}

QVariant RulesBrowser::data(const QModelIndex &index, int role) const
{
    // Rejects invalid and out-of-range indices and any index with a valid parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const Rule *rule = row.rule ? &m_rules[*row.rule] : nullptr;
    // Every role has a value of its type on every row, so a delegate's required properties are
    // always assignable.
    switch (role) {
    case KindRole:
        return rule ? QStringLiteral("rule") : QStringLiteral("category");
    case CategoryRole:
        return toQString(toString(row.category));
    case TitleRole:
        return title(row.category);
    case ShownCountRole:
        // Recomputed on each call by a pass over every rule.
        return int(shownRules(row.category).size());
    case EnabledCountRole: {
        const auto shown = shownRules(row.category);
        return int(std::count_if(shown.begin(), shown.end(),
                                 [&](std::size_t i) { return m_rules[i].enabled; }));
    }
    case IsOpenRole:
        return isOpen(row.category);
    case RuleIndexRole:
        // Header rows have no rule and give -1.
        return row.rule ? int(*row.rule) : -1;
    case RuleIDRole:
        return rule ? toQString(rule->id) : QString();
    case DescriptionRole:
        return rule ? toQString(rule->description) : QString();
    case MatchSummaryRole:
        return rule ? matchSummary(rule->match) : QString();
    case RiskLevelRole:
        return rule ? toQString(toString(rule->riskLevel)) : QString();
    case RuleEnabledRole:
        return rule ? rule->enabled : false;
    case PresenceTextRole:
        return rule ? presence(*rule).text() : QString();
    case PresenceProminentRole:
        return rule ? presence(*rule).isProminent() : false;
    default:
        return {};
    }
}

QHash<int, QByteArray> RulesBrowser::roleNames() const
{
    return {
        {KindRole, "kind"},
        {CategoryRole, "category"},
        {TitleRole, "title"},
        {ShownCountRole, "shownCount"},
        {EnabledCountRole, "enabledCount"},
        {IsOpenRole, "isOpen"},
        {RuleIndexRole, "ruleIndex"},
        {RuleIDRole, "ruleID"},
        {DescriptionRole, "description"},
        {MatchSummaryRole, "matchSummary"},
        {RiskLevelRole, "riskLevel"},
        {RuleEnabledRole, "ruleEnabled"},
        {PresenceTextRole, "presenceText"},
        {PresenceProminentRole, "presenceProminent"},
    };
}

} // namespace quill
