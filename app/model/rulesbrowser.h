// The state behind the Rules page: the whole rule set as the rule store loads it, which rules are
// shown (by category, search text and "only what is on this computer"), whether each is present,
// and the switches that turn rules on and off.
//
// The page owns one browser, and the browser shares the scan model's RuleStore, taken when the
// view model is set (in the application, the engine's bundle and the default user rule file): the
// page and the scans read the same files through the same object, and the browser's share keeps
// it alive for a reading under way even when the model goes first. Nothing of the browser is
// persisted except the rule file itself: every switch writes the whole list at once, so the next
// scan, which loads the rules anew, sees it.
//
// As a list model the browser presents the shown groups flat: one "category" row per category
// that has a shown rule (in category order), followed, while that group is open, by one "rule"
// row per shown rule (in rule-file order). Filter changes insert and remove rows; value changes
// are reported with dataChanged, so the view keeps its delegates and scroll position.
//
// Used on the GUI thread. The rule files are read, and the path rules' paths tested, on a scan
// thread (core/findingsstream.h, ScanThreads::run), as the scans read them: a large user rule
// file must not hold the window. That thread may use the shared store while a scan loads from it
// too, which the store allows (core/rulestore.h). The list changes when the reading is done; until
// then the page shows what it showed before (nothing, the first time) and isLoading is true. Saves
// write on the GUI thread, at once.
#pragma once

#include "rule.h"
#include "rulestore.h"
#include "scanviewmodel.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quill {

// What the page knows about a rule on this computer.
struct RulePresence
{
    enum class Kind { onThisMac, notPresent, noneInLastScan, notScannedYet, count };

    Kind kind = Kind::notScannedYet;
    std::int64_t count = 0; // for Kind::count: at least 1

    // "On this computer", "<n> in last scan", "Not present", "None in last scan", "Not scanned
    // yet".
    QString text() const;
    // Shown in the primary style (the rule has something here); the others are tertiary.
    bool isProminent() const { return kind == Kind::onThisMac || kind == Kind::count; }

    friend bool operator==(const RulePresence &, const RulePresence &) = default;
};

// The one-line text of a match: "dir: node_modules", "glob: ~/.cache/*", or a sentence for a
// structure match. Match values are bytes and are shown with invalid sequences replaced.
QString matchSummary(const Match &match);

// The Rules page's line about a user rule file that could not be read: where it was kept, or why
// it could not be.
QString damagedRuleFileNotice(const DamagedRuleFile &damaged);

// Whether `text` contains `search`, ignoring case as `locale` does and treating canonically
// equivalent forms as equal: both are composed (NFC), lowered by the locale's rules (so a Turkish
// locale lowers "I" to dotless "ı"), then compared with Unicode case folding. Accents count.
// An empty search text is contained in nothing.
bool localizedCaseInsensitiveContains(const QString &text, const QString &search,
                                      const QLocale &locale = QLocale());

class RulesBrowser : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    // Source of the last scan's date and counts, the home folder and the rule store. Set it once;
    // setting it takes the model's rule store.
    Q_PROPERTY(
        quill::ScanViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // The "Only show what's on this computer" switch.
    Q_PROPERTY(bool onlyPresent READ onlyPresent WRITE setOnlyPresent NOTIFY onlyPresentChanged)
    // The search field's text, used as typed.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // The last load or save error's description; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // Rules loaded, shown or not.
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY rulesChanged)
    // Rows presented (category rows and rule rows).
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // A reload is reading the rule files.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "kind": "category" or "rule"
        CategoryRole,                // "category": the category's string value ("aiTool")
        TitleRole,                   // "title": the category's title
        ShownCountRole,              // "shownCount": shown rules of the category
        EnabledCountRole,            // "enabledCount": how many of them are on
        IsOpenRole,                  // "isOpen": the category's group reads as open
        RuleIndexRole,               // "ruleIndex": the rule's index in the loaded list; -1
        RuleIDRole,                  // "ruleID"
        DescriptionRole,             // "description"
        MatchSummaryRole,            // "matchSummary"
        RiskLevelRole,               // "riskLevel": "safe", "caution" or "risky"
        RuleEnabledRole,             // "ruleEnabled": the rule is on
        PresenceTextRole,            // "presenceText"
        PresenceProminentRole,       // "presenceProminent"
    };
    Q_ENUM(Role)

    explicit RulesBrowser(QObject *parent = nullptr);
    RulesBrowser(ScanViewModel *viewModel, QObject *parent = nullptr);
    ~RulesBrowser() override;

    ScanViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ScanViewModel *viewModel);
    bool onlyPresent() const { return m_onlyPresent; }
    void setOnlyPresent(bool onlyPresent);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const QString &errorMessage() const { return m_errorMessage; }
    int ruleCount() const { return int(m_rules.size()); }
    int count() const { return int(m_rows.size()); }
    bool isLoading() const { return m_loading; }

    const std::vector<Rule> &rules() const { return m_rules; }
    const std::set<std::string> &existingPathRuleIDs() const { return m_existingPathRuleIDs; }
    const std::set<Category> &expanded() const { return m_expanded; }
    const RuleStore *ruleStore() const { return m_store.get(); }

    // The indexes of the rules of `category` that pass the search and the switch, in list order.
    std::vector<std::size_t> shownRules(Category category) const;
    RulePresence presence(const Rule &rule) const;
    // Whether the group of `category` reads as open: always while searching, else when the user
    // opened it.
    bool isOpen(Category category) const;

    // Loads the rule set, off the GUI thread; returns at once. When the files have been read, on
    // success the list, the path tests and the error line are renewed (a user rule file that
    // could not be read is kept aside, and the error line says where); on failure only the error
    // line changes. A later reload, or a switch changed meanwhile (which saves the list shown),
    // supersedes a reload under way.
    Q_INVOKABLE void reload();
    // Writes the whole list to the user rule file; a failure sets the error line (a success does
    // not clear it).
    Q_INVOKABLE void save();
    // Removes the user rule file (a failure is ignored: the reload decides what is shown), then
    // reloads.
    Q_INVOKABLE void resetToBuiltIn();
    // Switches the rule at `index` of the loaded list and saves.
    Q_INVOKABLE void setRuleEnabled(int index, bool enabled);
    // Switches every shown rule of the category (its string value) and saves once. Hidden rules
    // keep their state.
    Q_INVOKABLE void setCategoryEnabled(const QString &category, bool enabled);
    // Opens or closes a category's group. While searching the group still reads as open.
    Q_INVOKABLE void setExpanded(const QString &category, bool expanded);

    // C++ forms of the same.
    void setCategoryEnabled(Category category, bool enabled);
    void setExpanded(Category category, bool expanded);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void viewModelChanged();
    void onlyPresentChanged();
    void searchTextChanged();
    void errorMessageChanged();
    void rulesChanged();
    void countChanged();
    void isLoadingChanged();

private:
    struct Mailbox;
    // What a reload read: the rule set with its existing path rules, or the error.
    struct Loaded
    {
        std::vector<Rule> rules;
        std::set<std::string> existingPathRuleIDs;
        std::optional<DamagedRuleFile> damaged;
        std::optional<std::string> error;
    };
    // Reads the rule files and tests the paths; callable from any thread.
    static Loaded load(const RuleStore &store, FileSystem &fileSystem, const std::string &home);
    void applyLoad(std::uint64_t generation, Loaded loaded);
    void setLoading(bool loading);

    // One presented row: a category's header, or one of its shown rules.
    struct Row
    {
        Category category;
        std::optional<std::size_t> rule; // absent for the category's header

        // Rows of any two presentations appear in this one order.
        bool operator<(const Row &other) const;
        bool operator==(const Row &other) const = default;
    };

    bool passesSearch(const Rule &rule) const;
    std::vector<Row> presentedRows() const;
    // Brings the rows to what the state presents, reporting inserted and removed runs, then
    // reports every row's values as changed.
    void syncRows();
    void setErrorMessage(const QString &message);

    QPointer<ScanViewModel> m_viewModel;
    // The scan model's store, shared; null without a view model.
    std::shared_ptr<const RuleStore> m_store;
    // Closed by the destructor: a reading still under way then delivers nothing.
    std::shared_ptr<Mailbox> m_mailbox;
    // Raised by every reload and every save; a reading delivers only while it is current.
    std::uint64_t m_loadGeneration = 0;
    bool m_loading = false;
    std::vector<Rule> m_rules;
    bool m_onlyPresent = false;
    std::set<std::string> m_existingPathRuleIDs;
    QString m_errorMessage;
    QString m_searchText;
    std::set<Category> m_expanded;
    std::vector<Row> m_rows;
    QLocale m_locale;
};

} // namespace quill
