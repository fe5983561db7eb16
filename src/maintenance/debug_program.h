// The separate debug-window program: where it is found, its command line, and
// starting it as a child of this process that a waiter can watch.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>

inline constexpr char kDebugProgramName[] = "Corvane.exe";
inline constexpr int kModuleDebugPort = 8000;

// The program file: in the tool's own folder first, then along PATH. Empty
// when neither has it.
QString findDebugProgram();

// The program's arguments after its name: "-I<address> -P8000 -F1".
QStringList debugProgramArguments(const QString &moduleAddress);

struct StartedProgram
{
    pid_t processId = 0;
    // A descriptor that becomes readable when the process ends; -1 where
    // the system has none (the waiter then polls).
    int processFd = -1;
};

// Starts `path` with argv[0] `name` and `arguments`, with this process's
// environment and current directory, no descriptor but the standard three,
// default signal handling, in a process group of its own (so that the
// tool's terminal signals and the tool's end leave it running). nullopt
// when it cannot be started.
std::optional<StartedProgram> startProgram(const QString &path, const QString &name,
                                           const QStringList &arguments);
