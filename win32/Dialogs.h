// The window's dialogs: message boxes from the layer's messages, and the shell's pickers.
#pragma once

#include "UiMessage.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::win {

// The box for the message, owned by owner; true for OK or Yes.
bool ShowUiMessage(HWND owner, const TUiMessage& message);
// The standard error report: the error's text in a box with the error icon.
void ShowException(HWND owner, const std::exception& e);
void ShowError(HWND owner, const std::wstring& text);

// The folder picker ("fdoPickFolders"); the chosen folder with a trailing delimiter.
std::optional<std::wstring> PickFolder(HWND owner, const std::wstring& title, const std::wstring& startFolder);
// A filter in the window's form ("Text|mask|Text|mask") as the dialog's (name, pattern) pairs.
std::vector<std::pair<std::wstring, std::wstring>> FiltersOf(const char* vclFilter);
// The file-open dialog; filters as (name, pattern) pairs; no title: the system's.
std::optional<std::wstring> PickFile(HWND owner, const std::vector<std::pair<std::wstring, std::wstring>>& filters,
                                     const std::wstring& startFolder, const std::wstring& defaultExt,
                                     const std::wstring& title = {});

} // namespace orv::win

namespace orv::win {

// The case and the examiner a report names ("Bericht speichern"); none when cancelled.
struct TCaseDetails {
    std::wstring CaseText;
    std::wstring Examiner;
};
std::optional<TCaseDetails> AskCaseDetails(HWND owner, const TCaseDetails& start);

// Opens a file with the program the system has for it.
void OpenLocalFile(HWND owner, const std::wstring& file);

} // namespace orv::win
