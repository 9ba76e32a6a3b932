// SPDX-License-Identifier: MIT
#pragma once

#include "VersionReader.h"

#include <QDialog>

class GradientPanel;
class QFrame;
class QLabel;
class QPushButton;
class ScrollText;

// The About box: program name and description, the version strings, the application icon and
// a scrolling line of thanks. Created on demand by the main window and destroyed when closed.
class TfmAbout : public QDialog {
    Q_OBJECT
public:
    // The version strings are read from versionTable; by default the ones built into the program.
    explicit TfmAbout(QWidget* owner,
                      const VersionReader::Table& versionTable = VersionReader::BuiltInTable());

    // Every way of closing (OK, Enter, Escape, the close box) ends here.
    void done(int result) override;

private:
    void CreateControls();
    void CreateHeader();
    void CreateVersionFields();
    void CreateFooter();
    void CenterOnScreen();
    void FormCreate();
    void FormClose();

    QLabel* AddLabel(const QString& name, const QString& caption, const QRect& geometry,
                     const QColor& color, Qt::Alignment horizontal = Qt::AlignLeft);
    QLabel* AddBullet(const QString& name, const QPoint& position);
    QFrame* AddBevel(const QString& name, const QRect& geometry);

    VersionReader* ExeInfo1 = nullptr;
    GradientPanel* VrGradient1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* RTFLabel1 = nullptr;
    QLabel* Label2 = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Comments = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblComments = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* lblThanks = nullptr;
    ScrollText* JvScrollText1 = nullptr;
    QPushButton* btnOK = nullptr;
};
