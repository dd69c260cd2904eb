// Values the scan model hands to QML beside its engine-typed state: the summary of one category
// and the last removal's outcome as the trash banner reads it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

namespace quill {

// Engine text (UTF-8 bytes) as a QString; invalid sequences become U+FFFD.
inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A count as a QML int, clamped at INT_MAX (QML's counts are ints; no real count comes near it).
inline int toQmlCount(std::int64_t count)
{
    return static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
}

// One category's findings as the overview, its cards, the category page and the diagnostic
// report read them. Sizes are byte counts as numbers (exact below 2^53); unmeasured sizes count 0.
struct CategorySummary
{
    Q_GADGET
    QML_VALUE_TYPE(categorySummary)
    // The Category case, and its string value ("aiTool", "devLeftover", ...).
    Q_PROPERTY(int category MEMBER category)
    Q_PROPERTY(QString key MEMBER key)
    // Findings of the category, and their bytes.
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(double totalBytes MEMBER totalBytes)
    // totalBytes over the bytes of all findings; 0 while those are 0.
    Q_PROPERTY(double share MEMBER share)
    // Selected findings of the category; whether there is at least one and all are selected.
    Q_PROPERTY(int selectedCount MEMBER selectedCount)
    Q_PROPERTY(bool isAllSelected MEMBER isAllSelected)
    // Safe findings of the category (what Select Safe adds), and their bytes.
    Q_PROPERTY(int safeCount MEMBER safeCount)
    Q_PROPERTY(double safeBytes MEMBER safeBytes)

public:
    int category = 0;
    QString key;
    int count = 0;
    double totalBytes = 0;
    double share = 0;
    int selectedCount = 0;
    bool isAllSelected = false;
    int safeCount = 0;
    double safeBytes = 0;

    friend bool operator==(const CategorySummary &, const CategorySummary &) = default;
};

// The selection's totals, for the selection text and the remove buttons.
struct SelectionSummary
{
    Q_GADGET
    QML_VALUE_TYPE(selectionSummary)
    // Selected findings, and their bytes.
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(double bytes MEMBER bytes)
    // What Delete Permanently removes (the selected findings that are not risky), and its bytes.
    Q_PROPERTY(int recoverableCount MEMBER recoverableCount)
    Q_PROPERTY(double recoverableBytes MEMBER recoverableBytes)
    // The selected risky findings, which only go to the Trash.
    Q_PROPERTY(int notRecoverableCount MEMBER notRecoverableCount)

public:
    int count = 0;
    double bytes = 0;
    int recoverableCount = 0;
    double recoverableBytes = 0;
    int notRecoverableCount = 0;

    friend bool operator==(const SelectionSummary &, const SelectionSummary &) = default;
};

// The last removal, for the trash banner.
struct TrashOutcomeSummary
{
    Q_GADGET
    QML_VALUE_TYPE(trashOutcome)
    // The bytes of the removed findings (unmeasured sizes count 0): the banner's headline.
    Q_PROPERTY(double bytes MEMBER bytes)
    // Deleted permanently rather than moved to the Trash.
    Q_PROPERTY(bool permanent MEMBER permanent)
    // Findings that were not removed.
    Q_PROPERTY(double failedCount MEMBER failedCount)
    // Findings that were removed.
    Q_PROPERTY(int findingCount MEMBER findingCount)
    // Items removed (main items and their extra files): Undo is offered only when there is one.
    Q_PROPERTY(int resultCount MEMBER resultCount)
    // The last path component of each removed item, in order, for display: a name that begins
    // with "." means a hidden item went to the Trash.
    Q_PROPERTY(QStringList resultNames MEMBER resultNames)
    // Some removed item is hidden (its name begins with "."): a hidden item in the Trash does not
    // show there by default. Read this rather than going through resultNames, which may be long.
    Q_PROPERTY(bool hasHiddenResult MEMBER hasHiddenResult)

public:
    double bytes = 0;
    bool permanent = false;
    double failedCount = 0;
    int findingCount = 0;
    int resultCount = 0;
    QStringList resultNames;
    bool hasHiddenResult = false;
};

} // namespace quill
