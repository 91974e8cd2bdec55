// The main window's "Save as Reel-Cast" command.

#include "app/ReelRunnerDlg.h"

#include "app/ReelcastDlg.h"
#include "media/model/SetupManager.h"

namespace Vorel {

void CReelRunnerDlg::onSaveReelcast() {
    stopCommand();
    pauseBriefly();
    if (isFullScreenMode())
        toggleFullScreen();
    clipextractor::ReelcastDlg dialog(this, cameraMask_, clipInfo_, clipFilePath_, search_);
    const uint16_t model = setupManager().modelCode();
    // A code that is neither listed nor noModelCode is not handed over, so the dialog keeps its
    // initial model.
    if (isListedRecorderModel(model) || model == SetupManager::noModelCode)
        dialog.setModel(model, setupManager().modelVariant());
    // Like setModel, this reruns initDialog, which resets the camera boxes and times, so both must
    // come before runModal.
    dialog.setIncludeTextIn(textInSupported());
    runModal(dialog);
}

} // namespace Vorel
