// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "SelfTestResult.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One command line, parsed and checked: everything a command needs to run.
struct CliInvocation {
    enum class Action { Run, Help, Version };
    enum class Format { Text, Json, Csv };

    Action action = Action::Run;
    QString command; // with Help: the command asked about, or empty for the general help

    // Several boards at once (selftest --all, or --device given more than once).
    bool severalBoards() const { return allBoards || devices.size() > 1; }

    // Global options.
    QString device; // "" = the only board present; with several, the first
    // selftest: every --device given; with more than one, or allBoards, the boards are tested
    // side by side.
    QStringList devices;
    bool allBoards = false;
    int timeoutMs = 100;

    // list, get, watch, latency
    Format format = Format::Text;
    // list
    bool selectors = false;
    // set
    Payload image{};
    // watch
    std::optional<double> durationSeconds;
    // selftest
    int repeat = 1;
    QString jsonFile, junitFile, csvFile;
    bool keep = false;
    SelfTestSequence sequence = SelfTestSequence::Full;
    int settleMs = 0; // 0: derived from the board's answer time
    QString note;     // kept with the run in the store
    // --note-for SELECTOR=TEXT: one board's note, in place of --note.
    QList<std::pair<QString, QString>> notesFor;
    QString outputDir;    // one JSON report per board in it; empty: none
    bool noStore = false; // the run is not recorded
    // selftest, history: the store; empty: the configuration's, or the default file
    QString store;
    // history (--device selects the board's runs)
    QDateTime since;          // invalid: every run
    std::optional<bool> pass; // --verdict
    int limit = 0;            // 0: every run
    int channel = -1;         // one channel's status over the runs
    bool summary = false;     // passes and failures per board
    // latency
    int count = 100;
};
