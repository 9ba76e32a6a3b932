// SPDX-License-Identifier: MIT
#pragma once

#include "CliInvocation.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSaveFile>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CliOutput;

// The reports selftest was asked for (--json, --junit, --csv, --output-dir), opened before any
// board is touched so that a name that cannot be written costs no run. Each file is replaced
// whole or not at all.
class ReportFiles {
    Q_DECLARE_TR_FUNCTIONS(ReportFiles)
public:
    enum class Kind { Json, JUnit, Csv };

    // False, said on the error stream, when one cannot be written.
    bool open(const CliInvocation& invocation, CliOutput& output);
    // A report goes to the standard output (a FILE of -).
    bool toOutput() const;
    // Each report with the bytes `make` gives for its kind; false when one was not written.
    bool write(const std::function<QByteArray(Kind)>& make, CliOutput& output);
    // --output-dir, empty when not asked for.
    QString folder() const { return m_folder; }
    // One report in --output-dir, named `baseName`.json.
    bool writeInFolder(const QString& baseName, const QByteArray& bytes, CliOutput& output);

private:
    struct File {
        Kind kind;
        QString name;
        std::unique_ptr<QSaveFile> file; // nothing: the standard output
    };
    std::vector<File> m_files;
    QString m_folder;
};
