/*
 * Resolves the plug-in library path by trying sources in a fixed order. An explicit argument or
 * $PESAGEM_LIB is returned as given, without checking that it exists. Of the paths derived from
 * the program's own folder, the first that is a regular file is returned as an absolute path; an
 * empty string means none matched.
 */
#include "plugin_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {
const char kLibName[] = "libpesagemabate.so";
}

QString findPluginLibrary(const QString& given) {
    if (!given.isEmpty()) return given;
    if (qEnvironmentVariableIsSet("PESAGEM_LIB")) return qEnvironmentVariable("PESAGEM_LIB");
    const QDir app(QCoreApplication::applicationDirPath());
    QStringList candidates;
    candidates << app.filePath(QLatin1String(kLibName))
               << app.filePath(QStringLiteral(PESAGEM_INSTALL_LIBDIR_FROM_BIN "/") +
                               QLatin1String(kLibName));
#ifdef PESAGEMABATE_BUILD_PATH
    candidates << QStringLiteral(PESAGEMABATE_BUILD_PATH);
#endif
    candidates << app.filePath(QStringLiteral("../../src/") + QLatin1String(kLibName));
    // The order matters because more than one candidate can exist at once: the copy beside the
    // program wins over the build tree.
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile()) return QFileInfo(c).absoluteFilePath();
    return QString();
}
