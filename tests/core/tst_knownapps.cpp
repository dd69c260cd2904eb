// The table of known applications holds together: each identifier names one row, and every rule
// prefix of a row leads to that row, whatever rows come before it.
#include "knownapps.h"

#include <QTest>

#include <set>
#include <string>

using namespace quill;

class TestKnownApps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identifiersAreUnique()
    {
        std::set<std::string_view> seen;
        for (const KnownApp &app : knownApps()) {
            QVERIFY2(!app.identifier.empty(), "a row without an identifier");
            QVERIFY2(seen.insert(app.identifier).second, std::string(app.identifier).c_str());
            QCOMPARE(knownApp(app.identifier), &app);
        }
        QVERIFY(!knownApp("com.example.unknown"));
    }

    // An earlier row whose prefix begins a later row's prefix would take that row's rules.
    void everyRulePrefixLeadsToItsRow()
    {
        for (const KnownApp &app : knownApps()) {
            for (const std::string_view prefix : app.rulePrefixes) {
                const std::string ruleID = std::string(prefix) + ".anything";
                QCOMPARE(appBundleIDForRule(ruleID), std::optional(app.identifier));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestKnownApps)
#include "tst_knownapps.moc"
