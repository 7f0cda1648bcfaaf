// Control and command identifiers of the main window.
#pragma once

namespace orv::win {

// Names without a value count up from the one before, so the controls run from 100 to 127 and the
// commands from 200 to 213. WM_COMMAND carries both kinds in the same low word, so new controls
// must stay below 200.
enum : int {
    IdTabs = 100,
    IdMenuButton,
    IdStatus,
    IdDbList,
    IdButton1,
    IdLoadLabel,
    IdLoadBar,
    IdCancel2,
    IdSaveAll2,
    IdNoAutoload,
    IdColumnsLabel,
    IdColumns,
    IdRefresh,
    IdBrowser,
    IdSaveAll,
    IdProgressLabel,
    IdProgressBar,
    IdCancel,
    IdBack,
    IdForward,
    IdSearchIndexLabel,
    IdTiles,
    IdPathToStore,
    IdStatus2,
    IdRecordFilter,
    IdRecordsLabel,
    IdRecords,
    IdDetails,
    // commands
    CmdSaveImage = 200,
    CmdOpenImage,
    CmdSaveReport,
    CmdSearchIndex,
    CmdDetails,
    CmdEntryNames,
    CmdHelp,
    CmdUpdateCheck,
    CmdAbout,
    CmdNextPage,
    CmdPreviousPage,
    CmdOpenMenu,
    CmdContextMenu,
    CmdChooseStorePath,
};

} // namespace orv::win
