// The desktop tool's benchmarks, one function per figure (bench_tool.cpp
// picks one by its first argument). Each prints its figures and, where
// there is a limit, the ratio to it; returns the process exit code.
#pragma once

#include "prompts.h"

#include <chrono>
#include <functional>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// Start-up to the main window shown: `runs` fresh processes of this
// program, each started with `_shown`.
int benchStartup(int argc, char **argv, int runs);
// One such process: the tool's start-up, then the time it was shown.
int benchShown(int argc, char **argv);
// Re-sorts by column click and the command-state update, with `rows` rows.
int benchList(int argc, char **argv, int rows);
// Memory of the tool after a real broadcast search that lists `expected`
// modules of the simulator.
int benchMemory(int argc, char **argv, int expected);
// The configuration dialog on the simulator's modules: opening for 1 and
// `modules` modules, Save&Restart of 20 modules, against the library's share.
int benchConfig(int argc, char **argv, int modules);
// An AP download into `modules` of the simulator's modules through the
// download engine, against the library's uploads alone; and the longest gap
// between the UI thread's ticks meanwhile. argv[3] is the image.
int benchDownload(int argc, char **argv, int modules);

double milliseconds(BenchClock::duration d);
double median(std::vector<double> values);

// Prompts that never wait for anyone: message boxes count and answer OK,
// the password prompt is cancelled, modal forms really run; but with
// `onConfiguration` set, a modal run of the configuration dialog runs that
// instead and returns at once.
class BenchPrompts final : public Prompts
{
public:
    int messages = 0;
    QString lastMessage;
    std::function<void(QDialog &)> onConfiguration;

    PromptButton messageBox(QWidget *, const QString &, const QString &text, PromptIcon,
                            PromptButtons) override
    {
        ++messages;
        lastMessage = text;
        return PromptButton::Ok;
    }
    std::optional<QString> askPassword(const QString &, const QString &) override { return {}; }
    QString openFile(QWidget *, const QString &, const QString &, int) override { return {}; }
    int runModal(QDialog &dialog) override;
};
