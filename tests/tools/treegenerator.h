// Where the generator of synthetic home folders is: the copy kept with the tests
// (tests/tools/make_tree.py), unless QUILLMORE_MAKE_TREE names another. Empty when neither exists.
#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

inline QString treeGeneratorScript()
{
    QStringList candidates;
    if (const QByteArray given = qgetenv("QUILLMORE_MAKE_TREE"); !given.isEmpty())
        candidates.append(QString::fromLocal8Bit(given));
    candidates.append(QStringLiteral(QUILLMORE_SOURCE_DIR "/tests/tools/make_tree.py"));
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}
