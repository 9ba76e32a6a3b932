// SPDX-License-Identifier: MIT
#include "ReportFiles.h"

#include "CliOutput.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

// Opens every report asked for before the run and keeps it open until its contents exist. open()
// fills the list of files and the folder, write() later asks its callback for the bytes of each
// kind and commits them, and writeInFolder() writes single files on its own. A report for the
// standard output is held as an entry without a file, which toOutput() and write() both test for.
// Until a commit, QSaveFile leaves the existing file of that name as it was.
bool ReportFiles::open(const CliInvocation& invocation, CliOutput& output) {
    const std::pair<Kind, QString> wanted[] = {{Kind::Json, invocation.jsonFile},
                                               {Kind::JUnit, invocation.junitFile},
                                               {Kind::Csv, invocation.csvFile}};
    int toOutput = 0;
    for (const auto& [kind, name] : wanted) {
        if (name.isEmpty())
            continue;
        File report{kind, name, nullptr};
        if (name == QLatin1String("-")) {
            ++toOutput;
        } else {
            report.file = std::make_unique<QSaveFile>(name);
            if (!report.file->open(QIODevice::WriteOnly)) {
                output.error(
                    tr("cannot write the report %1: %2").arg(name, report.file->errorString()));
                return false;
            }
        }
        m_files.push_back(std::move(report));
    }
    // Two reports on one stream would run into each other, so at most one may be named "-".
    if (toOutput > 1) {
        output.error(tr("only one report can go to the standard output (-)"));
        return false;
    }
    if (!invocation.outputDir.isEmpty()) {
        const QFileInfo folder(invocation.outputDir);
        // The order counts: the folder is created first and only then checked to be one.
        if (!QDir().mkpath(invocation.outputDir) || !folder.isDir()) {
            output.error(tr("cannot create the folder %1").arg(invocation.outputDir));
            return false;
        }
        if (!QFileInfo(invocation.outputDir).isWritable()) {
            output.error(tr("cannot write in the folder %1").arg(invocation.outputDir));
            return false;
        }
        m_folder = invocation.outputDir;
    }
    return true;
}

bool ReportFiles::toOutput() const {
    return std::any_of(m_files.begin(), m_files.end(),
                       [](const File& report) { return !report.file; });
}

bool ReportFiles::write(const std::function<QByteArray(Kind)>& make, CliOutput& output) {
    bool allWritten = true;
    // Goes on after a failure, so one bad file does not cost the other reports. A short write
    // skips the commit and leaves the old file in place.
    for (File& report : m_files) {
        const QByteArray bytes = make(report.kind);
        if (!report.file) {
            output.write(bytes);
            continue;
        }
        if (report.file->write(bytes) != bytes.size() || !report.file->commit()) {
            output.error(
                tr("cannot write the report %1: %2").arg(report.name, report.file->errorString()));
            allWritten = false;
        }
    }
    return allWritten;
}

// Needs a folder accepted by open(); callers check folder() first. Any failed step returns before
// the commit has taken effect, so no partial file is left under the final name.
bool ReportFiles::writeInFolder(const QString& baseName, const QByteArray& bytes,
                                CliOutput& output) {
    const QString name = QDir(m_folder).filePath(baseName + QStringLiteral(".json"));
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        output.error(tr("cannot write the report %1: %2").arg(name, file.errorString()));
        return false;
    }
    return true;
}
