// Shared pieces of the window's long loops (browser fill, tile page, save all).
#pragma once

#include "Dialogs.h"
#include "Paging.h"

#include <QWidget>

#include <exception>
#include <utility>

namespace orv {

// Runs an event handler's work; an error that escapes it goes to the standard error
// report instead of into the event loop.
template <class F>
void RunReported(QWidget* owner, F&& work) {
    try {
        std::forward<F>(work)();
    } catch (const std::exception& e) {
        ShowException(owner, e);
    }
}

} // namespace orv
