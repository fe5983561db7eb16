/*
 * Finds the debug-window program, builds its command line and starts it with posix_spawn as a
 * child in a process group of its own. findDebugProgram gives the path and debugProgramArguments
 * the arguments after the name, and startProgram takes both. Its result carries the process id
 * and, where the system gives one, a descriptor that a waiter watches for the end.
 */
#include "debug_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

// Passed to posix_spawn so that the child gets this process's environment.
extern char **environ;

QString findDebugProgram()
{
    const QString name = QString::fromLatin1(kDebugProgramName);
    // The tool's own folder comes before PATH, so a copy beside the tool wins. A directory or a
    // non-executable file of that name is passed over.
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    // findExecutable gives an empty string when PATH has no such file, and startProgram then
    // returns nullopt.
    return QStandardPaths::findExecutable(name);
}

// For an address A the result is "-IA", "-P8000", "-F1", as three separate arguments.
QStringList debugProgramArguments(const QString &moduleAddress)
{
    // The program's own format: "%s -I%s -P%d -F1".
    return {QStringLiteral("-I%1").arg(moduleAddress), QStringLiteral("-P%1").arg(kModuleDebugPort),
            QStringLiteral("-F1")};
}

namespace {

// Holds the posix_spawn action list and attributes for one start and destroys both when it leaves
// scope. ok is false when any setting could not be made.
class SpawnSettings final
{
public:
    SpawnSettings()
    {
        ok = posix_spawn_file_actions_init(&actions) == 0;
        ok = posix_spawnattr_init(&attributes) == 0 && ok;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // In the child, every descriptor from 3 up is closed, the signal mask is empty and every
        // signal is back to default. Process group 0 makes a new group whose id is the child's
        // pid. The flags are what make these attribute values take effect.
        ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
             posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
             posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
             posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
             posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                       POSIX_SPAWN_SETPGROUP) == 0;
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would destroy the same action list and attributes twice.
    SpawnSettings(const SpawnSettings &) = delete;
    SpawnSettings &operator=(const SpawnSettings &) = delete;

    bool ok = false;
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

} // namespace

std::optional<StartedProgram> startProgram(const QString &path, const QString &name,
                                           const QStringList &arguments)
{
    if (path.isEmpty())
        return std::nullopt;
    // argv points into these strings, so texts must outlive posix_spawn and must not grow once
    // argv is built. A reallocation could move short strings' data.
    std::vector<std::string> texts{name.toStdString()};
    for (const QString &a : arguments)
        texts.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &t : texts)
        argv.push_back(t.data());
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);

    SpawnSettings settings;
    if (!settings.ok)
        return std::nullopt;
    const QByteArray file = QFile::encodeName(path);
    StartedProgram started;
    // posix_spawn returns an error number, so any nonzero value is a failure. processId is only
    // filled on success.
    if (posix_spawn(&started.processId, file.constData(), &settings.actions, &settings.attributes,
                    argv.data(), environ) != 0)
        return std::nullopt;
    // The child is not reaped before its waiter sees it end, so its id
    // cannot be taken by another process meanwhile.
    started.processFd = int(syscall(SYS_pidfd_open, started.processId, 0));
    // processFd stays -1 when pidfd_open fails.
    return started;
}
