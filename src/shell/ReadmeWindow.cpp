// SPDX-License-Identifier: MIT
#include "ReadmeWindow.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Shows a text file in a read-only, fixed-width window. The constructor builds the widgets once;
// each showFile call then replaces the whole text with the start of the file, or with the reason
// it could not be opened, and brings the window forward. text() reads back whatever is displayed,
// such an error message included.
ReadmeWindow::ReadmeWindow(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fmReadme"));
    setWindowTitle(QStringLiteral("Lisez-moi"));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtReadme"));
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fermer"));
    // The Close button has the reject role, so its click arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(buttons);
    resize(700, 500);
}

void ReadmeWindow::showFile(const QString& fileName) {
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        // Shown as plain text: whatever the file holds is never taken as markup.
        m_text->setPlainText(QString::fromUtf8(file.read(MaxBytes)));
    } else {
        // The two-argument arg() fills both places in one pass, so a %2 inside a file name is left
        // as it is.
        m_text->setPlainText(QStringLiteral("Impossible de lire %1 : %2")
                                 .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    show();
    raise();
    activateWindow();
}

QString ReadmeWindow::text() const {
    return m_text->toPlainText();
}

#include "moc_ReadmeWindow.cpp"
