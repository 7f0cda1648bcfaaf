// Builds without the Windows Search index readers: no "Suchindex wählen...", no paths.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "CacheReport.h"

#include "uMain.h"

namespace orv {

void TFormMain::CreateSearchIndexAction() {}
void TFormMain::UpdateSearchIndexAction() {}
void TFormMain::miSearchIndexClick() {}
void TFormMain::PrepareSearchPaths() { FEntryPaths.clear(); }
std::function<void(report::TFileReport&)> TFormMain::ReportPathResolver() const { return {}; }
QString TFormMain::SearchIndexFile() const { return {}; }
std::optional<report::TSearchIndexUse> TFormMain::SearchIndexUse() const { return std::nullopt; }
std::function<std::string(const std::filesystem::path&)> TFormMain::ReportFileSha256() const { return {}; }
void TFormMain::ShowSearchIndexStatus() {}

} // namespace orv
