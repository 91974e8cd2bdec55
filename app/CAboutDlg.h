#pragma once

// The About box.

#include "app/ToolDialog.h"

namespace Vorel {

class CAboutDlg : public ToolDialog {
public:
    explicit CAboutDlg(const QString& versionText, QWidget* parent = nullptr);
    // The program's icon, drawn by the program.
    static QImage programIcon(int size);
};

} // namespace Vorel
