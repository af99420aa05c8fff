#pragma once
// Modeless dialogs of a library's resources. This machine shows no windows: a dialog is
// created without appearing, its procedure gets the initialisation message the system would
// send, and the handle stands for it until it is destroyed.

#include <cstdint>

#include "platform/string_resources.h"

namespace platform {

inline constexpr std::uint32_t WM_INITDIALOG = 272;

using DialogHandle = struct Dialog*;
// procedure(dialog, message, wParam, lParam) -> whether the message was handled.
using DialogProcedure = std::intptr_t (*)(DialogHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam);

// Creates the dialog `templateId` of `module`; null when the module is null.
DialogHandle create_dialog(ModuleHandle module, int templateId, DialogProcedure procedure, std::intptr_t parameter);
// Ends a dialog that create_dialog returned; false for a null handle.
bool destroy_window(DialogHandle dialog);

}  // namespace platform
