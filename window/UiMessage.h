// A message box as plain data: the layer decides what it says, the skin only shows it.
#pragma once

#include <string>

namespace orv {

enum class TMessageIcon { None, Information, Warning, Critical, Question };
enum class TMessageButtons { Ok, YesNo };

struct TUiMessage {
    TMessageIcon Icon = TMessageIcon::None;
    std::string Caption; // German, UTF-8
    std::string Text;
    TMessageButtons Buttons = TMessageButtons::Ok;
    bool DefaultYes = false; // YesNo only: which button Enter presses

    bool operator==(const TUiMessage&) const = default;
};

} // namespace orv
