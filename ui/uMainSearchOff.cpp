// Builds without the Windows Search index readers: no "Suchindex wählen...", no paths.
#include "uMain.h"

namespace orv {

void TFormMain::CreateSearchIndexAction() {}
void TFormMain::UpdateSearchIndexAction() {}
void TFormMain::miSearchIndexClick() {}
void TFormMain::PrepareSearchPaths() { FEntryPaths.clear(); }
std::function<void(report::TFileReport&)> TFormMain::ReportPathResolver() const { return {}; }
QString TFormMain::SearchIndexFile() const { return {}; }
void TFormMain::ShowSearchIndexStatus() {}

} // namespace orv
