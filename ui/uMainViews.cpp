// The update, elevation, help and about commands of the window; the work itself lives
// in update/ (UpdateActions), which these lend the window's settings, lock and close.
#include "uMain.h"

#include "UpdateActions.h"
#include "UpdateConfig.h"
#include "uMainLoops.h"

namespace orv {

// What the update functions borrow from the window. Releasing takes the lock and the
// channel, so the new version started after an update counts as the first instance.
TUpdateHost TFormMain::UpdateHost() {
    TUpdateHost host;
    host.Window = this;
    host.Program = FOptions.ExeName;
    host.IsAdmin = [this] { return FbIsAdmin; };
    host.SaveSettings = [this] { SaveSettings(); };
    host.ReleaseInstanceMutex = [this] {
        FInstanceChannel.reset();
        InstanceMutex.Close();
    };
    host.CloseWindow = [this] { close(); };
    return host;
}

void TFormMain::miUpdateCheckClick() {
    if (!UpdateConfig().SelfUpdate)
        return; // the entry is off; nor does the restart with rights make sense then
    RunReported(this, [this] {
        if (FbIsAdmin) {
            CheckForUpdate();
            return;
        }
        TUpdateHost host = UpdateHost();
        ElevationOffer(host, FElevationCommand);
    });
}

bool TFormMain::RestartElevated() {
    TUpdateHost host = UpdateHost();
    return orv::RestartElevated(host, FElevationCommand);
}

void TFormMain::CheckForUpdate() {
    if (!wizard)
        wizard = std::make_unique<TWebUpdateWizard>(&WebUpdate, this);
    TUpdateHost host = UpdateHost();
    orv::CheckForUpdate(host, WebUpdate, *wizard, WebUpdateWizardGerman1);
}

void TFormMain::UpdateAfterElevation() {
    if (!wizard)
        wizard = std::make_unique<TWebUpdateWizard>(&WebUpdate, this);
    TUpdateHost host = UpdateHost();
    orv::UpdateAfterElevation(host, WebUpdate, *wizard, WebUpdateWizardGerman1);
}

void TFormMain::WMStartupMessage() {
    RunReported(this, [this] { HandleStartupMessage(myvalue, [this] { UpdateAfterElevation(); }); });
    // The elevated update step opens no evidence.
    if (myvalue.isEmpty())
        OpenCommandLineFile();
}

void TFormMain::acCallHelpExecute() { CallHelp(); }

void TFormMain::ber1Click() { ShowAbout(this); }

} // namespace orv
