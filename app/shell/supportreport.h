// The diagnostic report and the support mail of the help page.
//
// The report is ten lines of plain text joined by line feeds, with no line feed at the end: the
// build, the system, whether the mail folder (the Full Disk Access probe) is readable, the scan
// locations, the last completed scan, and one line per category with the current findings. It
// names no file or folder. It is built anew from the scan model's state for every use.
//
// The support mail is a mailto URL to the support address whose body is a fixed head (a line
// asking what happened, two empty lines, a line holding only "—") followed by the report; every
// name and value is percent-encoded, so line feeds, blanks, the dash and "&" reach the mail client
// unchanged.
#pragma once

#include "rule.h"
#include "scanviewmodel.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>

namespace quill {

// What the report says, gathered at one moment.
struct DiagnosticReportInput
{
    struct CategoryResults
    {
        std::int64_t count = 0; // findings
        std::int64_t bytes = 0; // their sizes; unmeasured ones count 0
    };

    QString version;                  // AppInfo's version text
    QString osLine;                   // AppInfo's system line
    bool mailFolderReadable = false;  // the Full Disk Access probe
    std::int64_t activeLocations = 0; // entries of the scan roots
    bool homeEnabled = false;
    std::int64_t connectedDisks = 0; // mounted volumes offered, selected or not
    QDateTime lastScanDate;          // invalid: no scan has completed
    // In category order (aiTool, devLeftover, modelCache, appRemnant).
    std::array<CategoryResults, 4> results{};

    // The state of `model` now, with the running build's version and system line.
    static DiagnosticReportInput from(const ScanViewModel &model);
};

// The report text; numbers in plain digits, sizes and the date in `locale`.
QString diagnosticReport(const DiagnosticReportInput &input, const QLocale &locale = QLocale());

// "  <title>: <count> items, <size>".
QString reportLine(Category category, const DiagnosticReportInput::CategoryResults &results,
                   const QLocale &locale = QLocale());

// The support mail to `address`: subject "Quillmore <version> support", body the fixed head
// followed by `report`. Invalid when the address is empty.
QUrl supportMailURL(const QString &address, const QString &version, const QString &report);

// The same for QML: the report of the given model now, and the support mail carrying it.
class SupportReport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString diagnosticReport(quill::ScanViewModel *model) const;
    Q_INVOKABLE QUrl supportMailURL(quill::ScanViewModel *model) const;
};

} // namespace quill
