// What the tests of the main window's pages (overview, category page, rule groups, remove buttons,
// trash banner) need beside TestSupport: findings with whole rules, the scan and removal states
// set directly, a last removal of any shape, files in the temporary home, and a fake process
// table for the running applications.
#pragma once

#include "scanviewmodel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

class MainViewSupport : public QObject
{
    Q_OBJECT

public:
    // `procRoot` is the process table the model's environment reads the running applications
    // from; this object fills it.
    MainViewSupport(quill::ScanViewModel &model, std::filesystem::path procRoot)
        : m_model(model)
        , m_procRoot(std::move(procRoot))
    {
        std::filesystem::create_directories(m_procRoot);
    }

    // Back to an idle model without findings, selection, removal, error or running programs.
    Q_INVOKABLE void reset()
    {
        m_model.scanRun().setIsScanning(false);
        m_model.scanRun().setHasScanned(false);
        m_model.scanRun().setCurrentPath(std::nullopt);
        m_model.removals().setIsRemoving(false);
        m_model.removals().setLastTrash(std::nullopt);
        m_model.setLastError(std::nullopt);
        m_model.findingsSelection().setFindings({});
        m_model.findingsSelection().setSelectedIDs({});
        m_model.settingsBinding().setHomeEnabled(true);
        setRunningPrograms({});
        m_model.findingsSelection().setRunningBundleIDs({});
    }

    // Findings as a scan leaves them. Each is an object {path, ruleID, category ("aiTool", ...),
    // risk ("safe", "caution", "risky"; default "safe"), description, size (absent: not measured),
    // displayName, extra (paths)}.
    Q_INVOKABLE void setFindings(const QVariantList &findings)
    {
        m_model.findingsSelection().setFindings(toFindings(findings));
    }
    // Appends to the findings, as a running scan does.
    Q_INVOKABLE void appendFindings(const QVariantList &findings)
    {
        m_model.findingsSelection().appendFindings(toFindings(findings));
    }
    // `count` findings of one rule, paths <folder>/item-<n>, each `size` bytes.
    Q_INVOKABLE void setManyFindings(const QString &folder, const QString &ruleID,
                                     const QString &category, int count, double size)
    {
        std::vector<quill::Finding> list;
        list.reserve(std::size_t(count));
        for (int n = 0; n < count; ++n) {
            QVariantMap map{{QStringLiteral("path"), folder + QStringLiteral("/item-%1").arg(n)},
                            {QStringLiteral("ruleID"), ruleID},
                            {QStringLiteral("category"), category},
                            {QStringLiteral("size"), size}};
            list.push_back(toFinding(map));
        }
        m_model.findingsSelection().setFindings(std::move(list));
    }

    Q_INVOKABLE void setScanState(bool isScanning, bool hasScanned)
    {
        m_model.scanRun().setIsScanning(isScanning);
        m_model.scanRun().setHasScanned(hasScanned);
    }
    // A path text, or an empty text for none.
    Q_INVOKABLE void setCurrentPath(const QString &path)
    {
        if (path.isEmpty())
            m_model.scanRun().setCurrentPath(std::nullopt);
        else
            m_model.scanRun().setCurrentPath(toPath(path));
    }
    Q_INVOKABLE void setRemoving(bool removing) { m_model.removals().setIsRemoving(removing); }
    // An empty text clears it.
    Q_INVOKABLE void setLastError(const QString &message)
    {
        m_model.setLastError(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
    }

    // The last removal: {permanent, failedCount, results: [{path, success}], findings: [as
    // setFindings]}; undefined clears it.
    Q_INVOKABLE void setLastTrash(const QVariant &outcome)
    {
        if (!outcome.isValid() || outcome.isNull()) {
            m_model.removals().setLastTrash(std::nullopt);
            return;
        }
        const QVariantMap map = outcome.toMap();
        quill::ScanViewModel::TrashOutcome value;
        value.permanent = map.value(QStringLiteral("permanent")).toBool();
        value.failedCount = std::int64_t(map.value(QStringLiteral("failedCount")).toDouble());
        for (const QVariant &item : map.value(QStringLiteral("results")).toList()) {
            const QVariantMap result = item.toMap();
            quill::TrashResult trashResult;
            trashResult.url = toPath(result.value(QStringLiteral("path")).toString());
            trashResult.success = result.value(QStringLiteral("success"), true).toBool();
            value.results.push_back(std::move(trashResult));
        }
        value.findings = toFindings(map.value(QStringLiteral("findings")).toList());
        m_model.removals().setLastTrash(std::move(value));
    }

    // The process table holds one process per name, started as that program.
    Q_INVOKABLE void setRunningPrograms(const QStringList &names)
    {
        std::error_code ignored;
        for (const auto &entry : std::filesystem::directory_iterator(m_procRoot, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        int pid = 100;
        for (const QString &name : names) {
            const std::filesystem::path folder = m_procRoot / std::to_string(pid++);
            std::filesystem::create_directories(folder);
            const std::string program = name.toStdString();
            std::ofstream(folder / "cmdline", std::ios::binary) << program << '\0';
            std::ofstream(folder / "comm", std::ios::binary) << program.substr(0, 15) << '\n';
            std::ofstream(folder / "cgroup", std::ios::binary) << "0::/user.slice\n";
        }
    }

    // Files in the temporary home, for removals that act on real items.
    Q_INVOKABLE QString home() const
    {
        return QString::fromStdString(quill::pathToText(m_model.homeURL()));
    }
    Q_INVOKABLE bool makeFile(const QString &path, int bytes)
    {
        const std::filesystem::path file = toPath(path);
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        std::ofstream out(file, std::ios::binary);
        out << std::string(std::size_t(bytes), 'x');
        return bool(out);
    }
    Q_INVOKABLE bool exists(const QString &path) const
    {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(toPath(path), error));
    }

private:
    // A path text in the one path-as-text scheme.
    static std::filesystem::path toPath(const QString &text)
    {
        const std::string bytes = text.toStdString();
        return quill::pathFromText(bytes).value_or(std::filesystem::path(bytes));
    }
    static quill::Finding toFinding(const QVariantMap &map)
    {
        quill::Finding finding;
        finding.url = toPath(map.value(QStringLiteral("path")).toString());
        finding.rule.id = map.value(QStringLiteral("ruleID")).toString().toStdString();
        finding.rule.category = quill::categoryFromString(
                                    map.value(QStringLiteral("category"), QStringLiteral("aiTool"))
                                        .toString()
                                        .toStdString())
                                    .value_or(quill::Category::aiTool);
        finding.rule.riskLevel =
            quill::riskLevelFromString(
                map.value(QStringLiteral("risk"), QStringLiteral("safe")).toString().toStdString())
                .value_or(quill::RiskLevel::safe);
        finding.rule.description =
            map.value(QStringLiteral("description")).toString().toStdString();
        finding.reason = finding.rule.description;
        if (map.contains(QStringLiteral("size")))
            finding.size = std::int64_t(map.value(QStringLiteral("size")).toDouble());
        if (map.contains(QStringLiteral("displayName")))
            finding.displayName = map.value(QStringLiteral("displayName")).toString().toStdString();
        for (const QVariant &extra : map.value(QStringLiteral("extra")).toList())
            finding.extraURLs.push_back(toPath(extra.toString()));
        return finding;
    }
    static std::vector<quill::Finding> toFindings(const QVariantList &findings)
    {
        std::vector<quill::Finding> list;
        list.reserve(std::size_t(findings.size()));
        for (const QVariant &item : findings)
            list.push_back(toFinding(item.toMap()));
        return list;
    }

    quill::ScanViewModel &m_model;
    std::filesystem::path m_procRoot;
};
