// SPDX-License-Identifier: MIT
// The window's side of the report images: reset and the output dump.
#include "shell/frmMain.h"

#include "ReportImage.h"

void TfmMain::ResetReports() {
    InterfaceDetected = false;
    ClearReport(InReport);
    ClearReport(OutReport);
}

QString TfmMain::FormatOutputDump() const {
    return FormatReportDump(OutReport);
}
