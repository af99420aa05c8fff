/*
 * Keeps only the template id of each dialog on the heap; the handle is that object until
 * destroy_window deletes it.
 */
#include "platform/dialog.h"

namespace platform {

struct Dialog {
  int templateId;
};

DialogHandle create_dialog(ModuleHandle module, int templateId, DialogProcedure procedure, std::intptr_t parameter) {
  if (module == nullptr) return nullptr;
  auto* dialog = new Dialog{templateId};
  // The procedure gets WM_INITDIALOG with wParam 0 and the caller's parameter before the handle is
  // returned.
  if (procedure != nullptr) procedure(dialog, WM_INITDIALOG, 0, parameter);
  return dialog;
}

bool destroy_window(DialogHandle dialog) {
  if (dialog == nullptr) return false;
  delete dialog;
  return true;
}

}  // namespace platform
