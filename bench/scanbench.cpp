// scanbench: runs the application's scan (the same Scanner and findings stream, with no
// applications installed) over generated trees and prints what it found.
//
//   scanbench --rules FILE --home DIR [--now EPOCH_SECONDS] [--threads N] ROOT...
//
// stdout: one JSON object per finding, in stream order: "rule", "path" (or "path_hex" with the
// exact bytes in hexadecimal when the path is not UTF-8), "size", "modified" (epoch seconds),
// "displayName" when present, "extra" (paths of the extra items, as text: pathToText).
// stderr: one JSON object: items visited, findings, total bytes, wall seconds, peak memory.
#include "fileio.h"
#include "findingsstream.h"
#include "installedapps.h"
#include "paths.h"
#include "rulejson.h"
#include "scanner.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

[[noreturn]] void usage()
{
    std::fputs(
        "usage: scanbench --rules FILE --home DIR [--now EPOCH_SECONDS] [--threads N] ROOT...\n",
        stderr);
    std::exit(2);
}

std::int64_t epochSeconds(quill::Date date)
{
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

} // namespace

int main(int argc, char **argv)
{
    std::string rulesFile;
    std::string home;
    std::optional<double> nowSeconds;
    unsigned threads = 0;
    std::vector<quill::fs::path> roots;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--rules")
            rulesFile = value();
        else if (arg == "--home")
            home = value();
        else if (arg == "--now")
            nowSeconds = std::strtod(value().c_str(), nullptr);
        else if (arg == "--threads")
            threads = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
        else if (arg.starts_with("--"))
            usage();
        else
            roots.emplace_back(arg);
    }
    if (rulesFile.empty() || home.empty() || roots.empty())
        usage();

    std::vector<quill::Rule> rules;
    {
        const quill::FileReadResult read =
            quill::readFile(quill::FileSystem::system(), AT_FDCWD, rulesFile);
        if (!read.ok()) {
            std::fprintf(stderr, "scanbench: %s: %s\n", rulesFile.c_str(),
                         quill::errorText(read.error).c_str());
            return 1;
        }
        try {
            rules = quill::decodeRules(read.bytes);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "scanbench: %s: %s\n", rulesFile.c_str(), error.what());
            return 1;
        }
    }

    quill::ScanOptions options;
    options.roots = roots;
    options.home = home;
    options.now = nowSeconds
                      ? quill::Date(std::chrono::microseconds(std::llround(*nowSeconds * 1e6)))
                      : quill::now();

    quill::Scanner scanner(std::move(rules), std::make_shared<quill::StubInstalledApps>());
    scanner.setWorkerThreads(threads);

    const auto started = std::chrono::steady_clock::now();
    std::int64_t findings = 0;
    std::int64_t bytes = 0;
    std::string out;
    // The application passes a progress handler; so does the benchmark, so that it does the
    // same work (and the stream counts the visited items).
    quill::FindingsStream stream = scanner.scan(options, [](const quill::fs::path &) {});
    while (std::optional<quill::Finding> finding = stream.next()) {
        nlohmann::ordered_json line;
        line["rule"] = finding->rule.id;
        const std::string &path = finding->url.native();
        if (quill::isValidUtf8(path))
            line["path"] = path;
        else
            line["path_hex"] = quill::hexBytes(path);
        line["size"] = finding->size.value_or(0);
        line["modified"] = epochSeconds(finding->modified);
        if (finding->displayName)
            line["displayName"] = quill::displayText(std::string_view(*finding->displayName));
        nlohmann::ordered_json extra = nlohmann::ordered_json::array();
        for (const quill::fs::path &url : finding->extraURLs)
            extra.push_back(quill::pathToText(url));
        line["extra"] = std::move(extra);
        out += line.dump();
        out += '\n';
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        ++findings;
        bytes += finding->size.value_or(0);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    nlohmann::ordered_json summary;
    summary["tool"] = "scanbench";
    summary["visited"] = stream.visitedItems();
    summary["findings"] = findings;
    summary["bytes"] = bytes;
    summary["seconds"] = std::round(seconds * 1e4) / 1e4;
    summary["peak_rss_kb"] = usage.ru_maxrss;
    std::fprintf(stderr, "%s\n", summary.dump().c_str());
    return 0;
}
