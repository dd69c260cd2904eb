// The version text, the system line, mail drafts, file URIs and the updater.
#include "appinfo.h"
#include "desktopservices.h"
#include "paths.h"
#include "updater.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

// Tests the static helpers of AppInfo on table data and its instance methods on the running
// machine. They also cover how DesktopServices builds mail drafts and converts file URIs and path
// texts, and check that the Updater answers each check request.
class TestAppInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The version text is "version (build)". Each missing part becomes "?" on its own, so a null
    // build with "2.1" gives "2.1 (?)".
    void versionString_data();
    void versionString();
    void osLine_data();
    void osLine();
    void runningSystemLine();
    void mailDraftsDecodeToTheirTexts_data();
    void mailDraftsDecodeToTheirTexts();
    void mailDraftWithoutAddress();
    void feedbackMail();
    void fileUris_data();
    void fileUris();
    void foreignUrisAreNoPaths_data();
    void foreignUrisAreNoPaths();
    void updaterAcceptsChecks();
};

void TestAppInfo::versionString_data()
{
    QTest::addColumn<QString>("shortVersion");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("text");

    QTest::addRow("both") << u"2.1"_s << u"57"_s << u"2.1 (57)"_s;
    QTest::addRow("no build") << u"2.1"_s << QString() << u"2.1 (?)"_s;
    QTest::addRow("no version") << QString() << u"57"_s << u"? (57)"_s;
    QTest::addRow("neither") << QString() << QString() << u"? (?)"_s;
}

// The static overload takes both parts as arguments, so the result does not depend on how the test
// binary was built.
void TestAppInfo::versionString()
{
    QFETCH(QString, shortVersion);
    QFETCH(QString, build);
    QFETCH(QString, text);
    QCOMPARE(quill::AppInfo::versionString(shortVersion, build), text);
}

// Each row gives the raw bytes of an os-release file and a kernel release, and the expected line
// is the pretty name followed by " (Linux <kernel>)". Rows cover double, single and no quotes,
// backslash escapes, comment lines, non-ASCII bytes read as UTF-8, and what happens when the key,
// the file or the kernel is missing.
void TestAppInfo::osLine_data()
{
    QTest::addColumn<QByteArray>("osRelease");
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("line");

    QTest::addRow("double quotes")
        << QByteArray("NAME=\"Debian GNU/Linux\"\n"
                      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                      "ID=debian\n")
        << u"6.1.0-18-amd64"_s << u"Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)"_s;
    QTest::addRow("single quotes")
        << QByteArray("PRETTY_NAME='Fedora Linux 40 (Workstation)'\n") << u"6.8.5"_s
        << u"Fedora Linux 40 (Workstation) (Linux 6.8.5)"_s;
    QTest::addRow("unquoted") << QByteArray("PRETTY_NAME=Arch\n") << u"6.9.1-arch1-1"_s
                              << u"Arch (Linux 6.9.1-arch1-1)"_s;
    // Inside double quotes a backslash only marks the next character as literal, so the escaped
    // quotes and dollar sign come out bare as Say "hi" $HOME.
    QTest::addRow("escapes inside quotes") << QByteArray("PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"\n")
                                           << u"6.1"_s << u"Say \"hi\" $HOME (Linux 6.1)"_s;
    QTest::addRow("not UTF-8 free")
        << QByteArray("PRETTY_NAME=\"Ubuntu 24.04 LTS \xe2\x80\x94 x\"\n") << u"6.8.0"_s
        << u"Ubuntu 24.04 LTS \u2014 x (Linux 6.8.0)"_s;
    // Without a PRETTY_NAME key the name falls back to "Linux", even when NAME is present.
    QTest::addRow("key missing gives Linux")
        << QByteArray("NAME=Something\n") << u"6.1"_s << u"Linux (Linux 6.1)"_s;
    // An empty byte array stands for a missing file and gets the same fallback as a file without
    // the key.
    QTest::addRow("no file") << QByteArray() << u"6.1"_s << u"Linux (Linux 6.1)"_s;
    // A line starting with '#' must not match, so the later uncommented value "Yes" is used.
    QTest::addRow("commented line ignored")
        << QByteArray("#PRETTY_NAME=\"No\"\nPRETTY_NAME=Yes\n") << u"6.1"_s << u"Yes (Linux 6.1)"_s;
    QTest::addRow("kernel with plus") << QByteArray("PRETTY_NAME=X\n") << u"6.1.0+rpt-rpi-v8"_s
                                      << u"X (Linux 6.1.0+rpt-rpi-v8)"_s;
    // An empty kernel becomes "?", the same placeholder that versionString uses.
    QTest::addRow("no kernel") << QByteArray("PRETTY_NAME=X\n") << QString() << u"X (Linux ?)"_s;
}

void TestAppInfo::osLine()
{
    QFETCH(QByteArray, osRelease);
    QFETCH(QString, kernel);
    QFETCH(QString, line);
    QCOMPARE(quill::AppInfo::osLine(osRelease, kernel), line);
}

// The instance overload reads the real machine, so only the shape can be checked. The line must
// hold " (Linux ", end with ')' and not carry another platform's text.
void TestAppInfo::runningSystemLine()
{
    quill::AppInfo info(nullptr);
    const QString line = info.osLine();
    QVERIFY2(line.contains(u" (Linux "_s) && line.endsWith(u')'), qPrintable(line));
    QVERIFY(!line.startsWith(u"macOS"_s));
    // The running executable exists, so the build date is known.
    QVERIFY(info.buildDate().isValid());
}

// Each row puts characters into subject and body that mean something in a URL query (&, =, ?, #,
// +, %), along with control characters and text outside Latin script, including a character beyond
// the Basic Multilingual Plane.
void TestAppInfo::mailDraftsDecodeToTheirTexts_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");

    QTest::addRow("line feeds and dash")
        << u"Quillmore 1.0 (7) feedback"_s
        << u"\n\n\u2014\nQuillmore 1.0 (7), Debian 12 (Linux 6.1)"_s;
    QTest::addRow("ampersand") << u"A & B"_s << u"  Models & Packages: 3 items, 2 MB"_s;
    QTest::addRow("query delimiters") << u"x=1&y=2?#z"_s << u"a=b; c?d #e"_s;
    // Some decoders read '+' in a query as a blank, so a literal plus has to reach the mail client
    // encoded.
    QTest::addRow("plus is no blank") << u"1+1"_s << u"Linux 6.1.0+rpt"_s;
    // A literal "%20" has to be sent with its '%' encoded, or it would decode to a blank instead
    // of coming back as "%20".
    QTest::addRow("percent signs") << u"100% done"_s << u"%20 stays %20"_s;
    QTest::addRow("carriage return and tab") << u"a\tb"_s << u"line\r\nnext"_s;
    QTest::addRow("non-Latin text") << u"\u65e5\u672c\u8a9e"_s << u"\u00e9t\u00e9 \U0001F600"_s;
}

void TestAppInfo::mailDraftsDecodeToTheirTexts()
{
    QFETCH(QString, subject);
    QFETCH(QString, body);

    // A connection looked up by name only is enough here, because building a mailto URL is checked
    // without any bus.
    quill::DesktopServices desktop(QDBusConnection(u"none"_s));
    const QUrl url = desktop.mailtoUrl(u"support@quillmore.example.org"_s, subject, body);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), u"mailto"_s);
    QCOMPARE(url.path(), u"support@quillmore.example.org"_s);

    // Fully decoding has to give back exactly two items, subject and then body, with the original
    // texts. A raw '&' or '=' left inside a text would split or shift them.
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).first, u"subject"_s);
    QCOMPARE(items.at(0).second, subject);
    QCOMPARE(items.at(1).first, u"body"_s);
    QCOMPARE(items.at(1).second, body);

    // What a mail client is handed: a "+" must not be there to be read as a blank, and nothing of
    // the texts may stand unencoded where it could end a value or the query.
    const QByteArray encoded = url.toEncoded();
    // Takes everything after the first '?'. The address has none, so this is the whole query. One
    // '&' and two '=' are exactly the separators of two items, so none came from the texts, such
    // as the "x=1&y=2" subject.
    const QByteArray queryPart = encoded.mid(encoded.indexOf('?') + 1);
    QVERIFY2(!queryPart.contains('+'), encoded.constData());
    QVERIFY2(!queryPart.contains('#'), encoded.constData());
    QVERIFY2(!queryPart.contains(' '), encoded.constData());
    QVERIFY2(!queryPart.contains('\n'), encoded.constData());
    QCOMPARE(queryPart.count('&'), 1);
    QCOMPARE(queryPart.count('='), 2);
}

// An empty address gives an invalid URL. A '?' or '#' inside the address stays in the path, so the
// query after it still parses and the subject reads "s".
void TestAppInfo::mailDraftWithoutAddress()
{
    quill::DesktopServices desktop(QDBusConnection(u"none"_s));
    QVERIFY(!desktop.mailtoUrl(QString(), u"s"_s, u"b"_s).isValid());
    // An address cannot end its own path early.
    const QUrl odd = desktop.mailtoUrl(u"a?b#c@example.org"_s, u"s"_s, u"b"_s);
    QCOMPARE(odd.path(QUrl::FullyDecoded), u"a?b#c@example.org"_s);
    QCOMPARE(QUrlQuery(odd).queryItemValue(u"subject"_s), u"s"_s);
}

// The static overload takes the address, version text and system line explicitly. The subject is
// the application name, the version text and "feedback". The body is two empty lines, a dash line,
// and a signature made of the name, version text, a comma and the system line.
void TestAppInfo::feedbackMail()
{
    const QUrl url =
        quill::AppInfo::feedbackMailURL(u"support@quillmore.example.org"_s, u"2.1 (57)"_s,
                                        u"Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)"_s);
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(u"subject"_s, QUrl::FullyDecoded),
             u"Quillmore 2.1 (57) feedback"_s);
    const QString body = query.queryItemValue(u"body"_s, QUrl::FullyDecoded);
    QCOMPARE(body,
             u"\n\n\u2014\nQuillmore 2.1 (57), Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)"_s);
    // The signature is the last line of the body, with nothing after it.
    QCOMPARE(body.split(u'\n').last(),
             u"Quillmore 2.1 (57), Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)"_s);

    // The application's own draft uses its version text and system line.
    quill::AppInfo info(nullptr);
    // The argument-free overload uses the object's own versionString and osLine. Only the way they
    // are combined is checked here, not their values.
    const QUrlQuery own(info.feedbackMailURL());
    QCOMPARE(own.queryItemValue(u"subject"_s, QUrl::FullyDecoded),
             u"Quillmore "_s + info.versionString() + u" feedback"_s);
    QVERIFY(own.queryItemValue(u"body"_s, QUrl::FullyDecoded)
                .endsWith(u"Quillmore "_s + info.versionString() + u", "_s + info.osLine()));
}

// Blank, '#', '%' and '?' are percent-encoded, so '%' becomes %25 and '?' becomes %3F. Every
// non-ASCII byte is encoded on its own in upper-case hex, whether or not the bytes form valid
// UTF-8.
void TestAppInfo::fileUris_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("uri");

    QTest::addRow("plain") << QByteArray("/home/u/x") << QByteArray("file:///home/u/x");
    QTest::addRow("blank and hash") << QByteArray("/home/u/My Stuff/a#b.txt")
                                    << QByteArray("file:///home/u/My%20Stuff/a%23b.txt");
    QTest::addRow("percent and question mark")
        << QByteArray("/d/100%?") << QByteArray("file:///d/100%25%3F");
    QTest::addRow("UTF-8 name") << QByteArray("/d/\xc3\xa9t\xc3\xa9")
                                << QByteArray("file:///d/%C3%A9t%C3%A9");
    QTest::addRow("not UTF-8") << QByteArray("/d/\xff\xfe") << QByteArray("file:///d/%FF%FE");
}

void TestAppInfo::fileUris()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, uri);
    // Building the path from a std::string keeps the exact bytes of the row in its native form,
    // including those that are not valid UTF-8.
    const std::filesystem::path fsPath(path.toStdString());
    QCOMPARE(quill::fileUri(fsPath), uri);
    const auto back = quill::pathFromFileUri(uri);
    QVERIFY(back);
    // The decoded path has to match the input byte for byte, so the encoding is lossless both
    // ways.
    QCOMPARE(QByteArray::fromStdString(back->native()), path);

    // What the folder dialog hands back comes to the model as a path text that keeps the bytes.
    quill::DesktopServices desktop(QDBusConnection(u"none"_s));
    // The conversion through a URL has to agree with pathToText and lead back to the same URI. A
    // name that is not valid UTF-8 must survive being held in a QString.
    const QString text = desktop.pathTextFromUrl(QUrl::fromEncoded(uri));
    QCOMPARE(QString::fromStdString(quill::pathToText(fsPath)), text);
    QCOMPARE(desktop.fileUrlFromPathText(text).toEncoded(), uri);
}

// Each row has to be rejected: another scheme, a host other than the local one, a path that is not
// absolute, a query, an encoded NUL byte, or the trash scheme.
void TestAppInfo::foreignUrisAreNoPaths_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addRow("web") << QByteArray("https://example.org/x");
    QTest::addRow("remote host") << QByteArray("file://server/share/x");
    QTest::addRow("relative") << QByteArray("file:x");
    QTest::addRow("with a query") << QByteArray("file:///x?y");
    QTest::addRow("NUL inside") << QByteArray("file:///x%00y");
    QTest::addRow("trash") << QByteArray("trash:///x");
}

void TestAppInfo::foreignUrisAreNoPaths()
{
    QFETCH(QByteArray, uri);
    // pathFromFileUri gives an empty optional, and pathTextFromUrl gives an empty QString for the
    // same input.
    QVERIFY(!quill::pathFromFileUri(uri));
    quill::DesktopServices desktop(QDBusConnection(u"none"_s));
    QCOMPARE(desktop.pathTextFromUrl(QUrl::fromEncoded(uri)), QString());
}

// isStarted changes only once start has been called. Every checkForUpdates call emits its own
// noteRequested, so two calls give two notes. The note text has to mention the package manager.
void TestAppInfo::updaterAcceptsChecks()
{
    quill::Updater updater(nullptr);
    QSignalSpy notes(&updater, &quill::Updater::noteRequested);
    QVERIFY(!updater.isStarted());
    updater.start();
    QVERIFY(updater.isStarted());
    updater.checkForUpdates();
    updater.checkForUpdates();
    QCOMPARE(notes.size(), 2);
    const QString note = notes.at(0).at(0).toString();
    QVERIFY2(note.contains(u"package manager"_s), qPrintable(note));
}

// Runs under a core application without a GUI, which is enough for these checks.
QTEST_GUILESS_MAIN(TestAppInfo)
#include "tst_appinfo.moc"
