// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QPlainTextEdit;

// "Lisez-moi" when no program of the desktop opens the read-me: its text, shown here, read
// only. Not modal: the window stays usable beside it.
class ReadmeWindow : public QDialog {
    Q_OBJECT
public:
    // More than this is not a read-me: only its start is shown.
    static constexpr qint64 MaxBytes = 1 << 20;

    explicit ReadmeWindow(QWidget* parent = nullptr);
    // Reads the file again and shows it, or why it cannot be read.
    void showFile(const QString& fileName);
    QString text() const;

private:
    QPlainTextEdit* m_text = nullptr;
};
