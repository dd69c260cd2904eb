/*
 * Builds the help page's diagnostic text and support mail from a scan model's current state.
 * DiagnosticReportInput::from() takes a snapshot of the model; diagnosticReport() turns the
 * snapshot into lines, and supportMailURL() wraps the finished text in a mailto URL. The QML
 * singleton runs the same steps on each call, giving empty results for a null model.
 */
#include "supportreport.h"

#include "appinfo.h"
#include "categorypresentation.h"
#include "desktopservices.h"
#include "format.h"
#include "fulldiskaccess.h"
#include "scanviewmodel.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace quill {

DiagnosticReportInput DiagnosticReportInput::from(const ScanViewModel &model)
{
    // A local AppInfo supplies the version text and the system line.
    const AppInfo info;
    DiagnosticReportInput input;
    input.version = info.versionString();
    input.osLine = info.osLine();
    input.mailFolderReadable =
        isMailFolderReadable(model.homeURL(), *model.environment().fileSystem);
    // Sizes are converted to int64 so that the report prints them with QString::number.
    input.activeLocations = std::int64_t(model.scanRoots().size());
    input.homeEnabled = model.homeEnabled();
    input.connectedDisks = std::int64_t(model.volumes().size());
    input.lastScanDate = model.qmlLastScanDate();
    // The same running totals the overview shows.
    const FindingsIndex &index = model.findingsSelection().index();
    // Each category's totals are stored at the index of its enum value, the same order
    // diagnosticReport() reads them back.
    for (const Category category : kAllCategories) {
        auto &results = input.results[std::size_t(category)];
        results.count = index.category(category).count;
        results.bytes = index.category(category).bytes;
    }
    return input;
}

QString reportLine(Category category, const DiagnosticReportInput::CategoryResults &results,
                   const QLocale &locale)
{
    // The count is plain digits and always followed by "items"; only the size is localised. For
    // example, 3 findings of 1,500,000 bytes give "  <title>: 3 items, 1.5 MB" in en_US.
    return u"  "_s + title(category) + u": "_s + QString::number(results.count) + u" items, "_s +
           formatBytes(results.bytes, locale);
}

QString diagnosticReport(const DiagnosticReportInput &input, const QLocale &locale)
{
    QStringList lines;
    lines << u"Quillmore "_s + input.version;
    lines << input.osLine;
    lines << u"Full Disk Access: "_s + (input.mailFolderReadable ? u"yes"_s : u"no/unknown"_s);
    lines << u"Scan locations: "_s + QString::number(input.activeLocations) + u" active (home "_s +
                 (input.homeEnabled ? u"on"_s : u"off"_s) + u", "_s +
                 QString::number(input.connectedDisks) + u" disk(s) connected)"_s;
    // An invalid date, meaning no scan has completed, prints "never".
    lines << u"Last completed scan: "_s + (input.lastScanDate.isValid()
                                               ? formatNumericDateTime(input.lastScanDate, locale)
                                               : u"never"_s);
    lines << u"Current results:"_s;
    for (const Category category : kAllCategories)
        lines << reportLine(category, input.results[std::size_t(category)], locale);
    // Joining puts a line feed between lines but none after the last.
    return lines.join(u'\n');
}

QUrl supportMailURL(const QString &address, const QString &version, const QString &report)
{
    const QString subject = u"Quillmore "_s + version + u" support"_s;
    const QString body = u"Describe what happened:\n\n\n\u2014\n"_s + report;
    return mailtoURL(address, {{u"subject"_s, subject}, {u"body"_s, body}});
}

QString SupportReport::diagnosticReport(ScanViewModel *model) const
{
    if (!model)
        return {};
    return quill::diagnosticReport(DiagnosticReportInput::from(*model));
}

QUrl SupportReport::supportMailURL(ScanViewModel *model) const
{
    if (!model)
        return {};
    const AppInfo info;
    // The report is rebuilt here, so the mail carries the model's state at the moment of the call.
    return quill::supportMailURL(info.supportAddress(), info.versionString(),
                                 diagnosticReport(model));
}

} // namespace quill
