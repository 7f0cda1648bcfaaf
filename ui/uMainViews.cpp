// Hand-over points to the update, help and about functions.
#include "uMain.h"

namespace orv {

void TFormMain::miUpdateCheckClick() {}

void TFormMain::ber1Click() {}

void TFormMain::acCallHelpExecute() {}

void TFormMain::WMStartupMessage() {}

} // namespace orv
