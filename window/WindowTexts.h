// The window's fixed German texts: captions, menu items, hints and dialog titles, one
// table for every skin. Texts built from data live with the decision that builds them.
#pragma once

namespace orv::texts {

// Pages
inline constexpr const char* PageDatabases = "Auswahl Datenbanken";
inline constexpr const char* PageBrowser = "Bild Browser";
inline constexpr const char* PageTiles = "Bilddaten";
inline constexpr const char* PageRecords = "Datensätze";

// Status bar before a database is open
inline constexpr const char* StatusNoDatabase = "Keine Datenbank geladen";
inline constexpr const char* StatusNoPictures = "keine Bilder";

// Menus
inline constexpr const char* MenuButton = "Menü";
inline constexpr const char* MenuSaveImage = "Bild speichern...";
inline constexpr const char* MenuHelp = "Online-Hilfe";
inline constexpr const char* MenuSaveReport = "Bericht speichern...";
inline constexpr const char* MenuEntryNames = "Alle Bilder nach Datensatz benennen (mit Manifest)";
inline constexpr const char* MenuUpdateCheck = "Update Check...";
inline constexpr const char* MenuAbout = "Über...";
inline constexpr const char* MenuSearchIndex = "Suchindex wählen...";
inline constexpr const char* MenuOpenImage = "Abbild öffnen...";
inline constexpr const char* MenuDetails = "Details anzeigen";

// The database list
inline constexpr const char* ListColumnNumber = "#";
inline constexpr const char* ListColumnName = "DB Name";
inline constexpr const char* ListColumnDescription = "Beschreibung";
inline constexpr const char* ListColumnSize = "Größe DB";
inline constexpr const char* ListColumnUser = "Benutzer"; // databases inside a disk image
inline constexpr const char* ListHint = "Doppelklick um Datenbank zu öffnen";
inline constexpr const char* ChooseDatabase = "Eigene Miniaturansichten-Datenbank wählen";
inline constexpr const char* ChooseDatabaseHint = "Wählen Sie eine Miniaturansicht-Datenbank aus";
inline constexpr const char* DatabaseFilter = "Miniaturbilder DB (*.db)|*.DB|Alle Dateien (*.*)|*.*";
// The information text above the list, in the few tags a skin draws: B, U, I, br, p.
inline constexpr const char* DatabaseListInfo =
    "<B><U>INFO:</U></B><br><p>Die Liste zeigt Datenbanken mit <B>Miniaturansichten</B>, die auf Ihrem "
    "Rechner gefunden wurden. Je größer die Datenbank, desto mehr Bilder sind zumeist enthalten. "
    "<B>Doppelklicken</B> Sie auf einen Eintrag um enthaltene Bilder zu untersuchen.<br><br>Die "
    "<B>Reiterseiten</B> \"<I>Bildaten</I>\" und \"<I>Bild Browser</I>\" zeigen die Bilder auf "
    "unterschiedliche Weise an. Der <I>Bild-Browser</I> lädt sofort <U>alle Bilder</U> einer Datenbank, "
    "unter <I>Bilddaten</I> werden jeweils 4 Bilder geladen. Mittels <B>Rechtsklick</B> können Sie dort "
    "<U>einzelne Bilder</U> oder, über die Schaltfläche \"<I>Alle Bilder speichern...</I>\" alle sichern "
    ".</p>";

// Browser and tiles
inline constexpr const char* Cancel = "Abbruch";
inline constexpr const char* SaveAll = "Alle Bilder speichern...";
inline constexpr const char* SaveAllHint = "Alle Bilder aus der Datenbank als Bilddatei sichern";
inline constexpr const char* Refresh = "Einlesen";
inline constexpr const char* NoAutoload = "Bild-Browser nicht automatisch befüllen";
inline constexpr const char* Columns = "Spalten";
inline constexpr const char* Forward = ">>";
inline constexpr const char* ForwardHint = "nächste Bilder";
inline constexpr const char* Back = "<<";
inline constexpr const char* BackHint = "vorherige Bilder";
inline constexpr const char* StorePathPlaceholder = "Standardpfad für Sicherung";
inline constexpr const char* StorePathHint = "Beim Speichern von Einzelbildern wird dieser Pfad verwendet";
// The progress label: the number of the picture read, then its total.
inline constexpr const char* ReadingPicture = "Lese Bild %1 von ";

// Records and details
inline constexpr const char* RecordFilterPlaceholder = "Filter: Text in einer beliebigen Spalte";
inline constexpr const char* RecordsReading = "Datensätze werden gelesen ...";
inline constexpr const char* RecordsUnreadable = "Datensätze nicht lesbar: ";
inline constexpr const char* DetailsTitle = "Details";
inline constexpr const char* DetailsColumnField = "Feld";
inline constexpr const char* DetailsColumnValue = "Wert";

// Dialogs
inline constexpr const char* TargetForPictures = "Ziel für Bilder";
inline constexpr const char* TargetForReport = "Ziel für den Bericht";
inline constexpr const char* SaveReportTitle = "Bericht speichern";
inline constexpr const char* SearchIndexTitle = "Suchindex wählen";
inline constexpr const char* SearchIndexFilter = "Windows-Suchindex|Windows.db;Windows.edb|Alle Dateien (*.*)|*.*";
inline constexpr const char* OpenImageTitle = "Abbild öffnen";
inline constexpr const char* CaseLabel = "&Fall:";
inline constexpr const char* ExaminerLabel = "&Bearbeiter:";
inline constexpr const char* Yes = "Ja";
inline constexpr const char* No = "Nein";
inline constexpr const char* Ok = "OK";
inline constexpr const char* Abort = "Abbrechen";

} // namespace orv::texts
